// The BMP writers: uncompressed files with a Windows (40-byte) or an OS/2 (12-byte) header.
// bmp_write stores a whole image of 4, 8 or 24 bits; bmp_wopen, bmp_wrows and bmp_wclose
// write a 24-bit file row by row. The streaming state is library-wide: one streamed BMP at
// a time.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"

enum BmpStyle : int16_t {
    BMP_STYLE_WINDOWS = 1,
    BMP_STYLE_OS2 = 2,  // any value other than 1 gives the OS/2 header
};

// Writes the image with 4, 8 or 24 bits per pixel, the bottom row first, rows padded with zero
// bytes to a multiple of 4. Returns 1, ERR_BITS (other bits, or a 2-bit or empty image; nothing
// is created), ERR_CREATE, ERR_WRITE, ERR_NO_MEMORY, or the reduction's or a row read's failure
// code. The image is read through the caller's record.
[[nodiscard]] int16_t bmp_write(const std::string& path, VBuf* v, int16_t bits, int16_t style);

// Creates a 24-bit file for width x height pixels and writes its headers. Returns the file
// handle, positioned at the pixel data, or ERR_CREATE, ERR_NO_MEMORY, ERR_WRITE (the file is
// then closed).
[[nodiscard]] int16_t bmp_wopen(const std::string& path, int16_t width, int16_t height, int16_t style);
// Writes n rows of 3 x width bytes (B, G, R) that follow each other in `rows`, each padded to
// the file's row size, in the order given. Returns 1 or ERR_WRITE.
[[nodiscard]] int16_t bmp_wrows(int16_t file, const uint8_t* rows, int16_t n);
// Frees the row buffer and closes the file: 0, or ERR_WRITE when the close fails.
[[nodiscard]] int16_t bmp_wclose(int16_t file);
// The padded row size of the streamed file.
uint32_t bmp_stream_row_size();

// Creates an 8-bit file for width x height pixels and writes its headers and the palette's
// 256 entries (768 bytes R, G, B): the file bmp_write makes of such an image, up to its
// pixels. Returns the handle, positioned at the pixels (rows of bmp_row_size8 bytes, bottom
// row first, padded with zero bytes), or ERR_CREATE, ERR_WRITE (the file is then closed).
[[nodiscard]] int16_t bmp_wopen8(const std::string& path, int16_t width, int16_t height, int16_t style,
                                 const uint8_t* palette);
// The stored size of an 8-bit row: width rounded up to a multiple of 4.
uint32_t bmp_row_size8(int16_t width);
