// The decoding of one 8x8 block of coefficients from the bit reader, with the one-lookup fast
// tables of the AC codes.
#pragma once
#include <cstdint>

// One-lookup decoding of an AC table's short codes: for each 10-bit prefix, when a code and
// its extra bits fit in it, (value << 16) | (run + 1) << 8 | bits used; the end of the block
// (run 0, bits used) has run byte 0 and value 1; 0 where the two-level lookup must decide.
constexpr uint16_t HUFF_FAST_BITS = 10;
// The fast table of a decode lookup (built on first use, kept until the derived tables are
// built again or freed); null when there is no room for another.
const uint32_t* huff_fast_table(const uint16_t* ac_lookup);
void huff_fast_forget();

// Decodes one block: 64 coefficients in zig-zag order (DC with its predictor). last_out, when
// given, receives the zig-zag position of the last coefficient stored. ac_fast, when given, is
// the AC lookup's fast table (same results, fewer steps).
[[nodiscard]] int16_t jpeg_decode_block(int16_t* coef, int16_t* predictor, const uint16_t* dc_lookup,
                                        const uint16_t* ac_lookup, uint16_t* last_out = nullptr,
                                        const uint32_t* ac_fast = nullptr);
// The same with the coefficients in natural (row-major) order, for the vector transforms.
[[nodiscard]] int16_t jpeg_decode_block_natural(int16_t* coef, int16_t* predictor, const uint16_t* dc_lookup,
                                                const uint16_t* ac_lookup, uint16_t* last_out, const uint32_t* ac_fast);
