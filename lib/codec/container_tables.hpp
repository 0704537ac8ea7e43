// What the containers that carry their own tables hand to the decoder: the coding tables that
// the JFIF parser and the JPEG-in-TIFF reader read into fixed slots, and the tile tables of the
// current image, which the JPEG-in-TIFF reader (or the encoder, for the file it writes) fills.
// They live apart from the decoder so that the readers, which the decoder's start calls, need
// nothing of the decoder itself.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// Table storage of the containers that carry their tables: four quantisation slots and four
// DC and AC slots (the JFIF parser fills DC and AC slots 0 and 1), each marked when its table
// was defined by the stream. Cleared at every start.
struct CodecTableStore {
    uint8_t quant[4][QUANT_TABLE_BYTES];
    uint8_t dc[4][DC_TABLE_BYTES];
    uint8_t ac[4][AC_TABLE_BYTES];
    uint8_t quant_defined[4];
    uint8_t dc_defined[4];
    uint8_t ac_defined[4];
};
extern CodecTableStore codec_tables;

// The two tile tables of the current image (u32 byte counts and offsets), allocated by the
// JPEG-in-TIFF reader or the encoder.
struct TileArrays {
    uint32_t* byte_counts = nullptr;
    uint32_t* offsets = nullptr;
    uint16_t count = 0;
};
extern TileArrays codec_tiles;
// Both tables of count entries, zeroed (the previous ones are released first); count 0 gives
// none. 0, or ERR_NO_MEMORY.
int16_t jpeg_alloc_tile_arrays(uint16_t count);
void jpeg_free_tile_arrays();
