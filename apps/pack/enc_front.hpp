// The encoder front end: the mirror of the decoder's start and band calls. A caller fills a
// CodecParams with the image size, pixel layout, quality, container mode and write callback,
// starts the encoder once and hands over the rows band by band. The front end checks the
// layout, completes and scales the tables, sizes bands and slices with the decoder's window
// rules, starts the coprocessor board, writes the container's headers and, after the last
// band, its trailer.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"
#include "lib/codec/jpeg_decoder.hpp"

struct JpegEncoder {
    CodecParams work;  // the private copy of the caller's record
    CodecSetup setup;
    BandWalker walk;
    uint16_t pixel_bits = 0;
    uint32_t slice_row_bytes = 0;   // bytes of one slice row: slice width x bytes per pixel
    uint16_t first_step_width = 0;  // the first step and band, clipped to the image
    uint16_t first_step_height = 0;
    uint16_t first_band_width = 0;
    uint16_t first_band_height = 0;
    uint16_t tile_index = 0;     // the tile being coded
    uint8_t scaled[4][64] = {};  // scaled quantisation tables, zig-zag order
};
extern JpegEncoder jpeg_enc;

// 0 or a status: ERR_BUSY, ERR_NO_CALLBACK, the layout and sampling checks' codes, ERR_NO_BLOCKS,
// the window set-up's codes, ERR_TILE for tiles that do not divide the image, ERR_QFACTOR,
// ERR_DC_COUNT, ERR_AC_COUNT, the board's codes, ERR_NO_MEMORY, ERR_BAD_FORMAT for an unknown
// container, or the header writer's status. On success the caller's band_width and
// band_height hold the band size; the first band starts at column 0, row 0.
[[nodiscard]] int16_t jpeg_start_compress(CodecParams* params);
// Codes the band last announced: rows holds one pointer per band row (first row first), each
// at the band's first column. rect receives the next band to supply, or the empty rectangle
// once the image is complete and its trailer written. 0 or a status (ERR_NOT_STARTED when no
// encode runs); a failure leaves the encoder idle.
[[nodiscard]] int16_t jpeg_compress_band(uint8_t* const* rows, BandRect* rect);
