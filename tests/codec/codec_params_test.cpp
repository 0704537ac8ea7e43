// The codec record, its template and the shared tables and checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "lib/codec/codec_params.hpp"

namespace {

// The standard tables as libjpeg installs them by default.
struct LibjpegDefaults {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    LibjpegDefaults() {
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        c.in_color_space = JCS_RGB;
        c.input_components = 3;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 50, TRUE);  // scale 100 %: the tables themselves
    }
    ~LibjpegDefaults() { jpeg_destroy_compress(&c); }
};

std::vector<uint8_t> huff_bytes(const JHUFF_TBL* t) {
    std::vector<uint8_t> v;
    int n = 0;
    for (int i = 1; i <= 16; ++i) {
        v.push_back(t->bits[i]);
        n += t->bits[i];
    }
    for (int i = 0; i < n; ++i) v.push_back(t->huffval[i]);
    return v;
}

}  // namespace

TEST(CodecParams, StandardTablesEqualLibjpegs) {
    LibjpegDefaults d;
    for (int i = 0; i < 64; ++i) {
        // libjpeg keeps its quantisation tables in natural order
        EXPECT_EQ(d.c.quant_tbl_ptrs[0]->quantval[i], STD_LUMA_QUANT[i]) << i;
        EXPECT_EQ(d.c.quant_tbl_ptrs[1]->quantval[i], STD_CHROMA_QUANT[i]) << i;
    }
    EXPECT_EQ(huff_bytes(d.c.dc_huff_tbl_ptrs[0]), std::vector<uint8_t>(STD_LUMA_DC, STD_LUMA_DC + 28));
    EXPECT_EQ(huff_bytes(d.c.dc_huff_tbl_ptrs[1]), std::vector<uint8_t>(STD_CHROMA_DC, STD_CHROMA_DC + 28));
    EXPECT_EQ(huff_bytes(d.c.ac_huff_tbl_ptrs[0]), std::vector<uint8_t>(STD_LUMA_AC, STD_LUMA_AC + 178));
    EXPECT_EQ(huff_bytes(d.c.ac_huff_tbl_ptrs[1]), std::vector<uint8_t>(STD_CHROMA_AC, STD_CHROMA_AC + 178));
}

TEST(CodecParams, ZigzagWalksTheAntiDiagonals) {
    // The scan walks the anti-diagonals r + c = 0..14, going up (row falling) on even ones.
    int k = 0;
    for (int s = 0; s < 15; ++s)
        for (int i = 0; i <= s; ++i) {
            int r = s % 2 == 0 ? s - i : i;
            int c = s - r;
            if (r > 7 || c > 7) continue;
            EXPECT_EQ(ZIGZAG_ORDER[k], r * 8 + c) << k;
            ++k;
        }
    EXPECT_EQ(k, 64);
}

// The init hands back the template whatever the record held: the fields a caller had set for
// the last picture (at its start, in its sampling factors, in the nested pixel layout) are
// forgotten. Of the template's values only those that stand for "all of it" are checked here:
// an untiled picture and a window over the whole picture, whose loss would silently cut what
// is decoded; the other values are the codec's choices, shown by what it writes and reads.
TEST(CodecParams, TemplateValues) {
    CodecParams p;
    p.width = 77;
    p.quality = 3;
    p.h_samp[0] = 4;
    p.layout.pad_bits[2] = 8;
    EXPECT_EQ(jpeg_params_init(&p), 0);
    EXPECT_EQ(p.width, 0);
    EXPECT_EQ(p.quality, 25);
    const uint16_t h[4] = {2, 1, 1, 0};
    EXPECT_EQ(0, std::memcmp(p.h_samp, h, sizeof h));
    const uint16_t pad[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(p.layout.pad_bits, pad, sizeof pad));
    EXPECT_EQ(p.tile_width, 0xFFFF);
    EXPECT_EQ(p.tile_height, 0xFFFF);
    EXPECT_EQ(p.window_x0, 0);
    EXPECT_EQ(p.window_y0, 0);
    EXPECT_EQ(p.window_x1, 0xFFFF);
    EXPECT_EQ(p.window_y1, 0xFFFF);
}

