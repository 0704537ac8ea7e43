// JPEG data in a little-endian TIFF file: Compression 6, the entropy-coded data stored tile by
// tile, the tables in TIFF value blocks. Reader and writer work from one fixed template of
// directory entries, JTIF_TAGS, in this order (the writer writes them so, the reader expects
// them so).
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// A directory entry of the template: tag, type (3 SHORT, 4 LONG, 5 RATIONAL), count, value;
// JTIF_FROM_IMAGE in count or value means the value comes from the image.
struct JtifTag {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};
constexpr uint32_t JTIF_FROM_IMAGE = 0xFFFFFFFFu;
// 21 entries, the end mark, then the three entries written only for YCbCr images.
constexpr uint16_t JTIF_TEMPLATE_ENTRIES = 21;
extern const JtifTag JTIF_TAGS[25];

// A deferred value block: file offset, kind (the tag, or 100, 101, 102 for a component's
// quantisation, DC and AC table), component.
struct JtifRecord {
    uint32_t offset;
    uint16_t kind;
    uint16_t component;
};
constexpr uint16_t JTIF_MAX_RECORDS = 25;

// Reads the header into params (the decoder's working copy, whose table pointers address the
// decoder's table storage) and allocates the tile tables. 0 or a status.
[[nodiscard]] int16_t jtif_read_header(CodecParams* params);

// Sorts count records of size bytes in place into ascending order of compare.
void sort_records(void* base, uint16_t count, uint16_t size, int (*compare)(const void*, const void*));
// By the records' first u32 (the file offset): 1, -1 or 0.
int jtif_record_compare(const void* a, const void* b);
