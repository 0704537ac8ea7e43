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

// The same file as gif_write of an 8-bit image, written as the pixels come, the top row
// first: gif_wopen8 creates it and writes everything in front of the image data (the handle,
// or ERR_CREATE, ERR_WRITE, ERR_NO_MEMORY with the file closed); gif_wrows8 encodes count
// rows of width palette indices that follow each other; gif_wclose8 ends the data, writes
// the trailer and closes the file (1, or ERR_WRITE when any part of the file failed to go
// out). One streamed file at a time.
[[nodiscard]] int16_t gif_wopen8(const std::string& path, int16_t width, int16_t height, const uint8_t* palette);
void gif_wrows8(const uint8_t* rows, int32_t width, int32_t count);
[[nodiscard]] int16_t gif_wclose8(int16_t file);
