// Colour output of the decoder: Y, Cb, Cr samples (8.8 fixed point, level-shifted, as the IDCT
// leaves them) become blue, green, red bytes (3 or 4 bytes per pixel) or 5-5-5 words (2 bytes),
// through two 1024-entry tables of chroma terms.
#pragma once
#include <array>
#include <cstdint>

// Terms in units of 1/128, for the chroma value x = i / 4 (i < 512) or (i - 1024) / 4.
struct ChromaTerms {
    int16_t first;
    int16_t second;
};
// {blue term trunc(64 + 226.56x), green term trunc(64 - 43.9936x)}
extern const std::array<ChromaTerms, 1024> YCC_CB_TABLE;
// {green term trunc(-91.4304x), red term trunc(64 + 179.456x)}; where 179.456x is a non-zero
// integer (x = +-31.25, +-62.5, +-93.75, +-125) the red term lies one step nearer zero.
extern const std::array<ChromaTerms, 1024> YCC_CR_TABLE;

// Y' = (Y as unsigned 16 bits >> 1) XOR 4000h = (sample + 128) x 128.
inline int32_t ycc_luma(int16_t y) { return int32_t((uint16_t(y) >> 1) ^ 0x4000); }
// Table index of a chroma sample: its unsigned 16 bits >> 6.
inline uint16_t ycc_index(int16_t c) { return uint16_t(uint16_t(c) >> 6); }
// A channel sum in 1/128 units to a byte: floor(v / 128) limited to 0..255. The sum is formed
// in 32 bits, so out-of-gamut colours clamp instead of wrapping.
inline uint8_t ycc_saturate(int32_t v) {
    int32_t b = v >> 7;
    return static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
}

// One pixel from Y, Cb, Cr: B, G, R bytes (the fourth byte of a 4-byte pixel is not written) or
// a 5-5-5 little-endian word.
void ycc_pixel(int16_t y, int16_t cb, int16_t cr, uint8_t* out, uint16_t bytes_per_pixel);
// A grey pixel: every channel Y' >> 7, no rounding term (one byte a pixel: that level alone).
void grey_pixel(int16_t y, uint8_t* out, uint16_t bytes_per_pixel);

// Converters of one MCU from the decoded block store (blocks of 64 samples, natural order) into
// rows[0 .. MCU height - 1], each pointing at the MCU's first pixel:
// 2:1 MCU, 16 x 8: blocks 0 and 1 luminance (left, right), 2 Cb, 3 Cr; chroma sample j of a
// row serves pixels 2j and 2j + 1.
void jpeg_color_h2(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bytes_per_pixel);
// 1:1 MCU, 8 x 8: blocks 0 Y, 1 Cb, 2 Cr.
void jpeg_color_h1(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bytes_per_pixel);
// 2:2 MCU, 16 x 16: blocks 0..3 luminance (top left, top right, bottom left, bottom right),
// 4 Cb, 5 Cr; a chroma sample serves 2 x 2 pixels.
void jpeg_color_h2v2(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bytes_per_pixel);
// Grey MCU, 8 x 8: block 0; also one byte a pixel (the level alone, see jpeg_grey_rows_narrow).
void jpeg_grey_out(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bytes_per_pixel);
