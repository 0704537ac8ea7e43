/*
 * Whole-image edits built on vbuf_read_row and vbuf_write_row, so each works whatever storage
 * holds the rows. Each operation takes row buffers of row_bytes from far_alloc, walks the rows in
 * order, reads each row whole and writes it back, and stops at the first status other than 1. The
 * buffers are freed on every path. Per-pixel work sits in small helpers for packed pixels,
 * mirroring and brightness.
 */
#include "lib/buffer/vbuf_transform.hpp"

#include <algorithm>
#include <vector>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"

namespace {

uint8_t* row_buffer(const VBuf* v) { return static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(v->row_bytes))); }

// Returns 1 only when all row_bytes arrived; a negative status from vbuf_read_row is passed on,
// and a short read becomes ERR_READ.
int16_t read_full(VBuf* v, uint8_t* buf, int16_t r) {
    int32_t got = vbuf_read_row(v, buf, r, static_cast<uint32_t>(v->row_bytes));
    return got == v->row_bytes ? 1 : (got < 0 ? static_cast<int16_t>(got) : int16_t(ERR_READ));
}

// The expected length is count rather than row_bytes, so vbuf_copy_rows can write rows shorter
// than the destination's.
int16_t write_full(VBuf* v, const uint8_t* buf, int16_t r, int32_t count) {
    int32_t put = vbuf_write_row(v, buf, r, static_cast<uint32_t>(count));
    return put == count ? 1 : (put < 0 ? static_cast<int16_t>(put) : int16_t(ERR_WRITE));
}

// Pixels are packed from the most significant bit of each byte. For bits = 4, pixel 3 starts at
// bit 12, which is byte 1 with shift 8 - 4 - 4 = 0, its low nibble.
int packed_get(const uint8_t* row, int32_t i, int bits) {
    int32_t bit = i * bits;
    int shift = 8 - bits - bit % 8;
    return (row[bit / 8] >> shift) & ((1 << bits) - 1);
}

void packed_set(uint8_t* row, int32_t i, int bits, int v) {
    int32_t bit = i * bits;
    int shift = 8 - bits - bit % 8;
    uint8_t mask = static_cast<uint8_t>(((1 << bits) - 1) << shift);
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((v << shift) & mask));
}

void mirror_row(uint8_t* row, int32_t width, int16_t bits) {
    // Whole-byte pixels swap bits / 8 bytes at a time from both ends; with an odd width the middle
    // pixel stays put.
    if (bits >= 8) {
        int unit = bits / 8;
        for (int32_t i = 0, j = width - 1; i < j; ++i, --j)
            for (int k = 0; k < unit; ++k) std::swap(row[i * unit + k], row[j * unit + k]);
        return;
    }
    // Packed pixels are reversed pixel by pixel, so the row stays aligned at its start and the
    // spare bits of its last byte keep their place.
    for (int32_t i = 0, j = width - 1; i < j; ++i, --j) {
        int a = packed_get(row, i, bits), b = packed_get(row, j, bits);
        packed_set(row, i, bits, b);
        packed_set(row, j, bits, a);
    }
}

// Reads every row, lets `change` alter it in place and writes it back: 1, ERR_NO_MEMORY for
// no row buffer, or the first failed read or write.
template <class Change>
int16_t change_rows(VBuf* v, Change change) {
    // One buffer serves every row, since each row is written back before the next is read.
    uint8_t* a = row_buffer(v);
    if (!a) return ERR_NO_MEMORY;
    int16_t rc = 1;
    for (int16_t r = 0; r < v->height && rc == 1; ++r) {
        rc = read_full(v, a, r);
        if (rc != 1) break;
        change(a);
        rc = write_full(v, a, r, v->row_bytes);
    }
    far_free(a);
    return rc;
}

uint8_t clamp_byte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

}  // namespace

int16_t vbuf_flip(VBuf* v) {
    uint8_t* a = row_buffer(v);
    if (!a) return ERR_NO_MEMORY;
    uint8_t* b = row_buffer(v);
    if (!b) {
        far_free(a);
        return ERR_NO_MEMORY;
    }
    int16_t rc = 1;
    // i and j walk toward each other, so each pair is swapped once. With an odd height the middle
    // row is never touched, and a height of 0 or 1 returns 1 at once.
    for (int16_t i = 0, j = static_cast<int16_t>(v->height - 1); i < j && rc == 1; ++i, --j) {
        rc = read_full(v, a, i);
        if (rc == 1) rc = read_full(v, b, j);
        // Both rows are read before either is written, so the second read does not see the first
        // write.
        if (rc == 1) rc = write_full(v, a, j, v->row_bytes);
        if (rc == 1) rc = write_full(v, b, i, v->row_bytes);
    }
    far_free(b);
    far_free(a);
    return rc;
}

