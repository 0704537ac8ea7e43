// The nearest-colour table and the reduction of deep images to 256 colours.
//
// PalCodeTable is one library-wide table of {ColorCode, palette index} pairs sorted by code,
// built for one palette at a time. A colour maps to the entry whose code is nearest in the
// code order: a bisection finds a place, and of that entry and its two neighbours the one
// whose code differs least from the colour's (exclusive-or of the codes) wins. Colour
// reduction, the screen sink and the compressor share it, one user at a time.
#pragma once
#include <cstdint>

#include "lib/buffer/vbuf.hpp"

struct PalCodeEntry {
    uint16_t code = 0;
    uint16_t index = 0;
};
extern PalCodeEntry PalCodeTable[256];

// Builds the table for the first n (at most 256) colours of an R, G, B palette.
void pal_table_build(const uint8_t* palette, uint16_t n);
// Inserts {code, index} at its sorted place among the `index` entries already there.
void pal_table_insert(uint16_t code, uint16_t index);
// The palette index nearest to the code among the first n entries (0 when n is 0).
uint16_t pal_table_nearest(uint16_t code, uint16_t n);
void pal_table_entry(uint16_t i, uint16_t* code, uint16_t* index);
// Maps the width pixels of a row (16, 24 or 32 bits, read as pal_histogram reads them) to
// palette index bytes. The destination may be the source row itself.
// The nearest entry of each code is searched once per table and count, on its first use; the
// table must therefore change only through pal_table_build and pal_table_insert.
void pal_map_row(const uint8_t* src, int16_t width, int16_t bits, uint8_t* dst, uint16_t n, int16_t byte_order);
// The index pal_map_row gives a grey pixel of each level 0..255 (R = G = B), into levels[256]:
// a grey row is then mapped one table look-up a pixel.
void pal_map_levels(uint8_t* levels, uint16_t n);

// Makes dst an 8-bit image of src with a palette of at most 256 colours. Returns 1 (also at
// once, dst untouched, when src has 8 bits or fewer), vbuf_init's or vbuf_alloc's code,
// ERR_NO_MEMORY without a histogram or row buffer, ERR_READ when a source row cannot be read
// and ERR_WRITE when a row cannot be stored; on failure dst holds no storage. mode and colours
// have no effect.
[[nodiscard]] int16_t reduce_to_256(VBuf* src, VBuf* dst, int16_t mode, int16_t colours);
// The same reduction with the 8-bit image left in v, in the storage that held the pixels
// (conventional memory, EMS or XMS: no second picture is held at any time); a picture on a
// temporary file is reduced into new storage, which then replaces it. 1, or a code as
// reduce_to_256 gives; on failure v's pixels are lost and the caller frees it.
[[nodiscard]] int16_t reduce_in_place(VBuf* v);
extern int16_t reduce_mode;
void reduce_set_mode(int16_t mode);
// Adds weight x error / divisor to each channel of the 24 or 32-bit pixel at byte index i,
// clamped to 0..255 (byte order 0: R, G, B; 1: B, G, R). A divisor of 0 adds nothing.
void pixel_add_error(uint8_t* row, uint16_t i, int16_t err_r, int16_t err_g, int16_t err_b, int16_t weight,
                     int16_t divisor, int16_t byte_order, int16_t bits);
