// Setting the coprocessor board up for one image: probe, mode, fixed registers and tables.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// Finds the board, takes a copy of the setup, checks the layout, sets the compression mode,
// builds and loads the tables. 0, ERR_MODE without a board or with more than two Huffman table
// pairs, ERR_NO_BLOCKS, -1 without memory, or the layout or table check's status.
[[nodiscard]] int16_t board_start_compress(const CodecSetup* setup);
// Command 0, then 80h + 40h (one-word pixels) or + 10h; register 11 = 1.
void board_set_mode();
// The fixed register set for compression, and for the other direction.
void board_setup_regs();
void board_setup_regs_decode();
// Loads the cached quantisation forms and their per-block choice (registers 34, 33, 36, 37).
int16_t board_load_quant(uint16_t direction);
// Loads up to two pairs of code lists (registers 55/54 and 57/56) and the choice register 21.
[[nodiscard]] int16_t board_load_huff(uint16_t direction);
// Register 10 opens the list window; the first 256 elements of each list are set to 0.
void board_clear_huff();
