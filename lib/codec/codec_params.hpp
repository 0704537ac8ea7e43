// The codec's parameter record, its template and the constant tables that both directions
// share: zig-zag order, the standard quantisation and Huffman tables of the JPEG standard
// (ITU-T T.81 Annex K), the default table set of each colour configuration, and the small
// table and layout checks.
//
// A caller drives the codec through one CodecParams record that it owns. The decoder reads
// compressed data through `read_fn` and hands back rows; the encoder takes rows and writes
// compressed data through `write_fn`. Every routine here returns 0 for success or a negative
// status (lib/buffer/status.hpp).
#pragma once
#include <cstdint>

#include "lib/buffer/status.hpp"

// Container of the compressed data.
enum CodecMode : uint16_t {
    CODEC_ZOLT = 0,  // a bare entropy-coded scan with no markers: size and tables from the record
    CODEC_JFIF = 1,  // a JFIF stream
    CODEC_JTIF = 2,  // JPEG data in a TIFF file
};

// Colour configuration, also the index of CONFIG_TABLE_SETS.
enum ColorConfig : uint16_t {
    CC_YCBCR = 0,  // three components Y, Cb, Cr
    CC_GREY = 1,   // one component
    CC_RGB = 2,    // no components, no tables
    CC_CMYK = 3,   // no components, no tables
};

// Table kinds of the checks and of the derived-table caches.
enum TableKind : uint16_t {
    TABLE_QUANT = 0,  // 64 bytes
    TABLE_DC = 1,     // 16 code-length counts followed by the symbol values
    TABLE_AC = 2,     // likewise
};

// Largest stored form of each table kind: 64 bytes, 16 counts and 12 values, 16 counts and
// 162 values.
constexpr uint16_t QUANT_TABLE_BYTES = 64;
constexpr uint16_t DC_TABLE_BYTES = 28;
constexpr uint16_t AC_TABLE_BYTES = 178;

// The caller's pixel layout: a channel-count selector and the bits of each channel in memory
// order, each followed by its filler bits.
struct PixelLayout {
    uint16_t kind = 0;  // 0 three channels, 1 one channel, 2 no channels
    uint16_t channel_bits[4] = {8, 8, 8, 0};
    uint16_t pad_bits[4] = {0, 0, 0, 0};
};

// "No position" for the read and write callbacks: read on, or write at the current place.
constexpr uint32_t CODEC_NO_POSITION = 0xFFFFFFFFu;

// Decoder input. `data` receives the start of the delivered bytes (the callback's own buffer);
// `position` is the stream position to seek to first (CODEC_NO_POSITION: read on), counted
// from the first byte the decoder read; `count` is in: bytes wanted (at most 65535), out: bytes
// delivered; `end_flag` is out. Returns 0 or a status that the codec passes on unchanged.
// No bytes (or a null buffer) with the end flag set makes the reader fail with ERR_INPUT.
using CodecReadFn = int16_t (*)(uint8_t** data, uint32_t position, uint16_t* count, uint16_t* end_flag);

// Encoder output. `buffer` is in: the bytes to write; out: the buffer the codec fills next.
// `position`: absolute output position, or CODEC_NO_POSITION for the current one. `count` is
// in: bytes to write (0 only positions and hands out a buffer); out: capacity handed out.
// `flag` is always 0 from the codec. Returns 0 or a status passed on unchanged.
using CodecWriteFn = int16_t (*)(uint8_t** buffer, uint32_t position, uint16_t* count, uint16_t flag);

// Decoder's marker callback, called for the body of every APPn and COM segment: marker code
// (E0h..EFh, FEh), the length value, the bytes of this chunk (0 in a closing call) and the
// address of the chunk pointer. For COM a non-zero result ends the parse with that result.
using CodecMarkerFn = int16_t (*)(uint16_t marker, uint16_t length, uint16_t chunk_bytes, uint8_t** chunk);

