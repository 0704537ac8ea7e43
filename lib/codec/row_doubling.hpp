// Row halving and doubling for the own format's half-height mode: the compressor codes every
// other row, the decoder makes two output rows of each coded row by averaging neighbours.
// Rows lie back to back (row k at k x row bytes). Pixels of 2 bytes are little-endian 5-5-5
// words: blue bits 0-4, green 5-9, red 10-14, bit 15 zero.
#pragma once
#include <cstdint>

// n coded rows of src become 2n rows in dst: coded row k goes to row 2k, row 2k + 1 is the
// average of rows 2k and 2k + 2, and the last output row repeats the last coded row. Averages
// are rounded down, per 5-bit channel for 2-byte pixels, per byte otherwise. n <= 0: nothing.
void rows_interp2(uint8_t* dst, const uint8_t* src, int32_t n, uint32_t row_bytes, uint16_t bytes_per_pixel);
// dst = the average of rows a and b (dst may be a or b).
void rows_average(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t row_bytes, uint16_t bytes_per_pixel);
// Copies n bytes (nothing when n <= 0).
void row_copy(uint8_t* dst, const uint8_t* src, int32_t n);
// In place: rows 0, 2, 4, ... of n rows moved together at the start; an odd last row is dropped.
void rows_halve(uint8_t* buffer, uint32_t row_bytes, int32_t n);
// Rows 0, 2, 4, ... of the n rows of src to consecutive rows of dst.
void rows_halve_copy(const uint8_t* src, uint8_t* dst, uint32_t row_bytes, int32_t n);
// The compressor's per-band hook: does nothing.
void band_hook();