TEST(CodecParams, ConfigTables) {
    const uint8_t* const* q;
    const uint8_t* const* dc;
    const uint8_t* const* ac;
    ASSERT_EQ(jpeg_config_tables(CC_YCBCR, &q, &dc, &ac), 0);
    EXPECT_EQ(q[0], STD_LUMA_QUANT);
    EXPECT_EQ(q[1], STD_CHROMA_QUANT);
    EXPECT_EQ(q[2], STD_CHROMA_QUANT);
    EXPECT_EQ(q[3], nullptr);
    EXPECT_EQ(dc[0], STD_LUMA_DC);
    EXPECT_EQ(dc[2], STD_CHROMA_DC);
    EXPECT_EQ(ac[1], STD_CHROMA_AC);
    ASSERT_EQ(jpeg_config_tables(CC_GREY, &q, &dc, &ac), 0);
    EXPECT_EQ(q[0], STD_LUMA_QUANT);
    EXPECT_EQ(q[1], nullptr);
    ASSERT_EQ(jpeg_config_tables(CC_RGB, &q, &dc, &ac), 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q[k], nullptr);
        EXPECT_EQ(dc[k], nullptr);
        EXPECT_EQ(ac[k], nullptr);
    }
    EXPECT_EQ(jpeg_config_tables(4, &q, &dc, &ac), ERR_CONFIG);
    EXPECT_EQ(CONFIG_TABLE_SETS[CC_YCBCR].components, 3);
    EXPECT_EQ(CONFIG_TABLE_SETS[CC_GREY].components, 1);
    EXPECT_EQ(CONFIG_TABLE_SETS[CC_CMYK].components, 0);
}

TEST(CodecParams, ScaleQtable) {
    uint8_t out[64];
    ASSERT_EQ(jpeg_scale_qtable(STD_LUMA_QUANT, 50, out), 0);
    for (int i = 0; i < 64; ++i) {
        uint8_t b = STD_LUMA_QUANT[ZIGZAG_ORDER[i]];
        EXPECT_EQ(out[i], b < 2 ? 2 : b);
    }
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1], 11);
    EXPECT_EQ(out[2], 12);  // zig-zag position 2 is natural index 8
    ASSERT_EQ(jpeg_scale_qtable(STD_CHROMA_QUANT, 1, out), 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 2);
    ASSERT_EQ(jpeg_scale_qtable(STD_LUMA_QUANT, 255, out), 0);
    for (int i = 0; i < 64; ++i) {
        unsigned b = STD_LUMA_QUANT[ZIGZAG_ORDER[i]];
        EXPECT_EQ(out[i], b < 50 ? 255 * b / 50 : 255u);
    }
    EXPECT_EQ(out[0], 81);  // 16 gives 81
    // entries of 1 become 2 at quality 50
    uint8_t ones[64];
    std::memset(ones, 1, 64);
    ASSERT_EQ(jpeg_scale_qtable(ones, 50, out), 0);
    EXPECT_EQ(out[5], 2);
    uint8_t keep[64];
    std::memset(keep, 0xAB, 64);
    std::memcpy(out, keep, 64);
    EXPECT_EQ(jpeg_scale_qtable(STD_LUMA_QUANT, 0, out), ERR_QFACTOR);
    EXPECT_EQ(jpeg_scale_qtable(STD_LUMA_QUANT, 256, out), ERR_QFACTOR);
    EXPECT_EQ(0, std::memcmp(out, keep, 64)) << "nothing written on a refused quality";
}

namespace {
std::vector<uint8_t> huff_table(std::vector<uint8_t> counts, int values, uint8_t fill = 0) {
    counts.resize(16, 0);
    for (int i = 0; i < values; ++i) counts.push_back(static_cast<uint8_t>(fill ? fill : i % 12));
    return counts;
}
// n symbols, one of each length 1..n-1 and two of length n (a complete code), n <= 16
std::vector<uint8_t> chain_table(int n) {
    std::vector<uint8_t> counts(16, 0);
    for (int l = 1; l < n; ++l) counts[l - 1] = 1;
    counts[n - 1] = 2;
    for (int i = 0; i <= n; ++i) counts.push_back(static_cast<uint8_t>(i % 12));
    return counts;
}
}  // namespace

