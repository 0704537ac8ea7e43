// Picture rows on the TARGA board: a row of an image buffer converted to the board's pixels
// and put on a board line, and a whole image buffer shown at its position (lines counted up
// from the bottom), at its own size or resized by nearest neighbour.
//
// Spans are clipped to the board's columns 0..511, and lines outside its 512 are skipped, so
// nothing is ever written outside the board's memory or its window.
#pragma once
#include <cstdint>

#include "lib/buffer/vbuf.hpp"

// One copy of pixels first_x..last_x of a converted row onto a board line through the window
// (addressing -1: the record's type). The row holds the pixel of first_x at its start.
void targa_write_span(const uint8_t* row, int16_t first_x, int16_t last_x, int16_t line, int16_t addressing);
// targa_write_span(row, x, x + count - 1, line, -1).
void targa_put_row(const uint8_t* row, int16_t x, int16_t count, int16_t line, int16_t bytes_per_pixel);
// Bytes a row buffer handed to targa_convert_row must hold for `count` pixels of the image:
// the larger of its row bytes and count x the largest of the source's bytes a pixel, 3 and
// the board's bytes a pixel in memory, plus slack.
uint32_t targa_row_buffer_bytes(const VBuf* image, int32_t count);
// Converts count pixels of a row of the image in place to the board's pixels (palette colours
// and 24- and 32-bit pixels as blue, green, red) and puts them on board line screen_y + line
// at column screen_x. The buffer must hold targa_row_buffer_bytes. Returns 1.
int16_t targa_convert_row(VBuf* image, uint8_t* row, int16_t count, int16_t line);
// Shows the whole image at its position, bottom row first, resized to target_width x
// target_height (0: the image's own size). 1, ERR_NO_MEMORY, or ERR_ROW_RANGE when a scaled
// size is 0.
[[nodiscard]] int16_t targa_show_image(VBuf* image, int16_t target_width, int16_t target_height);
