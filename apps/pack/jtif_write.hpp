// The JPEG-in-TIFF writer of the encoder: the TIFF header, the directory in the order of
// JTIF_TAGS, the value blocks and tables, and room for the two tile tables, which the trailer
// fills once the tiles are coded.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// Where the writer put the blocks of the current file (kept for the trailer).
struct JtifLayout {
    uint32_t ifd_end = 0;  // E: BitsPerSample block
    uint32_t ref_black_white = 0;
    uint32_t x_resolution = 0;  // R; YResolution at R + 8
    uint32_t qtables = 0;       // Q: offset list, tables after it
    uint32_t dctables = 0;      // D
    uint32_t actables = 0;      // A
    uint32_t tile_offsets = 0;  // T; TileByteCounts at T + 4 x tiles
    uint32_t data = 0;          // the first tile's data
    uint16_t samples = 0;
    uint16_t tile_count = 0;
};
extern JtifLayout jtif_layout;

// Computes the block positions for a record into layout. 0, or ERR_QTABLE / ERR_DCTABLE /
// ERR_ACTABLE for a component without its table.
[[nodiscard]] int16_t jtif_compute_layout(const CodecParams* params, JtifLayout* layout);
// Writes everything before the first tile. 0 or the first failing write's status.
[[nodiscard]] int16_t jtif_write_header(const CodecParams* params);
// Writes the tile offsets and byte counts at their reserved places. 0 or the first failure.
[[nodiscard]] int16_t jtif_write_trailer(const CodecParams* params);
