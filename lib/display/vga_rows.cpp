/*
 * Copies one row of pixels between a caller's buffer and the screen, either through a banked
 * window or through the 320-wide 64 KB segment at A000h. The write and read entries clip the row
 * to the screen first, then hand the clipped start to banked_copy or linear_copy. vga_put_row_bits
 * turns a row of 1, 4, 8, 16, 24 or 32 bits a pixel into screen bytes: one byte a pixel, or two
 * when display_state reports depth 16. It then writes them by the access kind. Bank size and
 * window segment come from display_state.
 */
#include "lib/display/vga_rows.hpp"

#include <algorithm>

#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/display/display_mode.hpp"
#include "platform/bus/bus.hpp"

namespace {

constexpr int32_t kRowBuffer = 2048;

uint32_t bank_size() {
    int16_t kb = display_state.bank_granularity_kb;
    // A granularity outside 1..64 KB, zero included, falls back to 64 KB.
    return uint32_t(kb > 0 && kb <= 64 ? kb : 64) * 1024u;
}

// Cuts a row to the screen: false when nothing of it is left. `skip` is how many bytes of
// the row's start fall left of the screen.
bool clip(int32_t line, int32_t& x, int32_t& count, int32_t sw, int32_t sh, int32_t& skip) {
    skip = 0;
    if (count <= 0 || x >= sw || line < 0 || line >= sh) return false;
    if (x < 0) {
        skip = -x;
        count += x;
        x = 0;
    }
    // A row reaching or passing the right edge is cut to end at sw: x 600, count 100, sw 640 gives
    // 40.
    if (x + count >= sw) count = sw - x;
    return count > 0;
}

// One copy between a row and the screen: `to` is null when reading the screen into `back`.
void copy(uint8_t* win, const uint8_t* to, uint8_t* back, uint32_t at, uint32_t n) {
    if (to)
        huge_copy(win, to + at, n);
    else
        huge_copy(back + at, win, n);
}

// The banked copy in either direction: a row crosses at most one bank boundary.
void banked_copy(const uint8_t* to, uint8_t* back, int32_t line, int32_t x, int32_t count, int32_t sw) {
    DisplayState& d = display_state;
    const uint32_t size = bank_size();
    uint64_t offset = uint64_t(line) * uint64_t(sw) + uint64_t(x);
    int16_t bank = static_cast<int16_t>(offset / size);
    uint32_t in = static_cast<uint32_t>(offset % size);
    uint32_t room = size - in;
    d.bank_select(bank);
    copy(real_ptr(d.window_segment, static_cast<uint16_t>(in)), to, back, 0, std::min<uint32_t>(uint32_t(count), room));
    if (uint32_t(count) <= room) return;
    d.bank_select(static_cast<int16_t>(bank + 1));
    copy(real_ptr(d.window_segment, 0), to, back, room, std::min<uint32_t>(uint32_t(count) - room, size));
}

void linear_copy(const uint8_t* to, uint8_t* back, int32_t line, int32_t x, int32_t count) {
    // 320 bytes a line from A000h. A start at or past 64 KB is dropped, and the copy stops at the
    // segment's end.
    uint32_t offset = uint32_t(line) * 320u + uint32_t(x);
    if (offset >= 0x10000) return;
    copy(real_ptr(0xA000, static_cast<uint16_t>(offset)), to, back, 0,
         std::min<uint32_t>(uint32_t(count), 0x10000 - offset));
}

uint16_t palette_word(const uint8_t* palette, int i) {
    uint8_t bgr[3];
    pal_entry_get(palette, static_cast<int16_t>(i), bgr, 0);
    // Packs the entry's three bytes to five bits each, the first in bits 0-4, then bits 5-9 and
    // 10-14: 255, 128, 0 gives 31 | 16 << 5 = 543.
    return static_cast<uint16_t>((bgr[0] >> 3) | ((bgr[1] >> 3) << 5) | ((bgr[2] >> 3) << 10));
}

int packed_pixel(const uint8_t* row, int32_t i, int16_t bits) {
    // 1-bit pixels are read high bit first, so pixel 3 is bit 4 of byte 0. Any other depth is
    // taken as 4 bits, high nibble first.
    if (bits == 1) return (row[i / 8] >> (7 - i % 8)) & 1;
    return (i % 2) ? (row[i / 2] & 15) : (row[i / 2] >> 4);
}

}  // namespace

int16_t svga_write_row(const uint8_t* bytes, int32_t line, int32_t x, int32_t count, int32_t sw, int32_t sh) {
    int32_t skip = 0;
    if (!clip(line, x, count, sw, sh, skip)) return 0;
    banked_copy(bytes + skip, nullptr, line, x, count, sw);
    return 0;
}

