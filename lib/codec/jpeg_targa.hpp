// The decoder's direct output to the TARGA board: every MCU row of a picture is converted
// straight into the board's memory through its 32 KB window, a bank selected for each line.
// Lines count upward from the board's bottom line; the picture's first coded row is its top
// row (top-down files) or its bottom row. A picture larger than the screen can be shrunk on the
// fly with keep masks: of each MCU only the columns and rows that the resize rule keeps are
// written, packed.
//
// The switches are set by the board's compressed-file viewer before it decodes, and the viewer
// hands the decoder jpeg_targa_mcu_row as its MCU-row routine; every other decode uses the
// plain one and never comes here.
#pragma once
#include <cstdint>

#include "lib/codec/jpeg_decoder.hpp"

// Copies per pixel of one MCU (0 dropped, 1 kept), 16 wide and up to 16 rows (16-row MCUs, or
// 8 coded rows doubled for half-height pictures).
struct KeepMask {
    uint8_t copies[16][16];
};

// The resize rule's marks of the fit: 256 entries of 0 or 1 per axis.
extern uint8_t MCU_KEEP_X[256];
extern uint8_t MCU_KEEP_Y[256];

struct JpegTargaOutput {
    // switches
    uint16_t half_height = 0;  // every coded row stands for two board rows
    uint16_t top_down = 0;     // the first coded row is the picture's top row
    uint16_t fit_mode = 1;     // 1 none, 2 shrink to the screen with keep masks
    uint16_t screen_width = 512;
    uint16_t screen_height = 480;
    int16_t x = 0;                 // board column of the picture's left edge
    int16_t y = 0;                 // board line of its bottom row
    uint32_t out_height = 0;       // rows of the picture (twice the coded rows with half height)
    uint16_t bytes_per_pixel = 2;  // 2 (5-5-5) or 4 (blue, green, red, a byte not written)
    uint16_t shift = 1;            // the board's bits a pixel in memory / 16
    uint16_t io_base = 0x220;
    uint16_t window_segment = 0xA000;
    // the fit, from fit_scale_setup
    uint16_t copies_x = 1;
    uint16_t copies_y = 1;
    uint32_t fit_width = 0;
    uint32_t fit_height = 0;
    // counters
    uint32_t rows_done = 0;    // output rows walked (8 or 16 an MCU row)
    uint32_t rows_placed = 0;  // board rows given a line (kept rows only when fitting)
    uint32_t source_x = 0;     // source column of the current MCU
};
extern JpegTargaOutput jpeg_targa;
// Fitting converts only the pixels the fit keeps (true, the default); false converts every
// pixel of each MCU that shows and then picks the kept ones, the plain road the tests compare
// the fast one with. The board gets the same bytes either way.
extern bool jpeg_targa_kept_only;

// The keep tables and copies for shrinking a source of sw x sh to tw x th by the resize rule.
// 1, or ERR_SIZE for a source size of 0.
[[nodiscard]] int16_t fit_scale_setup(uint32_t source_width, uint32_t source_height, uint32_t target_width,
                                      uint32_t target_height);
// The mask of a block of w x h pixels whose first pixel is source column x0 and row index y0
// (both taken modulo 256). Returns 1.
int16_t fit_block_mask(KeepMask* mask, uint16_t w, uint16_t h, uint32_t x0, uint32_t y0);
// The window offset and bank of board column x (0..511) of a line (0..511).
void jpeg_targa_address(uint16_t* offset, uint16_t* bank, uint16_t x, uint16_t line);
// Selects a bank at the board's bank port (the driver's shadow is not updated).
void jpeg_targa_page(uint16_t bank);
// The board's MCU row (a McuRowFn, which the viewer installs in jpeg_dec.mcu_row once the
// decode has started): the rows are not used, the pixels go to the board's memory. 0 or an
// entropy decoder's status.
[[nodiscard]] int16_t jpeg_targa_mcu_row(uint8_t* const* rows, const BandRect& rect, uint16_t mcus);
