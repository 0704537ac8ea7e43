/*
 * Converts pixels between depths and between colour models. convert_row_depth copies each pixel
 * into a small buffer, converts it with convert_pixel and writes the result back into the row.
 * row_bits_convert handles packed 1, 4 and 8-bit rows through bit_of, set_bit and nibble_of, which
 * address pixels from the most significant bits first. packed_pixel_copy builds a packed row one
 * pixel at a time. pal_entry_get reads palette triples. rgb_to_hsv and hsv_to_rgb work in integer
 * thousandths.
 */
#include "lib/buffer/pixel_convert.hpp"

#include <algorithm>

#include "lib/buffer/byte_order.hpp"

namespace {

// A 5-bit field widened to a byte: 0 stays 0, anything else lands at the top of its step.
uint8_t widen5(unsigned f) { return static_cast<uint8_t>(f ? f * 8 + 7 : 0); }

// One pixel of `from` bytes (already copied out of the row) as `to` bytes.
void convert_pixel(const uint8_t* b, uint8_t* out, int16_t from, int16_t to) {
    // The case is from x 10 + to. These twelve cases are exactly the pairs that known_pair admits,
    // so every admitted pair writes out.
    switch (from * 10 + to) {
        // 0x0421 has a 1 in each of the three 5-bit fields, so the grey's top five bits fill all
        // three. Example: 200 becomes 25, and 25 x 0x0421 = 0x6739.
        case 12: put_le16(out, static_cast<uint16_t>((b[0] / 8) * 0x0421)); break;
        case 13: out[0] = out[1] = out[2] = b[0]; break;
        case 14:
            out[0] = out[1] = out[2] = b[0];
            out[3] = 0;
            break;
        case 21: {
            unsigned w = get_le16(b);
            // Rounded mean of the three fields, scaled by 8; bit 15 is ignored. Example: fields
            // 31, 31, 31 give (93 + 2) / 3 = 31, and 31 x 8 = 248.
            out[0] = static_cast<uint8_t>((((w >> 10) & 31) + ((w >> 5) & 31) + (w & 31) + 2) / 3 * 8);
            break;
        }
        case 23:
        case 24: {
            unsigned w = get_le16(b);
            // Field 0-4 goes to byte 0 and field 10-14 to byte 2. widen5 maps 31 to 255, 1 to 15
            // and 0 to 0.
            out[0] = widen5(w & 31);
            out[1] = widen5((w >> 5) & 31);
            out[2] = widen5((w >> 10) & 31);
            if (to == 4) out[3] = 0;
            break;
        }
        case 31:
        // The fourth byte plays no part. Example: (10, 20, 31) gives (61 + 2) / 3 = 21.
        case 41: out[0] = static_cast<uint8_t>((b[0] + b[1] + b[2] + 2) / 3); break;
        case 32:
        case 42: {
            // Byte 0 fills the low field, each byte contributing its top five bits. From four
            // bytes, the top bit of the fourth becomes bit 15.
            unsigned w = (b[0] / 8) | ((b[1] / 8) << 5) | ((b[2] / 8) << 10);
            if (from == 4) w |= (b[3] >> 7) << 15;
            put_le16(out, static_cast<uint16_t>(w));
            break;
        }
        case 34:
            out[0] = b[0];
            out[1] = b[1];
            out[2] = b[2];
            out[3] = 0;
            break;
        case 43:
            out[0] = b[0];
            out[1] = b[1];
            out[2] = b[2];
            break;
    }
}

bool known_pair(int16_t from, int16_t to) {
    if (from < 1 || from > 4 || to < 1 || to > 4 || from == to) return false;
    return true;
}

int bit_of(const uint8_t* row, int32_t i) { return (row[i / 8] >> (7 - i % 8)) & 1; }

void set_bit(uint8_t* row, int32_t i, int v) {
    uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
    if (v)
        row[i / 8] |= mask;
    else
        row[i / 8] &= static_cast<uint8_t>(~mask);
}

int nibble_of(const uint8_t* row, int32_t i) { return i % 2 ? row[i / 2] & 15 : row[i / 2] >> 4; }

}  // namespace

