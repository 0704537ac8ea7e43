/*
 * Holds fixed JPEG tables and the checks that coding parameters go through. The zigzag order, two
 * quantisation tables and four Huffman tables are constants, grouped per colour configuration in
 * CONFIG_TABLE_SETS. jpeg_config_tables hands those groups out, and jpeg_check_sampling takes its
 * component count from them. jpeg_check_table and jpeg_check_table_decode validate one table and
 * give its length in bytes. jpeg_tables_dedupe uses those lengths to compare contents and map each
 * table to the first one with equal bytes.
 */
#include "lib/codec/codec_params.hpp"

#include <cstring>

// ZIGZAG_ORDER[i] is the row-major index (row * 8 + column) of the i-th coefficient in zigzag
// order.
const uint8_t ZIGZAG_ORDER[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Both quantisation tables are row-major, one row of eight per line.
const uint8_t STD_LUMA_QUANT[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,
};

const uint8_t STD_CHROMA_QUANT[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,
};

// A Huffman table is 16 counts of codes of lengths 1 to 16, followed by the symbols in code order.
// The luma DC counts sum to 12, so its length is 16 + 12 = 28 bytes.
const uint8_t STD_LUMA_DC[DC_TABLE_BYTES] = {
    0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0,  0,  0, 0, 0, 0,  // counts of code lengths 1..16
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
};

const uint8_t STD_CHROMA_DC[DC_TABLE_BYTES] = {
    0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1,  0,  0, 0, 0, 0,  //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
};

// The luma AC counts sum to 162, with 0x7d = 125 codes of length 16. That gives 178 bytes, the
// largest length jpeg_check_table accepts.
const uint8_t STD_LUMA_AC[AC_TABLE_BYTES] = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d, 0x01, 0x02,
    0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
    0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
    0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85,
    0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4,
    0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

const uint8_t STD_CHROMA_AC[AC_TABLE_BYTES] = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,    0x77, 0x00, 0x01,
    0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81,
    0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16,
    0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3,
    0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// Entry 0 has three components, luma tables for the first and chroma tables for the other two.
// Entry 1 has one component, and entries 2 and 3 have none and only null tables.
const ConfigTableSet CONFIG_TABLE_SETS[4] = {
    {3,
     {STD_LUMA_QUANT, STD_CHROMA_QUANT, STD_CHROMA_QUANT, nullptr},
     {STD_LUMA_DC, STD_CHROMA_DC, STD_CHROMA_DC, nullptr},
     {STD_LUMA_AC, STD_CHROMA_AC, STD_CHROMA_AC, nullptr}},
    {1,
     {STD_LUMA_QUANT, nullptr, nullptr, nullptr},
     {STD_LUMA_DC, nullptr, nullptr, nullptr},
     {STD_LUMA_AC, nullptr, nullptr, nullptr}},
    {0, {}, {}, {}},
    {0, {}, {}, {}},
};

const CodecParams CODEC_PARAMS_TEMPLATE{};

// Overwrites every field with the default-constructed template; always 0.
int16_t jpeg_params_init(CodecParams* params) {
    *params = CODEC_PARAMS_TEMPLATE;
    return 0;
}

bool jpeg_layout_of_bits(PixelLayout* layout, int32_t bits) {
    PixelLayout& l = *layout;
    // The layout is reset first. So 24 bits is the default layout as it stands, and an unknown
    // depth returns false with the defaults in place.
    l = PixelLayout{};
    switch (bits) {
        case 8:
            l.kind = 1;
            l.channel_bits[0] = 8;
            l.channel_bits[1] = l.channel_bits[2] = 0;
            return true;
        case 16:
            // Three 5-bit channels and one pad bit after the third give 5 + 5 + 5 + 1 = 16, as
            // jpeg_layout_bits adds them.
            l.channel_bits[0] = l.channel_bits[1] = l.channel_bits[2] = 5;
            l.pad_bits[2] = 1;
            return true;
        case 24: return true;
        case 32: l.pad_bits[2] = 8; return true;
        default: return false;
    }
}

int16_t jpeg_config_tables(uint16_t config, const uint8_t* const** quant_out, const uint8_t* const** dc_out,
                           const uint8_t* const** ac_out) {
    if (config > CC_CMYK) return ERR_CONFIG;
    // The three arrays handed out point into this set and hold null for components it lacks.
    const ConfigTableSet& set = CONFIG_TABLE_SETS[config];
    *quant_out = set.quant;
    *dc_out = set.dc;
    *ac_out = set.ac;
    return 0;
}

int16_t jpeg_scale_qtable(const uint8_t* base, uint16_t quality, uint8_t* out) {
    if (quality < 1 || quality > 255) return ERR_QFACTOR;
    for (int i = 0; i < 64; ++i) {
        // out is in zigzag order, read from the row-major base through ZIGZAG_ORDER. Quality 50
        // keeps the base values and 100 doubles them (16 to 32). Quality 1 gives 16 / 50 = 0,
        // which is raised to the floor of 2.
        uint32_t v = uint32_t(quality) * base[ZIGZAG_ORDER[i]] / 50;
        if (v > 255) v = 255;
        if (v < 2) v = 2;
        out[i] = static_cast<uint8_t>(v);
    }
    return 0;
}

namespace {

// The symbol count is the sum of the 16 code-length counts.
uint16_t huffman_symbols(const uint8_t* table) {
    uint16_t n = 0;
    for (int i = 0; i < 16; ++i) n = static_cast<uint16_t>(n + table[i]);
    return n;
}

int16_t bad_table_status(uint16_t kind) {
    return kind == TABLE_QUANT ? ERR_QTABLE : kind == TABLE_DC ? ERR_DCTABLE : ERR_ACTABLE;
}

int16_t check_quant(const uint8_t* table, uint16_t* length_out) {
    if (!table) return ERR_QTABLE;
    for (int i = 0; i < 64; ++i)
        if (table[i] == 0) return ERR_QTABLE;
    *length_out = 64;
    return 0;
}

}  // namespace

int16_t jpeg_check_table(uint16_t kind, const uint8_t* table, uint16_t* length_out) {
    if (kind > TABLE_AC) return ERR_TABLE_KIND;
    if (kind == TABLE_QUANT) return check_quant(table, length_out);
    if (!table) return bad_table_status(kind);
    uint16_t length = static_cast<uint16_t>(16 + huffman_symbols(table));
    // For encoding, a DC table needs 2 to 12 symbols (lengths 18 to 28) and an AC table 13 to 162
    // (lengths 29 to 178).
    if (kind == TABLE_DC ? (length < 18 || length > 28) : (length < 29 || length > 178)) return bad_table_status(kind);
    *length_out = length;
    return 0;
}

int16_t jpeg_check_table_decode(uint16_t kind, const uint8_t* table, uint16_t* length_out) {
    if (kind > TABLE_AC) return ERR_TABLE_KIND;
    if (kind == TABLE_QUANT) return check_quant(table, length_out);
    if (!table) return bad_table_status(kind);
    uint16_t symbols = huffman_symbols(table);
    // Decoding bounds the symbol count only to 1..12 or 1..162, then checks that the counts form a
    // prefix code.
    uint16_t most = kind == TABLE_DC ? 12 : 162;
    if (symbols < 1 || symbols > most) return bad_table_status(kind);
    // Canonical codes: within each length the codes count up from the first one; a code that
    // reaches 2^length would not fit its length, and the table would not be a prefix code.
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        // Tracing luma DC: after length 2 the code is 1 and doubles to 2; length 3 adds 5 to give
        // 7, within 8. Three codes of length 1 would give 3 > 2 and be refused.
        code += table[len - 1];
        if (code > (1u << len)) return bad_table_status(kind);
        code <<= 1;
    }
    // Each DC symbol must be at most 15.
    if (kind == TABLE_DC)
        for (uint16_t i = 0; i < symbols; ++i)
            if (table[16 + i] > 15) return ERR_DCTABLE;
    *length_out = static_cast<uint16_t>(16 + symbols);
    return 0;
}

