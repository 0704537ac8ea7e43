// The PCX writer: one plane of 1, 4 or 8 bits per pixel, run-length encoded, version 5.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"

// Writes the image with 1, 4 or 8 bits per pixel, the top row first; an image of more than 8
// bits is reduced to 256 colours first. Returns 1, ERR_BITS (other bits, or a 2-bit or empty
// image; nothing is created), ERR_CREATE, ERR_WRITE, ERR_NO_MEMORY, or the reduction's or a
// row read's failure code. The image is read through the caller's record.
[[nodiscard]] int16_t pcx_write(const std::string& path, VBuf* v, int16_t bits);

// Encodes n bytes of a row (n + 1 when n is odd: the byte after the row fills the even line)
// as runs of at most 63 bytes. Returns the number of bytes written to dst, which must hold
// 2 x (n + 1) bytes.
int32_t pcx_rle_encode(const uint8_t* src, uint8_t* dst, int32_t n);
// One run: nothing for count 0; C0h + count and the value when the count is above 1 or the
// value is C0h or above; otherwise the value alone. Returns the bytes written.
[[nodiscard]] int16_t pcx_rle_put(uint8_t value, int16_t count, uint8_t* dst);

// The same file as pcx_write of an 8-bit image, written piece by piece, the top row first:
// pcx_wopen8 creates it and writes the header (the handle, or ERR_CREATE, ERR_WRITE with the
// file closed); the caller then writes each row of palette indices, pcx_line_bytes8 (width)
// bytes with zero bytes after the pixels, as pcx_rle_encode codes it; pcx_wclose8 appends the
// palette (768 bytes R, G, B) and closes the file (1 or ERR_WRITE).
[[nodiscard]] int16_t pcx_wopen8(const std::string& path, int16_t width, int16_t height);
[[nodiscard]] int16_t pcx_wclose8(int16_t file, const uint8_t* palette);
int32_t pcx_line_bytes8(int32_t width);
