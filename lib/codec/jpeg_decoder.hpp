// The decoder's start, bands and tiles. jpeg_start_decompress turns a CodecParams into a
// running decoder (container parsing, layout and sampling checks, band sizing, derived
// tables); jpeg_decode_band then hands the picture out band by band, walking the image tile by
// tile and MCU row by MCU row; jpeg_finish and jpeg_cleanup end a decode. One decode (or
// encode) runs at a time.
//
// The window set-up and the tile walk are kept in a BandWalker of their own so that the
// encoder can size and walk its bands by the same rules.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// An inclusive rectangle of image coordinates; x0 1 with x1 0 means nothing.
struct BandRect {
    uint16_t x0 = 1;
    uint16_t y0 = 0;
    uint16_t x1 = 0;
    uint16_t y1 = 0;
};
inline bool band_rect_empty(const BandRect& r) { return r.x1 < r.x0 || r.y1 < r.y0; }

// Rectangles of the walk; they may run past the image (padded sizes) beyond 16 bits.
struct WalkRect {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Band shapes: 0 part of an MCU row's width, 1 a tile's width and several MCU rows, 2 several
// tiles across and a tile high, 3 the padded width.
struct BandWalker {
    // inputs
    uint16_t mcu_width = 0;
    uint16_t mcu_height = 0;
    uint16_t pixel_bits = 0;
    uint32_t widest_band = 0;  // widest slice in pixels
    // results
    uint32_t tile_width = 0;  // padded tile size
    uint32_t tile_height = 0;
    uint32_t padded_width = 0;
    uint32_t padded_height = 0;
    uint16_t shape = 0;
    uint32_t slice_width = 0;
    uint32_t step_width = 0;
    uint32_t band_width = 0;  // the walker's band size
    uint32_t band_height = 0;
    uint32_t image_width = 0;
    uint32_t image_height = 0;
    WalkRect step;
    WalkRect band;
};

// Sizes tiles, bands and slices for the record's size, tiles, band size or memory budget
// (the record's tile size, band size and budget are updated as the rules say). 0, ERR_SIZE,
// ERR_TILE or ERR_BAND.
[[nodiscard]] int16_t jpeg_setup_window(CodecParams* params, BandWalker* walk);
// Moves the step on: 0 in the same tile, 1 into a new tile, 2 past the end of the image.
uint16_t jpeg_next_tile(BandWalker* walk);
// The next band rectangle after a band's steps are done.
void jpeg_band_window(BandWalker* walk);

// Kinds of MCU the decoder converts.
enum McuKind : uint16_t {
    MCU_GREY = 0,  // one component, one 8 x 8 block
    MCU_H1 = 1,    // Y, Cb, Cr 1 x 1: 8 x 8
    MCU_H2 = 2,    // Y 2 x 1: 16 x 8
    MCU_H2V2 = 3,  // Y 2 x 2: 16 x 16
};

// Busy state of the codec: 0 idle, 1 encoding, 2 decoding.
enum : uint16_t { CODEC_IDLE = 0, CODEC_ENCODING = 1, CODEC_DECODING = 2 };
extern uint16_t codec_busy;

// Decodes one MCU row of a slice into its destination: rows[0] is the row of rect.y0, each
// pointing at the pixel of column rect.x0; rect is the visible part relative to the slice and
// the MCU row (empty: the MCU row is only entropy-decoded). 0 or an entropy decoder's status.
using McuRowFn = int16_t (*)(uint8_t* const* rows, const BandRect& rect, uint16_t mcus);

struct JpegDecoder {
    CodecParams work;  // the private copy of the caller's record
    CodecSetup setup;
    BandWalker walk;
    uint16_t bytes_per_pixel = 0;
    uint16_t layout_components = 0;
    uint16_t pixel_layout_row = 0;
    uint16_t sampling_row = 0;
    uint16_t mcu_row_bytes = 0;
    uint16_t blocks_per_component[4] = {};
    uint16_t components = 0;  // components decoded per MCU: 1 or 3
    uint16_t mcu_kind = MCU_H2;
    // The MCU-row routine the bands are decoded with: jpeg_start_decompress installs the plain
    // one (jpeg_decode_mcu_row, rows in memory); the board's viewer puts its own in place.
    McuRowFn mcu_row = nullptr;
    // tile cursors: tiles left, next entry of the byte-count and offset tables, run bytes
    uint32_t tiles_left = 0;
    uint16_t tile_index = 0;
    uint32_t tile_run_bytes = 0;
    uint16_t restart_countdown = 0;
    uint32_t slices_left = 0;
    uint32_t mcu_rows_done = 0;
    int16_t blocks[6][64] = {};
    uint8_t scratch[16][16 * 4] = {};
};
extern JpegDecoder jpeg_dec;

// Starts a decode from the caller's record; on success the record holds the working copy.
[[nodiscard]] int16_t jpeg_start_decompress(CodecParams* params);
// After a successful start, before the first band: a grey picture decoded to 3 equal bytes a
// pixel is given one byte a pixel instead (the level alone), in rows of band width bytes. The
// band's size, chosen for 3 bytes a pixel, stays as it is. False, and nothing changed, for any
// other picture or layout.
bool jpeg_grey_rows_narrow();
// Decodes the next band that meets the window. rows: one pointer per output row of the band's
// part of the window (row 0 = rect->y0), each at the pixel of column rect->x0. rect: the band's
// part of the window, empty when the image is done. 0 or a status.
[[nodiscard]] int16_t jpeg_decode_band(uint8_t* const* rows, BandRect* rect);
// 0 when a decode or encode was running (the codec becomes idle), ERR_NOT_BUSY when idle.
[[nodiscard]] int16_t jpeg_finish();
// Frees the tile tables and the derived tables (and what the hook frees); returns 0.
int16_t jpeg_cleanup();
// A clean-up of the encoder side (the coprocessor's table cache), called by jpeg_cleanup.
extern void (*codec_cleanup_hook)();

// Internal steps, open for tests and for the encoder.
[[nodiscard]] int16_t jpeg_select_layout(uint16_t kind, const PixelLayout& layout, uint16_t config,
                                         const uint16_t* h_samp, const uint16_t* v_samp, uint16_t* combination_out);
[[nodiscard]] int16_t jpeg_setup_tables(const CodecSetup& setup);
[[nodiscard]] int16_t jpeg_reset_scan();
uint32_t jpeg_merge_tile_run();
