// Rows reach the board in one copy each, through the bank that holds their line. A span is
// clipped to the board's columns and a line outside its memory is skipped, so a picture of any
// size or position writes only inside the board's memory and its window.
#include "lib/display/targa_output.hpp"

#include <cstring>

#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/util.hpp"
#include "lib/display/resize.hpp"
#include "lib/display/targa_regs.hpp"
#include "lib/display/targa_setup.hpp"
#include "platform/bus/bus.hpp"

namespace {

// Slack after the widest row a buffer holds.
constexpr uint32_t kSlack = 32;

uint16_t board_pixel_bytes() { return static_cast<uint16_t>(1u << targa_board.shift); }

uint16_t source_pixel_bytes(int16_t bits) { return static_cast<uint16_t>((bits + 7) / 8); }

// Pixel i of a packed row of 1, 2 or 4 bits, the first pixel in the most significant bits.
uint8_t packed_get(const uint8_t* row, int32_t i, int bits) {
    const int per = 8 / bits;
    const int shift = 8 - bits * (i % per + 1);
    return static_cast<uint8_t>((row[i / per] >> shift) & ((1 << bits) - 1));
}

void packed_put(uint8_t* row, int32_t i, int bits, uint8_t v) {
    const int per = 8 / bits;
    const int shift = 8 - bits * (i % per + 1);
    const uint8_t mask = static_cast<uint8_t>(((1 << bits) - 1) << shift);
    row[i / per] = static_cast<uint8_t>((row[i / per] & ~mask) | ((v << shift) & mask));
}

// A palette picture's row as blue, green, red, from the last pixel backwards so that it can be
// done in place. The palette is always red, green, blue.
void expand_palette(const VBuf* v, uint8_t* row, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) {
        uint8_t index = v->bits == 8 ? row[i] : packed_get(row, i, v->bits);
        const uint8_t* p = v->palette + 3 * index;
        uint8_t* out = row + 3 * i;
        const uint8_t r = p[0], g = p[1], b = p[2];
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

void swap_red_blue(uint8_t* row, int32_t count, int bytes) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* p = row + i * bytes;
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

int16_t clamp_line(int32_t line) { return line < -1 || line > 32767 ? -1 : static_cast<int16_t>(line); }

// Resize steps of one axis from source size s to target t: the scaled size, the copies every
// source pixel gets and the table of those that get one more.
struct Axis {
    uint32_t out = 0;
    uint32_t copies = 0;
    uint8_t table[256] = {};
};

void axis_setup(Axis& a, uint32_t s, uint32_t t) {
    a.out = static_cast<uint32_t>(((uint64_t(t) * 256 / s) * s) >> 8);
    a.copies = a.out / s;
    const uint32_t rem = a.out % s;
    uint32_t extra = static_cast<uint32_t>(uint64_t(rem) * 256 / s);
    if (uint64_t(rem) * 256 % s > s / 2) ++extra;
    resize_step_table(static_cast<int16_t>(extra), a.table);
}

}  // namespace

void targa_write_span(const uint8_t* row, int16_t first_x, int16_t last_x, int16_t line, int16_t addressing) {
    if (line < 0 || line >= TARGA_MEMORY_LINES) return;
    const uint16_t shift = targa_board.shift;
    int32_t first = first_x, last = last_x;
    if (last > TARGA_LINE_PIXELS - 1) last = TARGA_LINE_PIXELS - 1;
    if (first < 0) {
        if (last < 0) return;
        row += size_t(-first) << shift;
        first = 0;
    }
    if (last < first) return;
    uint16_t offset = 0, bank = 0;
    targa_pixel_address(&offset, &bank, static_cast<int16_t>(first), line, addressing);
    targa_set_bank(static_cast<int16_t>(bank));
    uint32_t n = uint32_t(last - first + 1) << shift;
    if (uint32_t(offset) + n > TARGA_WINDOW_BYTES) n = TARGA_WINDOW_BYTES - offset;
    std::memcpy(real_ptr(targa_board.window_segment, offset), row, n);
}

void targa_put_row(const uint8_t* row, int16_t x, int16_t count, int16_t line, int16_t) {
    if (count <= 0) return;
    int32_t last = int32_t(x) + count - 1;
    if (last > 32767) last = 32767;
    targa_write_span(row, x, static_cast<int16_t>(last), line, -1);
}

uint32_t targa_row_buffer_bytes(const VBuf* image, int32_t count) {
    uint32_t px = source_pixel_bytes(image->bits);
    if (px < 3) px = 3;
    if (px < board_pixel_bytes()) px = board_pixel_bytes();
    uint32_t n = uint32_t(count < 0 ? 0 : count) * px;
    uint32_t rb = image->row_bytes > 0 ? uint32_t(image->row_bytes) : 0;
    return (n > rb ? n : rb) + kSlack;
}

int16_t targa_convert_row(VBuf* image, uint8_t* row, int16_t count, int16_t line) {
    if (count <= 0) return 1;
    int16_t size = 0;
    switch (image->bits) {
        case 1:
        case 2:
        case 4:
        case 8:
            expand_palette(image, row, count);
            size = 3;
            break;
        case 16: size = 2; break;
        case 24:
        case 32:
            size = static_cast<int16_t>(image->bits / 8);
            if (image->byte_order != 1) swap_red_blue(row, count, size);
            break;
        default: return 1;
    }
    const int16_t board = static_cast<int16_t>(board_pixel_bytes());
    if (size != board) convert_row_depth(row, count, size, board);
    // The board's 16-bit pixels keep bit 15 clear; a 32-bit pixel's fourth byte is no colour.
    if (size == 4 && board == 2)
        for (int32_t i = 0; i < count; ++i) row[2 * i + 1] &= 0x7F;
    targa_put_row(row, image->screen_x, count, clamp_line(int32_t(image->screen_y) + line), board);
    return 1;
}

int16_t targa_show_image(VBuf* image, int16_t target_width, int16_t target_height) {
    const int32_t w = image->width, h = image->height;
    if (w <= 0 || h <= 0) return ERR_ROW_RANGE;
    const int32_t tw = target_width > 0 ? target_width : w;
    const int32_t th = target_height > 0 ? target_height : h;
    const bool top_down = image->orientation == ORIENT_TOP_DOWN || image->orientation == ORIENT_TOP_DOWN_RTL;
    auto buffer_row = [&](int32_t k) { return static_cast<int16_t>(top_down ? h - 1 - k : k); };
    const uint32_t row_bytes = image->row_bytes > 0 ? uint32_t(image->row_bytes) : 0;

    if (tw == w && th == h) {
        uint8_t* buf = static_cast<uint8_t*>(far_alloc(targa_row_buffer_bytes(image, w)));
        if (!buf) return ERR_NO_MEMORY;
        int16_t status = 1;
        for (int32_t k = 0; k < h; ++k) {
            int32_t got = vbuf_read_row(image, buf, buffer_row(k), row_bytes);
            if (got < 0) {
                status = static_cast<int16_t>(got);
                break;
            }
            targa_convert_row(image, buf, static_cast<int16_t>(w), static_cast<int16_t>(k));
        }
        far_free(buf);
        return status;
    }

    Axis ax, ay;
    axis_setup(ax, uint32_t(w), uint32_t(tw));
    axis_setup(ay, uint32_t(h), uint32_t(th));
    if (ax.out == 0 || ay.out == 0) return ERR_ROW_RANGE;
    uint8_t* src = static_cast<uint8_t*>(far_alloc(targa_row_buffer_bytes(image, w)));
    uint8_t* out = static_cast<uint8_t*>(far_alloc(targa_row_buffer_bytes(image, tw)));
    if (!src || !out) {
        far_free(src);
        far_free(out);
        return ERR_NO_MEMORY;
    }
    const int bits = image->bits;
    const uint32_t px = bits >= 8 ? uint32_t(bits / 8) : 0;  // 0: packed pixels
    const int16_t board = static_cast<int16_t>(board_pixel_bytes());
    const int32_t sy = image->screen_y;

    // Builds the output row: every source pixel repeated by its copies while the scaled width
    // is not reached, then the last pixel used up to the target width.
    auto build = [&]() {
        int32_t m = 0, last = 0;
        for (int32_t l = 0; l < w && m < int32_t(ax.out); ++l) {
            uint32_t copies = ax.copies + ax.table[l % 256];
            for (uint32_t c = 0; c < copies && m < int32_t(ax.out); ++c, ++m) {
                if (px)
                    std::memcpy(out + size_t(m) * px, src + size_t(l) * px, px);
                else
                    packed_put(out, m, bits, packed_get(src, l, bits));
            }
            if (copies) last = l;
        }
        for (; m < tw; ++m) {
            if (px)
                std::memcpy(out + size_t(m) * px, src + size_t(last) * px, px);
            else
                packed_put(out, m, bits, packed_get(src, last, bits));
        }
    };

    int16_t status = 1;
    int32_t j = 0;
    bool built = false;
    for (int32_t i = 0; i < h && j < int32_t(ay.out); ++i) {
        const uint32_t copies = ay.copies + ay.table[i % 256];
        if (copies == 0) continue;
        int32_t got = vbuf_read_row(image, src, buffer_row(i), row_bytes);
        if (got < 0) {
            status = static_cast<int16_t>(got);
            break;
        }
        build();
        built = true;
        targa_convert_row(image, out, static_cast<int16_t>(tw), static_cast<int16_t>(j++));
        for (uint32_t c = 1; c < copies && j < int32_t(ay.out); ++c, ++j)
            targa_put_row(out, image->screen_x, static_cast<int16_t>(tw), clamp_line(sy + j), board);
    }
    if (status == 1 && built)
        for (; j < th; ++j) targa_put_row(out, image->screen_x, static_cast<int16_t>(tw), clamp_line(sy + j), board);
    far_free(src);
    far_free(out);
    return status;
}