int32_t convert_row_depth(uint8_t* row, int32_t count, int16_t from, int16_t to) {
    // Computed before the checks, so a refused pair still returns count x to.
    int32_t result = count * to;
    if (count <= 0 || !known_pair(from, to)) return result;
    uint8_t px[4];
    uint8_t out[4];
    // When pixels grow, the row is rewritten from the last pixel down. Example: for 1 to 3 bytes,
    // pixel 2 writes bytes 6-8 only after every higher pixel has been read. px holds the current
    // pixel, because its output overlaps its own input bytes.
    if (to > from) {
        for (int32_t i = count - 1; i >= 0; --i) {
            for (int k = 0; k < from; ++k) px[k] = row[i * from + k];
            convert_pixel(px, out, from, to);
            for (int k = 0; k < to; ++k) row[i * to + k] = out[k];
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            for (int k = 0; k < from; ++k) px[k] = row[i * from + k];
            convert_pixel(px, out, from, to);
            for (int k = 0; k < to; ++k) row[i * to + k] = out[k];
        }
    }
    return result;
}

void row_bits_convert(uint8_t* row, int16_t to, int16_t from, int32_t count) {
    if (count <= 0) return;
    switch (from * 10 + to) {
        case 81:  // a byte of 16 or more is a set pixel
            for (int32_t i = 0; i < count; ++i) set_bit(row, i, row[i] >= 16);
            break;
        case 84:  // the top four bits; a high nibble is stored with a clear low one
            for (int32_t i = 0; i < count; ++i) {
                // An even pixel starts its byte with the low nibble clear, so the odd pixel can be
                // added into it. Example: bytes 0xA7 and 0x3C give 0xA3. With an odd count, the
                // last byte keeps a zero low nibble.
                uint8_t nib = row[i] >> 4;
                if (i % 2 == 0)
                    row[i / 2] = static_cast<uint8_t>(nib << 4);
                else
                    row[i / 2] = static_cast<uint8_t>(row[i / 2] + nib);
            }
            break;
        case 41:  // a nibble of 4 or more is a set pixel
            for (int32_t i = 0; i < count; ++i) set_bit(row, i, nibble_of(row, i) >= 4);
            break;
        case 18:
            // Each pixel becomes a byte of value 0 or 1. Walking down, byte i is written only
            // after every bit it held has been read.
            for (int32_t i = count - 1; i >= 0; --i) row[i] = static_cast<uint8_t>(bit_of(row, i));
            break;
        case 48:
            for (int32_t i = count - 1; i >= 0; --i) row[i] = static_cast<uint8_t>(nibble_of(row, i));
            break;
        case 14:
            // Two pixels make one byte: both bits are taken before the byte is written.
            for (int32_t p = (count - 1) / 2; p >= 0; --p) {
                int hi = bit_of(row, 2 * p);
                int lo = 2 * p + 1 < count ? bit_of(row, 2 * p + 1) : 0;
                row[p] = static_cast<uint8_t>((hi << 4) | lo);
            }
            break;
        default: break;
    }
}

void packed_pixel_copy(uint8_t* dst, int32_t dst_pos, const uint8_t* src, int32_t src_pos, int16_t bits) {
    // Negative positions are ignored, and depths other than 1 and 4 copy nothing.
    if (dst_pos < 0 || src_pos < 0) return;
    if (bits == 1) {
        if (dst_pos % 8 == 0) dst[dst_pos / 8] = 0;
        set_bit(dst, dst_pos, bit_of(src, src_pos));
    } else if (bits == 4) {
        uint8_t nib;
        // 4-bit positions must fall at bit 0 or bit 4 of a byte. Any other source position copies
        // nothing, and any other destination position drops the nibble.
        if (src_pos % 8 == 0)
            nib = src[src_pos / 8] >> 4;
        else if (src_pos % 8 == 4)
            nib = src[src_pos / 8] & 15;
        else
            return;
        if (dst_pos % 8 == 0)
            dst[dst_pos / 8] = static_cast<uint8_t>(nib << 4);
        else if (dst_pos % 8 == 4)
            dst[dst_pos / 8] |= nib;
    }
}

