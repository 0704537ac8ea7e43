// Handing the image to the coprocessor board slice by slice and collecting its coded words into
// the encoder's output buffer.
#pragma once
#include <cstdint>

// Opens the board's output for a tile: register 17 = 1, a buffer from the output writer, the
// tile's slice count. 0 or the writer's status.
[[nodiscard]] int16_t board_output_start();
// One slice of at most slice_width pixels and slice_height rows (row pointers at the slice's
// first pixel); the slice is filled to its full size by repeating the last pixel and the last
// row. The last slice of a tile drains the board to its end mark and commits the output.
// 0, the writer's status, ERR_MODE when the board stops answering, ERR_BAND for an empty or
// oversized slice.
[[nodiscard]] int16_t board_transfer_band(uint16_t pixels, uint16_t rows, uint8_t* const* row_ptrs);

// Rows go to the pixel port as blocks the bus hands to the board at once (true, the default)
// or write by write; the port sees the same writes either way.
extern bool board_block_transfer;
