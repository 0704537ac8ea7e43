// The header and first image file directory of a TIFF file, little- or big-endian.
#pragma once
#include <cstdint>

#include "lib/buffer/vbuf.hpp"

struct TiffHeader {
    uint8_t order = 0;  // 'I' little-endian, 'M' big-endian
    uint16_t magic = 0;
    uint32_t ifd_offset = 0;
    uint16_t entry_count = 0;
};

struct TiffInfo {
    uint16_t width = 640;
    uint16_t height = 350;
    uint16_t bits = 8;
    uint16_t compression = 1;
    // Strip tables: strip_count entries each, then a 0 that ends the table (strip_offsets is
    // null when the file has no StripOffsets). Released with tif_info_free.
    uint32_t* strip_offsets = nullptr;
    uint32_t* strip_counts = nullptr;
    uint16_t strip_count = 0;
    uint16_t samples = 1;
    uint32_t colormap_offset = 0;
    uint16_t colormap_count = 0;
    uint16_t palette_entries = 0;
    int32_t photometric = -1;  // -1: the file has no tag 262
    uint16_t orientation = ORIENT_TOP_DOWN;
    uint16_t planar = 1;  // PlanarConfiguration (284): 2 is separate planes
};

// Depth of one sample, set to 8 at the start of every directory read.
extern int16_t tif_sample_bits;

// 1, or 0 when the file is not a TIFF or cannot be read.
[[nodiscard]] int16_t tif_read_header(int16_t file, TiffHeader* hdr);
// Reads the directory whose entry count tif_read_header read (the file stands just after it).
// A width or height above 65535 (a LONG value) is kept as 0, which no reader takes.
// 1, or 0 when an entry cannot be read, the depth is not one of 1, 4, 8 (one sample) or 24
// (three samples of 8), or several strips come without their byte counts.
[[nodiscard]] int16_t tif_read_ifd(int16_t file, const TiffHeader* hdr, TiffInfo* info);
void tif_info_free(TiffInfo* info);
uint16_t tif_get16(int16_t file, uint8_t order);
uint32_t tif_get32(int16_t file, uint8_t order);
