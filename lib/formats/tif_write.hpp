// The TIFF writers: uncompressed little-endian files with one strip. tif_write stores a
// whole image of 1, 8 or 24 bits; tif_wopen, tif_wrows and tif_wclose write a file row by
// row. The directory has a fixed layout: 11 entries (12 with a ColorMap) at offset 8, the
// values right behind it, then the ColorMap, then the pixels; no RowsPerStrip and no
// StripByteCounts.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"

// Writes the image with 1, 8 or 24 bits per pixel, the top row first; an image of more than
// 8 bits written as 1 or 8 is reduced to 256 colours first. 8-bit files carry the image's
// palette as their ColorMap. Returns 1, ERR_BITS (other bits, or a 2-bit or empty image;
// nothing is created), ERR_CREATE, ERR_SEEK, ERR_WRITE, ERR_NO_MEMORY, or the reduction's or
// a row read's failure code. The image is read through the caller's record.
[[nodiscard]] int16_t tif_write(const std::string& path, VBuf* v, int16_t bits);

// Creates a file for width x height pixels of `bits` (1, 8 or 24) bits and writes its
// directory, with a ColorMap when bits is at most 8 and a palette (768 bytes R, G, B) is
// given. Returns the handle, positioned at the pixel data, or ERR_BITS, ERR_CREATE,
// ERR_SEEK, ERR_WRITE, ERR_NO_MEMORY; on failure the file is closed.
[[nodiscard]] int16_t tif_wopen(const std::string& path, int16_t width, int16_t height, int16_t bits,
                                const uint8_t* palette);
// Writes n rows that follow each other in `rows`. 24-bit rows come as B, G, R and are turned
// into R, G, B in the caller's buffer. Returns 1 or ERR_WRITE.
[[nodiscard]] int16_t tif_wrows(int16_t file, uint8_t* rows, int16_t n, int16_t bits);
// Closes the file: 0, or ERR_WRITE when the close fails.
[[nodiscard]] int16_t tif_wclose(int16_t file);
// The row length of the streamed file, in bytes.
uint32_t tif_stream_row_bytes();

// The pieces of the layout: the 8-byte header, and one 12-byte directory entry (a SHORT
// value stands left-justified in the value field).
[[nodiscard]] int16_t tif_write_header(int16_t file);
[[nodiscard]] int16_t tif_write_entry(int16_t file, uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