int16_t jpeg_check_sampling(uint16_t config, const uint16_t* h_samp, const uint16_t* v_samp, uint16_t* mcu_width_out,
                            uint16_t* mcu_height_out) {
    if (config > CC_CMYK) return ERR_CONFIG;
    // h_samp and v_samp must hold at least as many entries as this count.
    uint16_t n = CONFIG_TABLE_SETS[config].components;
    uint16_t hmax = 0, vmax = 0, largest = 0, sum = 0;
    auto factor_ok = [](uint16_t f) { return f == 1 || f == 2 || f == 4; };
    for (uint16_t k = 0; k < n; ++k) {
        uint16_t h = h_samp[k], v = v_samp[k];
        if (!factor_ok(h) || !factor_ok(v)) return ERR_SAMPLING;
        if (h > hmax) hmax = h;
        if (v > vmax) vmax = v;
        uint16_t p = static_cast<uint16_t>(h * v);
        if (p > largest) largest = p;
        sum = static_cast<uint16_t>(sum + p);
    }
    // One component must carry both the largest horizontal and the largest vertical factor, and an
    // MCU holds at most 10 blocks. Luma 2x2 with chroma 1x1 gives products 4, 1, 1 (sum 6) and an
    // MCU of 16 by 16. h = 2, 1, 1 with v = 1, 2, 1 is refused, since largest is 2 but hmax * vmax
    // is 4. With no components every value is 0, and the call succeeds with an MCU of 0 by 0.
    if (largest != hmax * vmax || sum > 10) return ERR_SAMPLING;
    *mcu_width_out = static_cast<uint16_t>(8 * hmax);
    *mcu_height_out = static_cast<uint16_t>(8 * vmax);
    return 0;
}

