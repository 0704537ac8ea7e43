// The system's own compressed format: the magic "ZOLT", a little-endian header laid out like a
// TGA header (its image-type byte carries three flags), the quality factor, an optional
// 256-colour palette, then a bare baseline entropy-coded scan with no markers, every byte of
// which passes through the format's byte scramble.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

constexpr uint8_t ZOLT_MAGIC[4] = {'Z', 'O', 'L', 'T'};
// Bytes of the header after the magic (the twelve TGA-like fields and the quality factor),
// and of the palette that follows when the map type is 1.
constexpr uint16_t ZOLT_HEADER_FIELD_BYTES = 20;
constexpr uint16_t ZOLT_HEADER_BYTES = 24;
constexpr uint16_t ZOLT_PALETTE_BYTES = 768;

// Bits of the image-type byte.
enum ZoltImageFlags : uint8_t {
    ZH_HALF_HEIGHT = 0x80,  // only every other source row was coded
    ZH_GREY = 0x40,         // one component, grey palette
    ZH_FULL_CHROMA = 0x20,  // no horizontal chroma subsampling
};

// The header as read or written; the defaults are what a reader keeps for fields it never got.
struct ZoltHeader {
    uint8_t id_length = 0;
    uint8_t map_type = 0;  // 1: a 768-byte palette follows
    uint8_t image_type = 2;
    uint16_t map_origin = 0;
    uint16_t map_length = 0;
    uint8_t map_entry_size = 0;
    uint16_t x_origin = 0;
    uint16_t y_origin = 0;
    uint16_t width = 640;
    uint16_t height = 480;  // coded rows (half the source's with ZH_HALF_HEIGHT)
    uint8_t bits = 24;
    uint8_t descriptor = 0;
    uint16_t quality = 0;  // the quality factor Q, 1..255
};

// The byte scramble: its own inverse, so one routine scrambles on writing and unscrambles on
// reading. Stored files depend on its value; it must never change.
constexpr uint8_t ZOLT_SCRAMBLE_KEY = 0x5C;
void zolt_scramble(uint8_t* buffer, uint32_t count);

// The 20 header bytes after the magic, field by field (1, 1, 1, 2, 2, 1, 2, 2, 2, 2, 1, 1
// bytes, then the 2-byte quality factor), little-endian.
void zolt_header_decode(const uint8_t* bytes, ZoltHeader* header);
void zolt_header_encode(const ZoltHeader& header, uint8_t* bytes);

// Reads the header fields that follow the magic from an open file, and the palette when the
// map type is 1 (palette: 768 bytes; *has_palette tells whether one was read). A file that
// ends inside the header or the palette gives ERR_READ.
[[nodiscard]] int16_t zolt_header_read(int16_t handle, ZoltHeader* header, uint8_t* palette, int16_t* has_palette);
// Writes the magic, the header fields and, with map type 1, the palette. 0 or ERR_WRITE.
[[nodiscard]] int16_t zolt_header_write(int16_t handle, const ZoltHeader& header, const uint8_t* palette);

// 1 when the descriptor marks the first stored row as the picture's top row.
[[nodiscard]] int16_t zolt_rows_top_down(const ZoltHeader& header);

// Sets up a codec record for the header's marker-less scan: CODEC_ZOLT, CC_YCBCR, the size,
// the first horizontal sampling factor 1 with ZH_FULL_CHROMA, the standard quantisation tables
// scaled by Q into qtables (luminance for component 0, chrominance for 1 and 2) and the
// standard Huffman tables. Returns 0, or ERR_QFACTOR for a Q outside 1..255.
[[nodiscard]] int16_t zolt_codec_setup(const ZoltHeader& header, CodecParams* params, uint8_t qtables[3][64]);
