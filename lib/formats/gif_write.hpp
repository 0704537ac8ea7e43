// The GIF writer: one image with a 256-entry global colour table, no local table, no
// interlace, no extension blocks; GIF87a.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"

// Writes the image with 8 bits per pixel (an image of more than 8 bits is reduced to 256
// colours first; one of 1 or 4 bits is widened). Returns 1, ERR_BITS (bits other than 8, or
// a 2-bit or empty image; nothing is created), ERR_CREATE, ERR_WRITE, ERR_NO_MEMORY, or the
// reduction's or a row read's failure code. The image is read through the caller's record.
[[nodiscard]] int16_t gif_write(const std::string& path, VBuf* v, int16_t bits);
