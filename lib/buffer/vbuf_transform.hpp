// Whole-image operations that work row by row through vbuf_read_row and vbuf_write_row,
// whatever the storage: flip, mirror, brightness, copying rows, the display position.
#pragma once
#include <cstdint>

#include "lib/buffer/vbuf.hpp"

// Exchanges row r with row height - 1 - r. 1, ERR_NO_MEMORY without row buffers, or the
// code of a row that could not be read (ERR_READ) or written (ERR_WRITE).
[[nodiscard]] int16_t vbuf_flip(VBuf* v);
// Reverses the order of the pixels of every row (the padding after them stays where it is).
[[nodiscard]] int16_t vbuf_mirror(VBuf* v);
// Raises (lowers, for a negative amount) the luminance of every pixel by amount / 4; images
// of 8 bits or fewer change their palette instead.
[[nodiscard]] int16_t vbuf_brightness(VBuf* v, int16_t amount);
// The per-pixel work of vbuf_brightness on count pixels of 16, 24 or 32 bits. 24 and 32-bit
// pixels are R, G, B for byte order 0 and B, G, R for 1; in a 16-bit word bits 10-14 are red
// for byte order 1 and blue for byte order 0, as the row source reads them. Returns 1.
[[nodiscard]] int16_t pixels_brightness(uint8_t* pixels, int16_t step, int16_t count, int16_t bits, int16_t byte_order);
// Copies the rows of src into the same rows of dst, each as long as the shorter of the two
// row lengths, as many as both images have.
[[nodiscard]] int16_t vbuf_copy_rows(VBuf* dst, VBuf* src);
void vbuf_set_position(VBuf* v, int16_t x, int16_t y);