// Encoder's marker callback, asked for the bodies of APP0, APP1 and COM: marker code, out the
// segment's length value, out the bytes available at the data pointer, out the data pointer.
// A non-zero result ends the header writing with that result.
using CodecEncMarkerFn = int16_t (*)(uint16_t marker, uint16_t* length, uint16_t* available, const uint8_t** data);

// The record through which a caller drives the codec in either direction. The start calls
// work on a private copy; a successful decoder start copies its working copy back, so that
// the caller sees what the container supplied.
struct CodecParams {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t tile_width = 0xFFFF;  // 0xFFFF, or any value not below the width: untiled
    uint16_t tile_height = 0xFFFF;
    uint16_t restart_interval = 0;  // MCUs between restart markers, 0 none
    uint16_t mode = CODEC_JFIF;     // CodecMode
    uint16_t color_config = CC_YCBCR;
    uint16_t h_samp[4] = {2, 1, 1, 0};
    uint16_t v_samp[4] = {1, 1, 1, 0};
    // Per component. Quantisation tables are 64 bytes: the encoder's base tables in natural
    // order before scaling; decoder and scaled tables in zig-zag order. Huffman tables are
    // 16 code-length counts followed by the symbol values.
    const uint8_t* quant_tables[4] = {};
    const uint8_t* dc_tables[4] = {};
    const uint8_t* ac_tables[4] = {};
    uint32_t* tile_byte_counts = nullptr;  // compressed bytes of each tile
    uint32_t* tile_offsets = nullptr;      // stream offset of each tile's first byte
    uint16_t tile_count = 0;
    uint16_t density_unit = 0;  // 0 none (aspect ratio), 1 per inch, 2 per centimetre
    double x_density = 0.0;
    double y_density = 0.0;
    CodecReadFn read_fn = nullptr;
    CodecMarkerFn marker_fn = nullptr;
    uint16_t band_width = 0;  // 0: chosen from memory_budget
    uint16_t band_height = 0;
    uint32_t memory_budget = 0;  // bytes the caller can spend on one band of rows
    PixelLayout layout;
    uint16_t quality = 25;  // encoder's quality factor, 1..255
    CodecWriteFn write_fn = nullptr;
    CodecEncMarkerFn enc_marker_fn = nullptr;
    uint16_t window_x0 = 0;
    uint16_t window_y0 = 0;
    uint16_t window_x1 = 0xFFFF;  // clamped to width - 1
    uint16_t window_y1 = 0xFFFF;  // clamped to height - 1
};

// What the start calls hand to the decoder's table builders and to the coprocessor driver.
struct CodecSetup {
    uint16_t mcus_per_slice = 0;   // slice width / MCU width
    uint32_t slices_per_tile = 0;  // padded tile rows of MCUs x slices across a padded tile
    uint16_t restart_interval = 0;
    uint16_t layout_kind = 0;
    const uint16_t* channel_bits = nullptr;  // the working copy's layout
    const uint16_t* pad_bits = nullptr;
    uint16_t color_config = 0;
    const uint16_t* h_samp = nullptr;  // the working copy's sampling factors
    const uint16_t* v_samp = nullptr;
    // Per component, the first table equal to it; null beyond the configuration's count.
    const uint8_t* quant_tables[4] = {};
    const uint8_t* dc_tables[4] = {};
    const uint8_t* ac_tables[4] = {};
};

// The default tables of one colour configuration.
struct ConfigTableSet {
    uint16_t components;
    const uint8_t* quant[4];  // base tables, natural order
    const uint8_t* dc[4];
    const uint8_t* ac[4];
};

// Natural (row-major) index of each zig-zag position.
extern const uint8_t ZIGZAG_ORDER[64];
// The standard tables: luminance and chrominance quantisation (natural order), DC (16 counts
// and 12 values) and AC (16 counts and 162 values) Huffman tables.
extern const uint8_t STD_LUMA_QUANT[64];
extern const uint8_t STD_CHROMA_QUANT[64];
extern const uint8_t STD_LUMA_DC[DC_TABLE_BYTES];
extern const uint8_t STD_CHROMA_DC[DC_TABLE_BYTES];
extern const uint8_t STD_LUMA_AC[AC_TABLE_BYTES];
extern const uint8_t STD_CHROMA_AC[AC_TABLE_BYTES];
// Indexed by ColorConfig.
extern const ConfigTableSet CONFIG_TABLE_SETS[4];
// The template that jpeg_params_init stores.
extern const CodecParams CODEC_PARAMS_TEMPLATE;

