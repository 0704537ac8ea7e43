// Run-length decoding of TGA pixel data (image types 9, 10, 11): packets of 1..128 pixels,
// a run (one value repeated) or raw pixels, that run on across rows. The state is
// library-wide: one run-length read at a time. The compressor's TGA file source uses it too.
#pragma once
#include <cstdint>

// Starts decoding the pixels of `file` from its current position, `bytes_per_pixel` (1..4)
// bytes a pixel. 0, or ERR_NO_MEMORY when no input buffer of at least 128 bytes can be had
// (the buffer tried is 8192 bytes, halving down to 64).
[[nodiscard]] int16_t tga_rle_open(int16_t file, int16_t bytes_per_pixel);
// Decodes `pixels` pixels into dst (pixels x bytes per pixel bytes). Returns the pixels
// produced: fewer when the data ends first (or nothing was opened), the rest of dst then 0.
uint32_t tga_rle_read_row(uint8_t* dst, uint32_t pixels);
// Releases the input buffer; a second close does nothing.
void tga_rle_close();