TEST(CodecParams, CheckTableLengths) {
    uint16_t len = 0;
    EXPECT_EQ(jpeg_check_table(TABLE_QUANT, STD_LUMA_QUANT, &len), 0);
    EXPECT_EQ(len, 64);
    uint8_t q[64];
    std::memcpy(q, STD_LUMA_QUANT, 64);
    q[63] = 0;
    EXPECT_EQ(jpeg_check_table(TABLE_QUANT, q, &len), ERR_QTABLE);
    EXPECT_EQ(jpeg_check_table(TABLE_QUANT, nullptr, &len), ERR_QTABLE);
    EXPECT_EQ(jpeg_check_table(TABLE_DC, STD_LUMA_DC, &len), 0);
    EXPECT_EQ(len, 28);
    EXPECT_EQ(jpeg_check_table(TABLE_AC, STD_LUMA_AC, &len), 0);
    EXPECT_EQ(len, 178);
    struct Case {
        uint16_t kind;
        int symbols;
        int16_t want;
    } cases[] = {
        {TABLE_DC, 2, 0},  {TABLE_DC, 12, 0},  {TABLE_DC, 1, ERR_DCTABLE},  {TABLE_DC, 13, ERR_DCTABLE},
        {TABLE_AC, 13, 0}, {TABLE_AC, 162, 0}, {TABLE_AC, 12, ERR_ACTABLE}, {TABLE_AC, 163, ERR_ACTABLE},
    };
    for (const Case& c : cases) {
        // counts spread over lengths 8..16 so that any count up to 163 is a plain count list
        std::vector<uint8_t> counts(16, 0);
        int left = c.symbols;
        for (int l = 16; l >= 8 && left; --l) {
            int n = left > 20 ? 20 : left;
            counts[l - 1] = static_cast<uint8_t>(n);
            left -= n;
        }
        std::vector<uint8_t> t = counts;
        t.resize(16 + c.symbols, 0);
        uint16_t got = 0;
        EXPECT_EQ(jpeg_check_table(c.kind, t.data(), &got), c.want) << c.kind << " " << c.symbols;
        if (c.want == 0) {
            EXPECT_EQ(got, 16 + c.symbols);
        }
    }
    EXPECT_EQ(jpeg_check_table(3, STD_LUMA_DC, &len), ERR_TABLE_KIND);
    EXPECT_EQ(jpeg_check_table(TABLE_DC, nullptr, &len), ERR_DCTABLE);
    EXPECT_EQ(jpeg_check_table(TABLE_AC, nullptr, &len), ERR_ACTABLE);
}

TEST(CodecParams, CheckTableForDecodingAcceptsSmallTablesAndRefusesBadCodes) {
    uint16_t len = 0;
    // one symbol of length 1: what an optimising encoder writes for a flat picture
    auto one = huff_table({1}, 1);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_DC, one.data(), &len), 0);
    EXPECT_EQ(len, 17);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_AC, one.data(), &len), 0);
    EXPECT_EQ(jpeg_check_table(TABLE_DC, one.data(), &len), ERR_DCTABLE) << "the encoder's check stays strict";
    EXPECT_EQ(jpeg_check_table_decode(TABLE_DC, STD_CHROMA_DC, &len), 0);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_AC, STD_CHROMA_AC, &len), 0);
    EXPECT_EQ(len, 178);
    // no symbols
    auto none = huff_table({}, 0);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_DC, none.data(), &len), ERR_DCTABLE);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_AC, none.data(), &len), ERR_ACTABLE);
    // three codes of length 1 do not exist
    auto three = huff_table({3}, 3);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_DC, three.data(), &len), ERR_DCTABLE);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_AC, three.data(), &len), ERR_ACTABLE);
    // two codes of length 1 fill the code space exactly
    auto two = huff_table({2}, 2);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_DC, two.data(), &len), 0);
    // a complete 16-level code is fine, one more code is not
    auto chain = chain_table(16);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_AC, chain.data(), &len), 0);
    chain[15] = 3;
    chain.push_back(0);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_AC, chain.data(), &len), ERR_ACTABLE);
    // more symbols than the table's room
    auto many = huff_table({0, 0, 0, 0, 0, 0, 0, 13}, 13);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_DC, many.data(), &len), ERR_DCTABLE);
    // a DC difference size above 15 cannot be decoded
    auto big = huff_table({0, 2}, 2, 16);
    EXPECT_EQ(jpeg_check_table_decode(TABLE_DC, big.data(), &len), ERR_DCTABLE);
    big[16] = 15;
    big[17] = 11;
    EXPECT_EQ(jpeg_check_table_decode(TABLE_DC, big.data(), &len), 0);
    EXPECT_EQ(jpeg_check_table_decode(7, big.data(), &len), ERR_TABLE_KIND);
}

TEST(CodecParams, CheckSampling) {
    struct Case {
        uint16_t h[4], v[4];
        int16_t want;
        uint16_t mw, mh;
    } cases[] = {
        {{2, 1, 1, 0}, {1, 1, 1, 0}, 0, 16, 8},
        {{2, 1, 1, 0}, {2, 1, 1, 0}, 0, 16, 16},
        {{4, 1, 1, 0}, {1, 1, 1, 0}, 0, 32, 8},
        {{1, 1, 1, 0}, {1, 1, 1, 0}, 0, 8, 8},
        {{3, 1, 1, 0}, {1, 1, 1, 0}, ERR_SAMPLING, 0, 0},
        {{1, 2, 1, 0}, {2, 1, 1, 0}, ERR_SAMPLING, 0, 0},  // largest product 2, hmax x vmax 4
        {{4, 2, 2, 0}, {2, 1, 1, 0}, ERR_SAMPLING, 0, 0},  // sum 12
        {{0, 1, 1, 0}, {1, 1, 1, 0}, ERR_SAMPLING, 0, 0},
    };
    for (const Case& c : cases) {
        uint16_t mw = 0, mh = 0;
        EXPECT_EQ(jpeg_check_sampling(CC_YCBCR, c.h, c.v, &mw, &mh), c.want);
        if (c.want == 0) {
            EXPECT_EQ(mw, c.mw);
            EXPECT_EQ(mh, c.mh);
        }
    }
    uint16_t h[4] = {1, 9, 9, 9}, v[4] = {2, 9, 9, 9}, mw = 0, mh = 0;
    EXPECT_EQ(jpeg_check_sampling(CC_GREY, h, v, &mw, &mh), 0) << "only the configuration's components count";
    EXPECT_EQ(mw, 8);
    EXPECT_EQ(mh, 16);
    EXPECT_EQ(jpeg_check_sampling(CC_RGB, h, v, &mw, &mh), 0);
    EXPECT_EQ(mw, 0);
    EXPECT_EQ(mh, 0);
    EXPECT_EQ(jpeg_check_sampling(4, h, v, &mw, &mh), ERR_CONFIG);
}

