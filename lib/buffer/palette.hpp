// Colour counting and palette building.
//
// A colour's ColorCode is the top five bits of each channel interleaved from bit 14 down:
// R7 G7 B7 R6 G6 B6 ... R3 G3 B3. The histogram counts pixels per code; pal_build cuts the
// code range into intervals of about equal pixel counts, splits wide ones, takes each
// interval's pixel-weighted mean colour and pads the palette with in-between colours.
#pragma once
#include <cstdint>

using ColorCode = uint16_t;
constexpr uint32_t COLOR_CODES = 32768;

// 32768 counters that stop at 65535; a 64 KB block its owner allocates and zeroes.
struct ColorHistogram {
    uint16_t count[COLOR_CODES];
};

// A channel's top five bits spread three places apart (bit k of the five to bit 3k): a code is
// three of these, shifted by 2, 1 and 0, or-ed together.
struct ColorSpreadTable {
    uint16_t bits[256];
    constexpr ColorSpreadTable() : bits{} {
        for (unsigned v = 0; v < 256; ++v) {
            unsigned s = 0;
            for (unsigned k = 0; k < 5; ++k) s |= ((v >> (3 + k)) & 1u) << (3 * k);
            bits[v] = static_cast<uint16_t>(s);
        }
    }
};
inline constexpr ColorSpreadTable kColorSpread;

inline ColorCode rgb_code15(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<ColorCode>((kColorSpread.bits[r] << 2) | (kColorSpread.bits[g] << 1) | kColorSpread.bits[b]);
}
// Each channel is its five code bits in bits 7-3, bits 2-0 zero. Returns 0.
int16_t code15_to_rgb(uint16_t code, uint8_t* r, uint8_t* g, uint8_t* b);
// Counts the width pixels of one row. 16-bit pixels: little-endian words, red in bits 10-14,
// green 5-9, blue 0-4, whatever the byte order. 24 and 32-bit pixels: R, G, B for byte order
// 0, B, G, R for 1 (a fourth byte ignored). Other depths count nothing.
void pal_histogram(const uint8_t* row, int16_t width, int16_t bits, ColorHistogram* hist, int16_t byte_order);
// Writes up to N colours (R, G, B triples; N at most 256, a larger N builds 256) from the
// palette's start and returns their number; entries after them are not written. Mode 0 is the only mode; any other builds nothing.
uint16_t pal_build(uint32_t target, const ColorHistogram* hist, uint16_t bins, uint8_t* palette, uint16_t N,
                   int16_t mode);
// Inserts midpoints between the most different neighbours of the first n entries until there
// are N, or no neighbours differ by 2 or more; returns the new count.
uint16_t pal_pad(uint8_t* palette, uint16_t n, uint16_t N);