int16_t jpeg_tables_dedupe(uint16_t* count, uint16_t kind, const uint8_t* const* tables, uint16_t* map,
                           TableCheck check) {
    if (kind > TABLE_AC) return ERR_TABLE_KIND;
    uint16_t n = *count;
    uint16_t distinct = 0;
    // Lengths of the tables already looked at; a count of tables beyond 16 is never asked for
    // by the codec, but the lengths are kept for any number.
    uint16_t small[16];
    uint16_t* lengths = small;
    uint16_t* heap = nullptr;
    // More than 16 tables move the lengths to the heap, which is freed before either return below.
    if (n > 16) lengths = heap = new uint16_t[n];
    int16_t status = 0;
    for (uint16_t i = 0; i < n; ++i) {
        uint16_t len = 0;
        // The first table that fails stops the loop, and its status is returned. *count keeps its
        // old value, and map is filled only for the entries before the failing one.
        status = check == TABLE_CHECK_DECODE ? jpeg_check_table_decode(kind, tables[i], &len)
                                             : jpeg_check_table(kind, tables[i], &len);
        if (status != 0) break;
        lengths[i] = len;
        bool found = false;
        // When the pointer itself repeats, that entry's map value is reused, since it already
        // names a representative.
        for (uint16_t j = 0; j < i && !found; ++j)
            if (tables[j] == tables[i]) {
                // the representative of the pointer's first use: every map entry names the
                // first table of its content
                map[i] = map[j];
                found = true;
            }
        for (uint16_t j = 0; j < i && !found; ++j)
            if (map[j] == j && lengths[j] == len && std::memcmp(tables[j], tables[i], len) == 0) {
                map[i] = j;
                found = true;
            }
        if (!found) {
            map[i] = i;
            ++distinct;
        }
    }
    delete[] heap;
    if (status != 0) return status;
    *count = distinct;
    return 0;
}

int16_t jpeg_layout_bits(uint16_t kind, const uint16_t* channel_bits, const uint16_t* pad_bits, uint16_t* bits_out) {
    if (kind > 2) return ERR_LAYOUT_KIND;
    // Kind 0 adds three channels and kind 1 adds one; kind 2 adds none, so it always gives
    // ERR_LAYOUT.
    uint16_t channels = kind == 0 ? 3 : kind == 1 ? 1 : 0;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < channels; ++i) sum = static_cast<uint16_t>(sum + channel_bits[i] + pad_bits[i]);
    *bits_out = sum;
    // *bits_out is written even when the sum is 0 and the status is an error.
    return sum == 0 ? ERR_LAYOUT : 0;
}