// Copies the template into the record. Returns 0.
int16_t jpeg_params_init(CodecParams* params);

// The default table set of a configuration: the addresses of its four quantisation, DC and AC
// pointers. ERR_CONFIG for a configuration outside 0..3.
[[nodiscard]] int16_t jpeg_config_tables(uint16_t config, const uint8_t* const** quant_out,
                                         const uint8_t* const** dc_out, const uint8_t* const** ac_out);

// 64 bytes into out, zig-zag order: min(255, quality x base[natural] / 50), at least 2. The
// base is in natural order. ERR_QFACTOR (nothing written) for a quality outside 1..255.
[[nodiscard]] int16_t jpeg_scale_qtable(const uint8_t* base, uint16_t quality, uint8_t* out);

// The table check as the encoder and the coprocessor use it: quantisation tables must have 64
// non-zero bytes (ERR_QTABLE); a DC table's length (16 + the sum of its counts) must lie in
// 18..28 (ERR_DCTABLE), an AC table's in 29..178 (ERR_ACTABLE). The length goes to length_out.
// A missing table fails like a bad one; another kind gives ERR_TABLE_KIND.
[[nodiscard]] int16_t jpeg_check_table(uint16_t kind, const uint8_t* table, uint16_t* length_out);

// The check for tables read from compressed files: quantisation as above; Huffman tables
// must hold 1..12 (DC) or 1..162 (AC) symbols, their counts must make a valid prefix code
// (no code of length L reaches 2^L), and DC symbols (difference sizes) must not exceed 15.
// Small tables of optimised files pass, tables that would make the decoder misbehave do not.
[[nodiscard]] int16_t jpeg_check_table_decode(uint16_t kind, const uint8_t* table, uint16_t* length_out);

// Which of the two checks jpeg_tables_dedupe applies.
enum TableCheck : uint16_t { TABLE_CHECK_ENCODE = 0, TABLE_CHECK_DECODE = 1 };

// MCU size of a configuration's sampling: each factor of its components 1, 2 or 4, the
// largest product equal to hmax x vmax, the sum of the products at most 10 (ERR_SAMPLING);
// ERR_CONFIG outside 0..3. Outputs 8 x hmax and 8 x vmax (0 by 0 without components).
[[nodiscard]] int16_t jpeg_check_sampling(uint16_t config, const uint16_t* h_samp, const uint16_t* v_samp,
                                          uint16_t* mcu_width_out, uint16_t* mcu_height_out);

// Maps each of *count tables to the first table equal to it (same pointer, or same length and
// bytes); *count becomes the number of distinct tables. Each table is checked first; a failed
// check is returned at once with *count unchanged. ERR_TABLE_KIND for a kind outside 0..2.
[[nodiscard]] int16_t jpeg_tables_dedupe(uint16_t* count, uint16_t kind, const uint8_t* const* tables, uint16_t* map,
                                         TableCheck check = TABLE_CHECK_ENCODE);

// The layout of the codec's pixels of a depth: 8 bits one grey channel, 16 bits 5-5-5 with a
// pad bit, 24 bits 8-8-8, 32 bits 8-8-8 with a pad byte. The decoder's output and the encoder's
// source are described by it. False, with the record at its defaults, for any other depth.
bool jpeg_layout_of_bits(PixelLayout* layout, int32_t bits);

// Bits of one pixel: the channel and pad bits of the first three (kind 0) or the first one
// (kind 1) channel slots. ERR_LAYOUT_KIND outside 0..2; ERR_LAYOUT when the sum is 0.
[[nodiscard]] int16_t jpeg_layout_bits(uint16_t kind, const uint16_t* channel_bits, const uint16_t* pad_bits,
                                       uint16_t* bits_out);