int16_t svga_read_row(uint8_t* bytes, int32_t line, int32_t x, int32_t count, int32_t sw, int32_t sh) {
    int32_t skip = 0;
    if (!clip(line, x, count, sw, sh, skip)) return 0;
    banked_copy(nullptr, bytes + skip, line, x, count, sw);
    return 0;
}

int16_t vga13_write_row(const uint8_t* bytes, int32_t line, int32_t x, int32_t count, int32_t sw, int32_t sh) {
    int32_t skip = 0;
    if (!clip(line, x, count, sw, sh, skip)) return 0;
    linear_copy(bytes + skip, nullptr, line, x, count);
    return 0;
}

int16_t vga13_read_row(uint8_t* bytes, int32_t line, int32_t x, int32_t count, int32_t sw, int32_t sh) {
    int32_t skip = 0;
    if (!clip(line, x, count, sw, sh, skip)) return 0;
    linear_copy(nullptr, bytes + skip, line, x, count);
    return 0;
}

int16_t vga_put_row(VBuf* vbuf, uint8_t* row, int16_t width, int16_t height, int16_t r, int16_t access, int16_t sw,
                    int16_t sh) {
    return vga_put_row_bits(vbuf, row, vbuf->bits, width, height, r, access, sw, sh);
}

int16_t vga_put_row_bits(VBuf* vbuf, uint8_t* row, int16_t bits, int16_t width, int16_t height, int16_t r,
                         int16_t access, int16_t sw, int16_t sh) {
    const bool hicolor = display_state.display_depth == 16;
    const int32_t line = int32_t(sh) - vbuf->screen_y - height + r;
    int32_t x = vbuf->screen_x;
    int32_t screen_w = sw;
    uint8_t buf[kRowBuffer];
    const uint8_t* out = row;
    int32_t count = 0;
    int32_t n = std::max<int32_t>(width, 0);
    switch (bits) {
        case 1:
        case 4:
        case 8: {
            if (!hicolor) {
                // 8-bit rows on an 8-bit screen go out as they are; clipping trims them to the
                // screen later.
                if (bits == 8) {
                    count = n;
                    break;
                }
                // Bounded by the buffer and by the screen's width.
                int32_t limit = std::min<int32_t>({n, kRowBuffer, std::max<int32_t>(sw, 0)});
                for (int32_t i = 0; i < limit; ++i) buf[i] = static_cast<uint8_t>(packed_pixel(row, i, bits));
                out = buf;
                count = limit;
            } else {
                // Each pixel, packed or 8-bit, becomes its palette entry's two-byte word, low byte
                // first, so at most 1024 pixels fit in the buffer.
                int32_t limit = std::min<int32_t>({n, kRowBuffer / 2, std::max<int32_t>(sw, 0)});
                for (int32_t i = 0; i < limit; ++i) {
                    int index = bits == 8 ? row[i] : packed_pixel(row, i, bits);
                    uint16_t w = palette_word(vbuf->palette, index);
                    buf[2 * i] = static_cast<uint8_t>(w & 0xFF);
                    buf[2 * i + 1] = static_cast<uint8_t>(w >> 8);
                }
                out = buf;
                count = 2 * limit;
            }
            break;
        }
        case 16:
            // 16-bit rows pass through unchanged, but only onto a 16-bit screen; otherwise the row
            // is refused with 0.
            if (!hicolor) return 0;
            count = 2 * n;
            break;
        case 24:
        case 32: {
            if (!hicolor) return 0;
            int16_t bpp = bits == 24 ? 3 : 4;
            // Byte order 0 swaps each pixel's first and third bytes in the caller's row itself,
            // before the conversion to two bytes a pixel.
            if (vbuf->byte_order == 0)
                for (int32_t i = 0; i < n; ++i) std::swap(row[i * bpp], row[i * bpp + 2]);
            convert_row_depth(row, n, bpp, 2);
            count = 2 * n;
            break;
        }
        default: return 0;
    }
    if (hicolor) {
        // With two bytes a pixel, the screen width and the start become byte counts for clipping
        // and bank arithmetic.
        screen_w *= 2;
        x *= 2;
    }
    // An access kind other than banked or linear writes nothing, yet the call still returns 1.
    if (access == SCREEN_BANKED)
        svga_write_row(out, line, x, count, screen_w, sh);
    else if (access == SCREEN_LINEAR)
        vga13_write_row(out, line, x, count, screen_w, sh);
    return 1;
}
