// Helpers of the TARGA tests: a board opened as a user would (TARGASET's T naming the depth),
// board pixels as the board holds them, and a check that real-mode memory outside the board's
// window (and the BIOS data area) is left alone.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "lib/display/targa_setup.hpp"
#include "platform/bus/bus.hpp"
#include "platform/devices/targa_board.hpp"
#include "support/test_support.hpp"

namespace tt {

// A board of the depth at 220h/A000h, showing all 512 lines in its frame, started by the
// driver. Extra emulated-board options may follow (",step=2").
inline void open_board(int depth, const std::string& options = "") {
    ::unsetenv("TARGA");
    std::string set = "T", board = std::to_string(depth);
    set += board;
    board += ",lines=512";
    board += options;
    ::setenv("TARGASET", set.c_str(), 1);
    zt::fresh_machine({{"TARGA", board}});
    ASSERT_EQ(targa_open_screen(), 1);
    ::unsetenv("TARGASET");
}

// A pixel as the board holds it: the byte (8 bits), the word (16), or blue | green << 8 |
// red << 16 (24 and 32; the fourth byte is not the picture's).
struct BoardPixel {
    uint32_t v = 0;
    bool operator==(const BoardPixel& o) const { return v == o.v; }
};
inline void PrintTo(const BoardPixel& p, std::ostream* os) { *os << std::hex << "0x" << p.v << std::dec; }

inline BoardPixel from_rgb(int r, int g, int b, int depth) {
    switch (depth) {
        case 8: return {uint32_t((b + g + r + 2) / 3)};
        case 16: return {uint32_t((b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10))};
        default: return {uint32_t(b | (g << 8) | (r << 16))};
    }
}

// A 5-5-5 word of a 16-bit picture on a board of the depth.
inline BoardPixel from_word(uint16_t w, int depth) {
    const int b = w & 31, g = (w >> 5) & 31, r = (w >> 10) & 31;
    auto widen = [](int f) { return f ? f * 8 + 7 : 0; };
    switch (depth) {
        case 8: return {uint32_t((r + g + b + 2) / 3 * 8)};
        case 16: return {w};
        default: return {uint32_t(widen(b) | (widen(g) << 8) | (widen(r) << 16))};
    }
}

// The board's memory as it stands.
struct BoardView {
    TargaBoardState* b;
    BoardView() : b(targa_board_state()) { targa_board_sync(); }
    BoardPixel at(int x, int line) const {
        const uint32_t bpp = b->bytes_per_pixel;
        const uint8_t* p = b->mem.data() + (size_t(line) * 512 + x) * bpp;
        if (bpp == 1) return {p[0]};
        if (bpp == 2) return {uint32_t(p[0] | (p[1] << 8))};
        return {uint32_t(p[0] | (p[1] << 8) | (p[2] << 16))};
    }
};

// Real-mode memory outside the board's own 32 KB window and the BIOS data area (stricter than
// the display tests' guard, which leaves out the adapter's whole 64 KB window).
struct MemorySnapshot {
    std::vector<uint8_t> mem;
    uint32_t win = 0;
    MemorySnapshot() : mem(real_mem(), real_mem() + REAL_MEM_SIZE), win(targa_board_window()) {}
    bool skipped(uint32_t i) const { return (i >= win && i < win + 32768) || (i >= 0x400 && i < 0x500); }
    void expect_unchanged() const {
        const uint8_t* now = real_mem();
        for (uint32_t i = 0; i < REAL_MEM_SIZE; ++i)
            if (!skipped(i) && now[i] != mem[i]) {
                ADD_FAILURE() << "real-mode memory changed at " << std::hex << i;
                return;
            }
    }
};

}  // namespace tt
