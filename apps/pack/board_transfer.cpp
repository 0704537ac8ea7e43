#include "apps/pack/board_transfer.hpp"

#include <vector>

#include "apps/pack/board_regs.hpp"
#include "apps/pack/enc_layout.hpp"
#include "apps/pack/enc_output.hpp"
#include "lib/buffer/byte_order.hpp"
#include "platform/bus/bus.hpp"

bool board_block_transfer = true;

namespace {

constexpr uint16_t ST_WORD = 0x40;    // register 14: a coded word waits in the FIFO
constexpr uint16_t ST_DONE = 0x200;   // register 14: the slice is done
constexpr uint16_t ST_HALF = 0x2000;  // register 14: a FIFO half-word can be read
constexpr uint16_t ST_READY = 0x200;  // command port: the board takes pixels
constexpr uint32_t END_MARK = 0xFFFFFFFFu;
constexpr uint16_t STATUS_INDEX = 0x9014;  // register 14's index word
// Words the final drain reads at most while it waits for the end mark.
constexpr uint32_t DRAIN_LIMIT = 65536;

uint16_t port(uint16_t offset) { return static_cast<uint16_t>(jpeg_board.base + offset); }

void wr(uint16_t reg, uint16_t value) { board_write_reg(reg, value, 0, 0); }

uint32_t rd(uint16_t reg) {
    uint32_t v = 0;
    board_read_reg(reg, &v, 0);
    return v;
}

// Commits the whole of the current output buffer and takes the next one.
int16_t commit_full() {
    JpegBoard& b = jpeg_board;
    uint16_t count = static_cast<uint16_t>(b.out_end - b.out_base);
    int16_t st = jpeg_write_output(&b.out_base, CODEC_NO_POSITION, &count, ENC_OUT_COMMIT);
    if (st) return st;
    b.out_cursor = b.out_base;
    b.out_end = b.out_base + count;
    return 0;
}

// Words go to the file low half first, each half low byte first. A word that does not fit is
// split: its first bytes end this buffer and the rest start the next.
int16_t store_word(uint32_t w) {
    JpegBoard& b = jpeg_board;
    if (b.out_cursor && b.out_end - b.out_cursor >= 4) {
        put_le32(b.out_cursor, w);
        b.out_cursor += 4;
        return 0;
    }
    for (int i = 0; i < 4; ++i) {
        if (!b.out_cursor || b.out_cursor >= b.out_end) {
            int16_t st = commit_full();
            if (st) return st;
        }
        *b.out_cursor++ = static_cast<uint8_t>(w >> (8 * i));
    }
    return 0;
}

bool wait_half() {
    const uint16_t data_port = port(6);
    for (uint32_t i = 0; i < board_poll_limit; ++i)
        if (inpw(data_port) & ST_HALF) return true;
    return false;
}

std::vector<uint16_t>& word_buffer() {
    static std::vector<uint16_t> w;
    return w;
}

// The words of a run, one write each or as one block the board takes at once; the port sees
// the same writes either way.
void send_words(uint16_t port, const uint16_t* w, uint32_t n) {
    if (board_block_transfer) {
        outsw(port, w, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) outpw(port, w[i]);
}

void send_row(const uint8_t* row, uint16_t pixels, uint16_t extra) {
    const uint16_t px = port(2);
    const uint8_t* last = row + size_t(pixels - 1) * enc_layout.bytes_per_pixel;
    auto& w = word_buffer();
    switch (enc_layout.bytes_per_pixel) {
        case 2: {
            w.resize(size_t(pixels) + extra);
            for (uint16_t i = 0; i < pixels; ++i) w[i] = get_le16(row + 2 * i);
            for (uint16_t i = 0; i < extra; ++i) w[pixels + i] = get_le16(last);
            send_words(px, w.data(), uint32_t(pixels) + extra);
            break;
        }
        case 3:
            if (board_block_transfer) {
                outs_pairs(px, row, pixels);
            } else {
                for (uint16_t i = 0; i < pixels; ++i) {
                    const uint8_t* p = row + 3 * size_t(i);
                    outpw(px, get_le16(p));
                    outp(px, p[2]);
                }
            }
            // The fill pixels send their third byte as a word with a zero high byte, which the
            // board ignores: nothing past the row's last pixel is read.
            w.resize(size_t(extra) * 2);
            for (uint16_t i = 0; i < extra; ++i) {
                w[2 * i] = get_le16(last);
                w[2 * i + 1] = last[2];
            }
            send_words(px, w.data(), uint32_t(extra) * 2);
            break;
        case 4: {
            w.resize((size_t(pixels) + extra) * 2);
            for (uint16_t i = 0; i < pixels; ++i) {
                w[2 * i] = get_le16(row + 4 * size_t(i));
                w[2 * i + 1] = get_le16(row + 4 * size_t(i) + 2);
            }
            for (uint16_t i = 0; i < extra; ++i) {
                w[2 * (pixels + i)] = get_le16(last);
                w[2 * (pixels + i) + 1] = get_le16(last + 2);
            }
            send_words(px, w.data(), (uint32_t(pixels) + extra) * 2);
            break;
        }
        default: break;
    }
}

// Register 14 as board_read_reg reads it: its index word to B+4, the word at B+6 cut to the
// register's 14 bits.
uint32_t read_status(uint16_t index_port, uint16_t data_port) {
    outpw(index_port, STATUS_INDEX);
    return inpw(data_port) & 0x3FFFu;
}

// Reads the words of the slice while the board works on it, until it reports the slice done.
int16_t collect() {
    const uint16_t index_port = port(4), data_port = port(6), fifo_port = port(0x406);
    uint32_t v = read_status(index_port, data_port);
    uint32_t idle = 0;
    while (!(v & ST_DONE)) {
        jpeg_board.fifo_seen = 1;
        while (v & ST_WORD) {
            outpw(index_port, STATUS_INDEX);
            if (!wait_half()) return ERR_MODE;
            uint32_t lo = inpw(fifo_port);
            if (!wait_half()) return ERR_MODE;
            uint32_t hi = inpw(fifo_port);
            int16_t st = store_word(lo | (hi << 16));
            if (st) return st;
            idle = 0;
            v = read_status(index_port, data_port);
        }
        if (++idle > board_poll_limit) return ERR_MODE;
        v = read_status(index_port, data_port);
    }
    return 0;
}

// After the tile's last slice: the board's remaining bits, fill and end mark. The drain always
// runs and goes on until the end mark is stored; a board that never sends it fails the file.
int16_t final_drain() {
    (void)rd(14);
    for (uint32_t i = 0; i < DRAIN_LIMIT; ++i) {
        uint32_t w = rd(BREG_FIFO);
        int16_t st = store_word(w);
        if (st) return st;
        if (w == END_MARK) return 0;
    }
    return ERR_MODE;
}

}  // namespace

int16_t board_output_start() {
    JpegBoard& b = jpeg_board;
    wr(17, 1);
    uint16_t count = 0;
    int16_t st = jpeg_write_output(&b.out_base, CODEC_NO_POSITION, &count, ENC_OUT_COMMIT);
    if (st) return st;
    b.out_cursor = b.out_base;
    b.out_end = b.out_base + count;
    b.slices_left = b.setup.slices_per_tile;
    return 0;
}

int16_t board_transfer_band(uint16_t pixels, uint16_t rows, uint8_t* const* row_ptrs) {
    JpegBoard& b = jpeg_board;
    // An empty or oversized slice, or one the tile does not expect, has no transfer.
    if (pixels == 0 || rows == 0 || pixels > b.slice_width || rows > b.slice_height || !row_ptrs) return ERR_BAND;
    if (b.slices_left == 0) return ERR_MODE;
    const uint16_t extra_pixels = static_cast<uint16_t>(b.slice_width - pixels);
    // Slice reset and arm.
    wr(13, 1);
    wr(12, 0xFFFF);
    wr(13, 0);
    wr(14, 0xFFFF);
    wr(14, 0);
    wr(15, 0x20);
    bool ready = false;
    for (uint32_t i = 0; i < board_poll_limit && !ready; ++i) ready = (rd(BREG_COMMAND) & ST_READY) != 0;
    if (!ready) return ERR_MODE;
    wr(13, 1);
    wr(12, 0);
    for (uint16_t i = 0; i < b.slice_height; ++i) send_row(row_ptrs[i < rows ? i : rows - 1], pixels, extra_pixels);
    int16_t st = collect();
    if (st) return st;
    if (--b.slices_left == 0) {
        st = final_drain();
        if (st) return st;
        uint16_t count = static_cast<uint16_t>(b.out_cursor - b.out_base);
        st = jpeg_write_output(&b.out_base, CODEC_NO_POSITION, &count, ENC_OUT_COMMIT_LAST);
        if (st) return st;
        b.out_cursor = b.out_base;
        b.out_end = b.out_base + count;
    }
    return 0;
}
