/*
 * Holds one copied image record and hands it out as rows of B, G, R bytes. rowsrc_open takes the
 * record over and picks the starting row and direction. Each rowsrc_read call continues from the
 * shared rowsrc_row, and rowsrc_close releases the storage. build_palette_256 reads the same
 * record from buffer row 0 without moving rowsrc_row.
 */
#include "lib/buffer/rowsrc.hpp"

#include <cstring>

#include "lib/buffer/palette.hpp"
#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"

VBuf RowSource;
int16_t rowsrc_row = 0;

namespace {

// Turns R, G, B into B, G, R (and back) in place.
void swap_first_and_third(uint8_t* row, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i) {
        uint8_t t = row[3 * i];
        row[3 * i] = row[3 * i + 2];
        row[3 * i + 2] = t;
    }
}

}  // namespace

void rowsrc_expand(const uint8_t* src, uint8_t* dst, const uint8_t* palette, int32_t length, int16_t bits) {
    int32_t pixels = length / 3;
    for (int32_t i = 0; i < pixels; ++i) {
        unsigned e;
        // Indices are packed most significant bits first: at 4 bits, pixel 0 is the high nibble of
        // byte 0. Any other depth returns at once with dst unwritten.
        if (bits == 1)
            e = (src[i / 8] >> (7 - i % 8)) & 1;
        else if (bits == 4)
            e = i % 2 ? src[i / 2] & 15 : src[i / 2] >> 4;
        else if (bits == 8)
            e = src[i];
        else
            return;
        // The palette is R, G, B, so its third byte goes first.
        dst[3 * i] = palette[3 * e + 2];
        dst[3 * i + 1] = palette[3 * e + 1];
        dst[3 * i + 2] = palette[3 * e];
    }
}

uint16_t rowsrc_read(uint8_t* dst, uint16_t n) {
    if (rowsrc_row < 0) return 0;
    VBuf* v = &RowSource;
    int16_t bits = v->bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
    const int32_t width = v->width;
    const uint32_t out_len = static_cast<uint32_t>(3 * width);
    uint8_t* buf = nullptr;
    // 16 and 24-bit rows are read straight into the 3 x width output row, which is large enough;
    // the other depths need a row_bytes buffer.
    if (bits <= 8 || bits == 32) {
        buf = static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(v->row_bytes)));
        if (!buf) return 0;
    }
    // Bytes that hold one row's pixels.
    const int32_t need = static_cast<int32_t>((int64_t(width) * bits + 7) / 8);
    uint16_t delivered = 0;
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t* out = dst + size_t(i) * out_len;
        int16_t row = rowsrc_row;
        int32_t got;
        switch (bits) {
            case 1:
            case 4:
            case 8:
                got = vbuf_read_row(v, buf, row, static_cast<uint32_t>(need));
                rowsrc_expand(buf, out, v->palette, 3 * width, bits);
                break;
            case 16:
                got = vbuf_read_row(v, out, row, static_cast<uint32_t>(need));
                convert_row_depth(out, width, 2, 3);
                if (v->byte_order == 0) swap_first_and_third(out, width);
                break;
            case 24:
                got = vbuf_read_row(v, out, row, static_cast<uint32_t>(need));
                if (v->byte_order == 0) swap_first_and_third(out, width);
                break;
            default:  // 32
                // The fourth byte of each pixel is dropped.
                got = vbuf_read_row(v, buf, row, static_cast<uint32_t>(v->row_bytes));
                for (int32_t p = 0; p < width; ++p) {
                    const uint8_t* s = buf + 4 * p;
                    uint8_t* d = out + 3 * p;
                    if (v->byte_order == 1) {
                        d[0] = s[0], d[1] = s[1], d[2] = s[2];
                    } else {
                        d[0] = s[2], d[1] = s[1], d[2] = s[0];
                    }
                }
                break;
        }
        if (got >= need) {
            ++delivered;
        } else {
            // Pixels that were not read come out black, never as what the buffer held.
            int32_t whole = got > 0 ? static_cast<int32_t>(int64_t(got) * 8 / bits) : 0;
            if (whole > width) whole = width;
            std::memset(out + 3 * whole, 0, size_t(3) * (width - whole));
        }
        // Walking up never goes negative: rows past height fail the read, come out black and are
        // not counted. Walking down stops after row 0.
        rowsrc_row = static_cast<int16_t>(v->orientation <= 1 ? rowsrc_row + 1 : rowsrc_row - 1);
        if (rowsrc_row < 0) {
            // Nothing is left: the rows still asked for are not delivered.
            for (uint16_t j = i + 1; j < n; ++j) std::memset(dst + size_t(j) * out_len, 0, out_len);
            break;
        }
    }
    far_free(buf);
    return delivered;
}

int16_t build_palette_256(uint8_t* palette) {
    VBuf* v = &RowSource;
    if (v->bits <= 8) {
        std::memcpy(palette, v->palette, 768);
        return 1;
    }
    auto* hist = static_cast<ColorHistogram*>(far_alloc(sizeof(ColorHistogram)));
    auto* buf = hist ? static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(v->row_bytes))) : nullptr;
    if (!hist || !buf) {
        far_free(hist);
        return ERR_NO_MEMORY;
    }
    std::memset(hist, 0, sizeof(ColorHistogram));
    const int32_t need = static_cast<int32_t>((int64_t(v->width) * v->bits + 7) / 8);
    int16_t rc = 1;
    // The first short read gives ERR_READ and leaves palette unchanged.
    for (int16_t r = 0; r < v->height; ++r) {
        if (vbuf_read_row(v, buf, r, static_cast<uint32_t>(v->row_bytes)) < need) {
            rc = ERR_READ;
            break;
        }
        pal_histogram(buf, v->width, v->bits, hist, v->byte_order);
    }
    if (rc == 1) {
        uint8_t built[768] = {};
        // For 640 x 480 this is 307200 >> 8 = 1200.
        uint32_t target = (uint32_t(uint16_t(v->width)) * uint32_t(uint16_t(v->height))) >> 8;
        pal_build(target, hist, COLOR_CODES, built, 256, 0);
        std::memcpy(palette, built, sizeof built);
    }
    far_free(buf);
    far_free(hist);
    return rc;
}

int16_t rowsrc_close() {
    vbuf_free(&RowSource);
    rowsrc_row = 0;
    return 0;
}

int16_t rowsrc_open(VBuf* src, int16_t* width, int16_t* height, int16_t, int16_t order, uint8_t* grey) {
    rowsrc_row = 0;
    vbuf_copy(&RowSource, src);
    *width = RowSource.width;
    *height = RowSource.height;
    // Walking up through the buffer (orientation 0, 1) from row 0, or down (2, 3) from the
    // last row, gives the picture bottom row first; any order but 2 asks for the top row
    // first, which the opposite orientation gives.
    if (order != 2) RowSource.orientation = static_cast<uint8_t>(RowSource.orientation ^ 2);
    rowsrc_row = RowSource.orientation <= 1 ? 0 : static_cast<int16_t>(RowSource.height - 1);
    *grey = (RowSource.flags & VBUF_GREY) ? 1 : 0;
    return 1;
}
