// Inner state of the emulated JPEG coprocessor board, shared by its port side
// (jpeg_board.cpp) and its coder (jpeg_board_coder.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/jpeg_board.hpp"

namespace jb {

// Register-memory addresses (a register's index word; elements follow at steps of 4).
constexpr uint16_t A_GEOM = 0x8000;         // registers 0-7, slice geometry
constexpr uint16_t A_DCT = 0x8800;          // register 8, DCT constants (elements 0-9)
constexpr uint16_t A_MODE = 0x9000;         // register 9
constexpr uint16_t A_SLICE_RESET = 0x900C;  // register 12
constexpr uint16_t A_SLICE_START = 0x9010;  // register 13
constexpr uint16_t A_STATUS = 0x9014;       // register 14
constexpr uint16_t A_ARM = 0x9018;          // register 15
constexpr uint16_t A_SCAN = 0x9020;         // register 17
constexpr uint16_t A_ID = 0x9024;           // register 18
constexpr uint16_t A_HUFF_CHOICE = 0xA000;  // register 21
constexpr uint16_t A_RESTART = 0xA00C;      // registers 24, 25, 26
constexpr uint16_t A_QFORM = 0xB800;        // register 33, 128 elements
constexpr uint16_t A_QBANK = 0xBC00;        // register 34
constexpr uint16_t A_QCHOICE_LO = 0xBE08;   // register 36
constexpr uint16_t A_QCHOICE_HI = 0xBE0C;   // register 37
constexpr uint16_t A_MATRIX = 0xC000;       // registers 38-46
constexpr uint16_t A_AC0 = 0xE000;          // register 54
constexpr uint16_t A_DC0 = 0xEC00;          // register 55
constexpr uint16_t A_AC1 = 0xF000;          // register 56
constexpr uint16_t A_DC1 = 0xFC00;          // register 57

// A quantisation entry as the coder uses it: the effective quantiser of each coefficient
// (natural order), and a quarter of it, below which a coefficient's magnitude quantises to 0
// whatever the division gives (0 where the quantiser is 0, so that those always divide); and
// both transposed (index 8 x column + row), for the loops that make the block column by column,
// with the quantisers' reciprocals (0 where the quantiser is 0), which find the quotient's
// integer part wherever the quotient does not lie close to a rounding boundary.
struct QuantForm {
    alignas(32) double q[64];
    alignas(32) double zero[64];
    alignas(32) double q_t[64];
    alignas(32) double zero_t[64];
    alignas(32) double r_t[64];
};

struct HuffList {
    uint16_t code[256];
    uint8_t length[256];
};

// The register memory's 64K words. Until a word is written it reads 0, as on a board just
// powered up. A run that programs the board writes a few hundred words scattered over the
// address space, so the words are kept in pieces of 256, each made on the first write into it:
// a few kilobytes in all, where the whole memory would be 128 KB whose every page written takes
// a page fault of its own.
class RegisterMemory {
public:
    uint16_t operator[](uint16_t a) const {
        if (pieces_.empty()) return 0;
        const auto& piece = pieces_[a >> kPieceBits];
        return piece ? piece[a & kPieceMask] : 0;
    }
    void set(uint16_t a, uint16_t v) {
        if (pieces_.empty()) pieces_.resize(size_t(1) << (16 - kPieceBits));
        auto& piece = pieces_[a >> kPieceBits];
        if (!piece) piece = std::make_unique<uint16_t[]>(size_t(1) << kPieceBits);
        piece[a & kPieceMask] = v;
    }

private:
    static constexpr int kPieceBits = 8;
    static constexpr uint16_t kPieceMask = (1u << kPieceBits) - 1;
    std::vector<std::unique_ptr<uint16_t[]>> pieces_;  // none until the first write
};

// The FIFO of coded words. A slice's words are all read before the next slice is coded, so the
// store empties again and again: a vector read from the front, cleared when read out.
class WordFifo {
public:
    bool empty() const { return head_ == words_.size(); }
    size_t size() const { return words_.size() - head_; }
    void clear() {
        words_.clear();
        head_ = 0;
    }
    void push_back(uint32_t w) { words_.push_back(w); }
    uint32_t front() const { return words_[head_]; }
    void pop_front() {
        if (++head_ == words_.size()) clear();
    }

private:
    std::vector<uint32_t> words_;
    size_t head_ = 0;
};

struct Board {
    JpegBoardKnobs knobs;
    JpegBoardStats stats;
    int bus_id = 0;
    bool attached = false;

    // Register memory, addressed by the index word value; quantisation forms live in two banks.
    RegisterMemory mem;
    uint16_t qform[2][128] = {};
    int bank = 0;
    uint16_t index = 0;

    // Command port.
    uint8_t cmd_low = 0;
    uint8_t mode = 0;  // 0x90, 0xC0, or 0 when no compression mode was set

    // Slice.
    bool ready = false;           // armed and taking pixels (B+0 bit 9)
    bool input_on = false;        // pixel input started
    bool slice_complete = false;  // the last slice was coded
    uint32_t latency_left = 0;
    uint16_t width = 0, height = 0;  // slice geometry taken at the arm
    std::vector<uint8_t> bgr;        // B, G, R per pixel of the slice
    uint32_t pixels = 0;
    bool half_pixel = false;  // mode 90h: the first word of a pixel has come
    uint16_t first_word = 0;

    // FIFO.
    WordFifo fifo;
    size_t released = 0;  // words visible to the status bits (trickle)
    bool high_pending = false;
    uint16_t high = 0;

    // Entropy coder of the open scan.
    bool scan_open = false;
    uint64_t acc = 0;
    int nbits = 0;
    uint64_t group = 0;  // bytes not yet making a whole word, the first in the low byte
    int ngroup = 0;
    int pred[3] = {};
    uint32_t mcus_in_scan = 0;
    int rst_next = 0;
    bool fixed_checked = false;

    // Tables as parsed from the register memory.
    bool tables_dirty = true;
    bool tables_ok = false;
    QuantForm quant[4] = {};
    HuffList dc[2] = {}, ac[2] = {};
};

// The one board of the machine.
inline Board& board() {
    static Board b;
    return b;
}
void violation(const std::string& what);

// Coder (jpeg_board_coder.cpp).
bool parse_tables();
void open_scan();
void code_slice();
void end_scan();
void push_word(uint32_t w);

}  // namespace jb
