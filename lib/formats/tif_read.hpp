// The TIFF reader: the first image of a little- or big-endian file, uncompressed or PackBits,
// 1, 4, 8 or 24 bits a pixel, in one or many strips.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"
#include "lib/formats/read_frame.hpp"

// The three variants: see read_frame.hpp. Results: 1, ERR_NULL_PATH, ERR_OPEN, ERR_READ
// (header, directory or ColorMap unreadable; strips that end before the last row),
// ERR_SEEK, ERR_BAD_FORMAT (bad size, planar or photometric values), ERR_TIF_COMPRESSION
// (neither uncompressed nor PackBits), ERR_SOURCE_BITS (stream storage for PackBits data),
// ERR_NO_MEMORY, ERR_NO_TARGET, vbuf_alloc's code.
[[nodiscard]] int16_t tif_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                   int16_t y);
[[nodiscard]] int16_t tif_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                     int16_t y);
[[nodiscard]] int16_t tif_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y);

// A cursor over the strip tables: the next entries to take and the bytes left in the strip
// being read (negative once more was asked than it held).
struct TifStripCursor {
    const uint32_t* offsets = nullptr;
    const uint32_t* counts = nullptr;
    int32_t bytes_left = 0;
};

// Reads n bytes of uncompressed data, taking the next strip when the current one is used up
// (bytes left 0 or less). Returns the bytes read; 0 when the strips have run out.
uint32_t tif_strip_read(int16_t file, TifStripCursor* c, uint32_t n, uint8_t* dst);
// Decodes one PackBits row of n bytes from the file's current position into dst. Returns the
// file bytes consumed; *produced gets the bytes written (fewer than n when the file ended;
// the rest of dst is then 0). Packets reaching past the row are cut, their input consumed.
uint32_t tif_packbits_row(uint8_t* dst, int16_t file, uint32_t n, uint32_t* produced);
// Run-length read across strips (a byte with both top bits set repeats the next byte its
// low 6 bits times). Returns the bytes produced, 0 when the strips run out; dst is cleared
// first.
uint32_t tif_strip_rle_read(uint8_t* dst, int16_t file, uint32_t n, TifStripCursor* c);

struct TifStreamState {
    uint16_t compression = 1;
    uint32_t data_offset = 0;
    uint32_t* offsets = nullptr;  // the strip tables, owned by the stream
    uint32_t* counts = nullptr;
    uint16_t strips = 0;
    uint32_t row_bytes = 0;  // bytes of one stored row: each strip holds whole rows
};
[[nodiscard]] int16_t tif_stream_open(const char* path, void* state);
uint16_t tif_stream_read(uint16_t file, uint32_t offset, void* buf, uint16_t count, void* state);
void tif_stream_close(uint16_t file, void* state);
