// TGA files whose origin is on the right (bit 4 of the image descriptor) store each row from
// its rightmost pixel. Every road that takes TGA pixels (the readers, their stream, the
// compressor's file source) turns such rows round, so that rows leave it left to right.
#pragma once
#include <cstdint>

// The descriptor bit that puts the first pixel of a row at the right edge.
constexpr uint8_t TGA_RIGHT_ORIGIN = 0x10;

// Reverses the order of the first `width` pixels (`bytes_per_pixel` bytes each) of each of
// `rows` rows that stand `stride` bytes apart.
void tga_mirror_rows(uint8_t* rows, uint32_t count, uint32_t width, uint32_t bytes_per_pixel, uint32_t stride);