TEST(CodecParams, TablesDedupe) {
    const uint8_t* const* q;
    const uint8_t* const* dc;
    const uint8_t* const* ac;
    (void)jpeg_config_tables(CC_YCBCR, &q, &dc, &ac);  // CC_YCBCR always has its tables
    uint16_t count = 3, map[8] = {};
    ASSERT_EQ(jpeg_tables_dedupe(&count, TABLE_QUANT, q, map), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[2], 1);
    // three different but byte-equal tables
    uint8_t a[64], b[64], c[64];
    std::memcpy(a, STD_CHROMA_QUANT, 64);
    std::memcpy(b, STD_CHROMA_QUANT, 64);
    std::memcpy(c, STD_CHROMA_QUANT, 64);
    const uint8_t* three[3] = {a, b, c};
    count = 3;
    ASSERT_EQ(jpeg_tables_dedupe(&count, TABLE_QUANT, three, map), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 0);
    EXPECT_EQ(map[2], 0);
    // every entry names the first table of its content, also through a repeated pointer
    uint8_t d[64];
    std::memcpy(d, STD_LUMA_QUANT, 64);
    const uint8_t* mixed[4] = {STD_CHROMA_QUANT, STD_LUMA_QUANT, d, d};
    count = 4;
    ASSERT_EQ(jpeg_tables_dedupe(&count, TABLE_QUANT, mixed, map), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(map[2], 1);
    EXPECT_EQ(map[3], 1);
    // Huffman tables of different lengths never match; a bad table stops with count unchanged
    const uint8_t* huff[2] = {STD_LUMA_DC, STD_CHROMA_DC};
    count = 2;
    ASSERT_EQ(jpeg_tables_dedupe(&count, TABLE_DC, huff, map), 0);
    EXPECT_EQ(count, 2);
    auto small = huff_table({1}, 1);
    const uint8_t* withsmall[2] = {STD_LUMA_DC, small.data()};
    count = 2;
    EXPECT_EQ(jpeg_tables_dedupe(&count, TABLE_DC, withsmall, map), ERR_DCTABLE);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(jpeg_tables_dedupe(&count, TABLE_DC, withsmall, map, TABLE_CHECK_DECODE), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(jpeg_tables_dedupe(&count, 3, withsmall, map), ERR_TABLE_KIND);
}

TEST(CodecParams, LayoutBits) {
    uint16_t bits = 0;
    const uint16_t b888[4] = {8, 8, 8, 0};
    uint16_t pad[4] = {0, 0, 0, 8};
    EXPECT_EQ(jpeg_layout_bits(0, b888, pad, &bits), 0);
    EXPECT_EQ(bits, 24) << "the fourth pad slot is not counted";
    pad[3] = 0;
    pad[2] = 8;
    EXPECT_EQ(jpeg_layout_bits(0, b888, pad, &bits), 0);
    EXPECT_EQ(bits, 32);
    const uint16_t b555[4] = {5, 5, 5, 0};
    const uint16_t p555[4] = {0, 0, 1, 0};
    EXPECT_EQ(jpeg_layout_bits(0, b555, p555, &bits), 0);
    EXPECT_EQ(bits, 16);
    const uint16_t grey[4] = {8, 0, 0, 0}, none[4] = {0, 0, 0, 0};
    EXPECT_EQ(jpeg_layout_bits(1, grey, none, &bits), 0);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(jpeg_layout_bits(2, grey, none, &bits), ERR_LAYOUT);
    EXPECT_EQ(jpeg_layout_bits(0, none, none, &bits), ERR_LAYOUT);
    EXPECT_EQ(jpeg_layout_bits(3, grey, none, &bits), ERR_LAYOUT_KIND);
}