void pal_entry_get(const uint8_t* palette, int16_t i, uint8_t out[3], int16_t order) {
    // Only i's low byte is used, so 256 reads entry 0 and -1 reads entry 255.
    const uint8_t* e = palette + 3 * int32_t(uint8_t(i));
    if (order == 0) {
        out[0] = e[2];
        out[1] = e[1];
        out[2] = e[0];
    } else {
        out[0] = e[0];
        out[1] = e[1];
        out[2] = e[2];
    }
}

int16_t rgb_to_hsv(uint8_t r, uint8_t g, uint8_t b, int16_t* hue, int16_t* saturation, int16_t* value) {
    // Each channel is scaled to 0..1000 with truncation. Example: 128 becomes 501.
    int32_t R = r * 1000 / 255, G = g * 1000 / 255, B = b * 1000 / 255;
    int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
    // Black gets saturation 0. Any grey also gets saturation 0 and so keeps hue 0.
    int32_t s = mx ? (mx - mn) * 1000 / mx : 0;
    int32_t h = 0;
    if (s != 0) {
        int32_t d = mx - mn;
        // rc, gc and bc give how far each channel sits below the maximum, in thousandths of the
        // range, and h is first counted in thousandths of a 60-degree sector. G is tested first
        // when channels tie for the maximum. Example: (255, 128, 0) has R largest, gc = 499 and h
        // = 501, which scales to 30 degrees.
        int32_t rc = (mx - R) * 1000 / d, gc = (mx - G) * 1000 / d, bc = (mx - B) * 1000 / d;
        if (G == mx)
            h = B == mn ? 1000 + rc : 3000 - bc;
        else if (R == mx)
            h = G == mn ? 5000 + bc : 1000 - gc;
        else
            h = R == mn ? 3000 + gc : 5000 - rc;
        h = h * 60 / 1000;
    }
    *hue = static_cast<int16_t>(h);
    *saturation = static_cast<int16_t>(s);
    *value = static_cast<int16_t>(mx);
    return 1;
}

int16_t hsv_to_rgb(uint8_t* r, uint8_t* g, uint8_t* b, int16_t hue, int16_t saturation, int16_t value) {
    // Example: a hue of -30 gives -30 + 360 = 330.
    int32_t h = ((int32_t(hue) % 360) + 360) % 360;
    int32_t s = std::clamp<int32_t>(saturation, 0, 1000);
    int32_t v = std::clamp<int32_t>(value, 0, 1000);
    int32_t sector = h / 60;
    // f is the position inside the 60-degree sector, in thousandths. p, q and t are the lowest,
    // the falling and the rising channel. Example: hue 30 with saturation and value 1000 gives f =
    // 500, p = 0 and t = 500, which comes out as (255, 127, 0).
    int32_t f = (h % 60) * 1000 / 60;
    int32_t p = v * (1000 - s) / 1000;
    int32_t q = v * (1000 - s * f / 1000) / 1000;
    int32_t t = v * (1000 - s * (1000 - f) / 1000) / 1000;
    int32_t c[3];
    switch (sector) {
        case 0: c[0] = v, c[1] = t, c[2] = p; break;
        case 1: c[0] = q, c[1] = v, c[2] = p; break;
        case 2: c[0] = p, c[1] = v, c[2] = t; break;
        case 3: c[0] = p, c[1] = q, c[2] = v; break;
        case 4: c[0] = t, c[1] = p, c[2] = v; break;
        // h is below 360, so this case is sector 5 only.
        default: c[0] = v, c[1] = p, c[2] = q; break;
    }
    *r = static_cast<uint8_t>(c[0] * 255 / 1000);
    *g = static_cast<uint8_t>(c[1] * 255 / 1000);
    *b = static_cast<uint8_t>(c[2] * 255 / 1000);
    return 1;
}
