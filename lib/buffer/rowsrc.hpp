// The compressor's row source: one library-wide image, filled by a format's conversion loader,
// read as rows of 3-byte B, G, R pixels whatever its depth.
//
// rowsrc_row is the next row to deliver; negative means nothing is left. Rows are delivered
// walking up through the buffer for orientations 0 and 1 and down for 2 and 3, so a loader
// that starts at row 0 (orientation 0, 1) or at the last row (2, 3) gets the picture bottom
// row first.
#pragma once
#include <cstdint>

#include "lib/buffer/vbuf.hpp"

extern VBuf RowSource;
extern int16_t rowsrc_row;

// Delivers up to n rows of 3 x width bytes, one after another, into dst, and returns how many
// rows were read in full: 0 at once when nothing is left, when a row buffer cannot be had or
// the depth is not 1, 4, 8, 16, 24 or 32. A row that cannot be read (past the image's end, a
// storage failure, a truncated source) is not counted, and whatever of it was not read is
// delivered as zeros.
uint16_t rowsrc_read(uint8_t* dst, uint16_t n);
// The 256-colour palette of the source: an image of 8 bits or fewer gives its own palette;
// a deeper one gets a palette built from all its rows, and the entries after the colours
// built are zero. 1, ERR_NO_MEMORY without a histogram or row buffer, ERR_READ when a row
// cannot be read.
[[nodiscard]] int16_t build_palette_256(uint8_t* palette);
// Releases the image; rowsrc_row becomes 0. Returns 0.
int16_t rowsrc_close();
// Takes the source record over (vbuf_copy: the caller must not free it afterwards), reports
// its size and grey mark, and starts at the row that makes the whole picture come out
// bottom row first for order 2 and top row first for any other order. Returns 1.
[[nodiscard]] int16_t rowsrc_open(VBuf* src, int16_t* width, int16_t* height, int16_t ignored, int16_t order,
                                  uint8_t* grey);
// Turns length / 3 palette indices (1, 4 or 8 bits) into B, G, R pixels.
void rowsrc_expand(const uint8_t* src, uint8_t* dst, const uint8_t* palette, int32_t length, int16_t bits);