int16_t vbuf_mirror(VBuf* v) {
    return change_rows(v, [v](uint8_t* row) { mirror_row(row, v->width, v->bits); });
}

int16_t pixels_brightness(uint8_t* pixels, int16_t step, int16_t count, int16_t bits, int16_t byte_order) {
    // Other depths are left untouched and still count as success.
    if (bits != 16 && bits != 24 && bits != 32) return 1;
    for (int32_t i = 0; i < count; ++i) {
        int64_t R, G, B;
        uint8_t* p = pixels + int32_t(bits / 8) * i;
        unsigned w = 0;
        if (bits == 16) {
            w = get_le16(p);
            // Each 5-bit field is scaled by 8 to the 0..248 range of a byte; bit 15 is kept in w
            // and written back unchanged.
            int64_t high = ((w >> 10) & 31) * 8, mid = ((w >> 5) & 31) * 8, low = (w & 31) * 8;
            G = mid;
            R = byte_order == 1 ? high : low;
            B = byte_order == 1 ? low : high;
        } else {
            G = p[1];
            R = byte_order == 1 ? p[2] : p[0];
            B = byte_order == 1 ? p[0] : p[2];
        }
        // Y, Cb and Cr are scaled by 1000, and step, in byte units, is added to Y alone. For a
        // grey of 100, Y = 100000 and Cb = Cr = 0; step 10 makes Y 110000, so r = 1000 * 110500 /
        // 1000000 = 110.
        int64_t Y = 299 * R + 587 * G + 114 * B;
        int64_t Cb = -169 * R - 331 * G + 500 * B;
        int64_t Cr = 500 * R - 419 * G - 81 * B;
        Y += 1000 * int64_t(step);
        // Adding 500 rounds back to byte units, and the results are clamped to 0..255.
        uint8_t r = clamp_byte((1402 * Cr + 1000 * (Y + 500)) / 1000000);
        uint8_t g = clamp_byte((1000 * (Y + 500) - 344 * Cb - 714 * Cr) / 1000000);
        uint8_t b = clamp_byte((1772 * Cb + 1000 * (Y + 500)) / 1000000);
        if (bits == 16) {
            unsigned high = byte_order == 1 ? r / 8 : b / 8;
            unsigned low = byte_order == 1 ? b / 8 : r / 8;
            put_le16(p, static_cast<uint16_t>((w & 0x8000) | (high << 10) | ((g / 8u) << 5) | low));
        } else {
            p[1] = g;
            p[byte_order == 1 ? 2 : 0] = r;
            p[byte_order == 1 ? 0 : 2] = b;
        }
    }
    return 1;
}

int16_t vbuf_brightness(VBuf* v, int16_t amount) {
    // Division truncates toward zero: 10 gives 2, -3 gives 0.
    int16_t step = static_cast<int16_t>(amount / 4);
    // The palette is R, G, B whatever order the pixels use.
    if (v->bits <= 8) return pixels_brightness(v->palette, step, 256, 24, 0);
    // pixels_brightness gives 1 whatever the pixels hold: a row cannot fail there.
    return change_rows(
        v, [v, step](uint8_t* row) { (void)pixels_brightness(row, step, v->width, v->bits, v->byte_order); });
}

int16_t vbuf_copy_rows(VBuf* dst, VBuf* src) {
    uint8_t* a = row_buffer(src);
    if (!a) return ERR_NO_MEMORY;
    // The buffer fits a whole src row, but only the first len bytes of each dst row are written.
    int32_t len = std::min(src->row_bytes, dst->row_bytes);
    // Rows past the shorter image's height are not touched.
    int16_t rows = std::min(src->height, dst->height);
    int16_t rc = 1;
    for (int16_t r = 0; r < rows && rc == 1; ++r) {
        rc = read_full(src, a, r);
        if (rc == 1) rc = write_full(dst, a, r, len);
    }
    far_free(a);
    return rc;
}

void vbuf_set_position(VBuf* v, int16_t x, int16_t y) {
    v->screen_x = x;
    v->screen_y = y;
}
