// The TGA writer: uncompressed files of 8 (colour-mapped), 16, 24 or 32 bits per pixel,
// stored bottom row first.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"

// Writes the image with `bits` bits per pixel; an image of more than 8 bits written as 8 is
// reduced to 256 colours first. Returns 1, ERR_BITS (bits other than 8, 16, 24, 32, or a
// 2-bit or empty image; nothing is created), ERR_CREATE, ERR_WRITE, ERR_NO_MEMORY, or the
// reduction's or a row read's failure code. The image is read through the caller's record.
[[nodiscard]] int16_t tga_write(const std::string& path, VBuf* v, int16_t bits);
// Creates an 8-bit colour-mapped file for width x height pixels and writes its header and the
// palette's 256 entries (768 bytes R, G, B) as its colour map: the file tga_write makes of
// such an image, up to its pixels. Returns the handle, positioned at the pixels (width bytes
// a row, bottom row first), or ERR_CREATE, ERR_WRITE (the file is then closed).
[[nodiscard]] int16_t tga_wopen8(const std::string& path, int16_t width, int16_t height, const uint8_t* palette);
