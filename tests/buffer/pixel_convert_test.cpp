/*
 * Checks the row pixel converters: depth changes between 1, 2, 3 and 4 bytes per pixel, repacking
 * between 1, 4 and 8 bits per pixel, single packed-pixel copies, palette entry reads and HSV
 * conversion. The converters rewrite the caller's buffer in place, so long rows converted whole
 * are also checked against pixels converted one at a time. In the 2-byte form a pixel is a
 * little-endian word of three 5-bit fields, lowest field first, with bit 15 outside the colour.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lib/buffer/pixel_convert.hpp"

namespace {

// Widens a 5-bit field to 8 bits as f * 8 + 7 but keeps 0 as 0, so 1 gives 15 and 31 gives 255.
uint8_t widen(unsigned f) { return f ? uint8_t(f * 8 + 7) : 0; }

using Bytes = std::vector<uint8_t>;

}  // namespace

TEST(ConvertRowDepth, FifteenBitWideningOverAllWords) {
    // The row has room for 3 bytes per pixel, so the 2-byte words can widen in place.
    Bytes row(3 * 65536);
    for (uint32_t w = 0; w < 65536; ++w) row[2 * w] = uint8_t(w), row[2 * w + 1] = uint8_t(w >> 8);
    EXPECT_EQ(convert_row_depth(row.data(), 65536, 2, 3), 3 * 65536);
    for (uint32_t w = 0; w < 65536; ++w) {
        ASSERT_EQ(row[3 * w], widen(w & 31)) << w;
        ASSERT_EQ(row[3 * w + 1], widen((w >> 5) & 31)) << w;
        ASSERT_EQ(row[3 * w + 2], widen((w >> 10) & 31)) << w;
    }
    // And back: 2 -> 3 -> 2 is the identity for every word with bit 15 clear.
    EXPECT_EQ(convert_row_depth(row.data(), 65536, 3, 2), 2 * 65536);
    for (uint32_t w = 0; w < 65536; ++w) ASSERT_EQ(row[2 * w] | (row[2 * w + 1] << 8), w & 0x7FFF) << w;
}

// A 1-byte grey of 8 becomes field 1 in all three fields (0x0421). Going from 4 bytes to 2, bit 7
// of the fourth byte becomes bit 15; going from 2 bytes to 4, bit 15 is dropped and the fourth
// byte is 0. From 3 or 4 bytes to 1, the first three bytes are averaged.
TEST(ConvertRowDepth, TableOfCases) {
    struct Case {
        int16_t from, to;
        Bytes in, out;
    } cases[] = {
        {1, 2, {255}, {0xFF, 0x7F}},
        {1, 2, {8}, {0x21, 0x04}},
        {1, 3, {77}, {77, 77, 77}},
        {1, 4, {77}, {77, 77, 77, 0}},
        {2, 3, {0xFF, 0x7F}, {0xFF, 0xFF, 0xFF}},
        {2, 3, {0x21, 0x04}, {0x0F, 0x0F, 0x0F}},
        {2, 3, {0x00, 0x00}, {0, 0, 0}},
        {2, 4, {0x01, 0x80}, {0x0F, 0, 0, 0}},
        {2, 1, {0xFF, 0x7F}, {248}},
        {2, 1, {0x01, 0x00}, {8}},  // (0 + 0 + 1 + 2) / 3 = 1
        {3, 1, {10, 20, 30}, {20}},
        {4, 1, {10, 20, 30, 200}, {20}},
        {3, 2, {0xFF, 0x00, 0x08}, {0x1F, 0x04}},
        {4, 2, {0xFF, 0xFF, 0xFF, 0x80}, {0xFF, 0xFF}},
        {4, 2, {0xFF, 0xFF, 0xFF, 0x7F}, {0xFF, 0x7F}},
        {3, 4, {1, 2, 3}, {1, 2, 3, 0}},
        {4, 3, {1, 2, 3, 4}, {1, 2, 3}},
        {3, 3, {1, 2, 3}, {1, 2, 3}},
        {5, 3, {1, 2, 3}, {1, 2, 3}},  // a pair that is not converted leaves the row
    };
    for (const auto& c : cases) {
        Bytes row = c.in;
        // Rows are padded with 0xEE to 8 bytes so widening has room; only the converted pixel's
        // bytes are compared.
        row.resize(8, 0xEE);
        convert_row_depth(row.data(), 1, c.from, c.to);
        Bytes got(row.begin(), row.begin() + c.out.size());
        EXPECT_EQ(got, c.out) << c.from << " -> " << c.to;
    }
}

// Long rows converted in place agree with every pixel converted on its own: the in-place
// passes run in the direction that never overwrites a byte before it is read.
TEST(ConvertRowDepth, InPlaceRowsAgreeWithSinglePixels) {
    // 997 pixels in a row sized for 4 bytes each, so every widening fits.
    const int n = 997;
    for (int16_t from = 1; from <= 4; ++from)
        for (int16_t to = 1; to <= 4; ++to) {
            Bytes row(4 * n);
            for (int i = 0; i < from * n; ++i) row[i] = uint8_t(i * 37 + 11);
            Bytes want(to * n);
            for (int i = 0; i < n; ++i) {
                // Each pixel converted alone in a zeroed 4-byte scratch gives the expected bytes.
                uint8_t px[4] = {};
                for (int k = 0; k < from; ++k) px[k] = row[i * from + k];
                convert_row_depth(px, 1, from, to);
                for (int k = 0; k < to; ++k) want[i * to + k] = px[k];
            }
            // The call returns the converted length in bytes, n * to.
            EXPECT_EQ(convert_row_depth(row.data(), n, from, to), n * to);
            EXPECT_EQ(Bytes(row.begin(), row.begin() + to * n), want) << from << " -> " << to;
        }
}

// row_bits_convert takes the target depth before the source depth. Going to 1 bit, a byte counts
// as set at 16 or more and a nibble at 4 or more; going from 8 to 4 bits keeps the high nibble.
// Equal depths, or a depth of 2, leave the row unchanged. Bytes past the packed result keep their
// values, as do the low bits of the partly filled byte in the 4-to-1 case.
TEST(RowBitsConvert, TableOfCases) {
    struct Case {
        int16_t to, from;
        int32_t count;
        Bytes in, out;
    } cases[] = {
        {1, 8, 4, {0, 15, 16, 255}, {0x30, 15, 16, 255}},
        {1, 8, 9, {255, 0, 255, 0, 255, 0, 255, 0, 16}, {0xAA, 0x80, 255, 0, 255, 0, 255, 0, 16}},
        {4, 8, 3, {0x12, 0xF0, 0x7F}, {0x1F, 0x70, 0x7F}},
        {1, 4, 4, {0x34, 0x0F}, {0x54, 0x0F}},  // nibbles 3, 4, 0, 15; other bits stay
        {8, 1, 3, {0xA0, 0, 0}, {1, 0, 1}},
        {8, 4, 2, {0x5A, 0}, {5, 10}},
        {4, 1, 3, {0xA0, 0}, {0x10, 0x10}},
        {4, 1, 2, {0x40, 0}, {0x01, 0}},
        {8, 8, 2, {7, 9}, {7, 9}},
        {2, 8, 2, {7, 9}, {7, 9}},
    };
    for (const auto& c : cases) {
        Bytes row = c.in;
        row_bits_convert(row.data(), c.to, c.from, c.count);
        EXPECT_EQ(row, c.out) << c.from << " -> " << c.to << " x" << c.count;
    }
    // 1 -> 8 -> 1 does not round-trip: a byte of 1 is below the threshold of 16.
    Bytes row = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    row_bits_convert(row.data(), 8, 1, 16);
    row_bits_convert(row.data(), 1, 8, 16);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], 0);
}

TEST(RowBitsConvert, InPlaceLongRows) {
    // 1001 pixels leave a partly filled last byte; each expectation reads bits most significant
    // first and nibbles high first.
    const int n = 1001;
    Bytes packed(n);
    for (int i = 0; i < n; ++i) packed[i] = uint8_t(i * 29 + 3);
    // 1 -> 8 against the bits read directly.
    Bytes row = packed;
    row.resize(n);
    row_bits_convert(row.data(), 8, 1, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(row[i], (packed[i / 8] >> (7 - i % 8)) & 1) << i;
    row = packed;
    row_bits_convert(row.data(), 8, 4, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(row[i], i % 2 ? packed[i / 2] & 15 : packed[i / 2] >> 4) << i;
    row = packed;
    row_bits_convert(row.data(), 4, 1, n);
    for (int i = 0; i < n; ++i) {
        int want = (packed[i / 8] >> (7 - i % 8)) & 1;
        ASSERT_EQ(i % 2 ? row[i / 2] & 15 : row[i / 2] >> 4, want) << i;
    }
    row = packed;
    row_bits_convert(row.data(), 1, 8, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ((row[i / 8] >> (7 - i % 8)) & 1, packed[i] >= 16) << i;
    row = packed;
    row_bits_convert(row.data(), 4, 8, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(i % 2 ? row[i / 2] & 15 : row[i / 2] >> 4, packed[i] >> 4) << i;
    row = packed;
    row_bits_convert(row.data(), 1, 4, n);
    for (int i = 0; i < n; ++i) {
        int nib = i % 2 ? packed[i / 2] & 15 : packed[i / 2] >> 4;
        ASSERT_EQ((row[i / 8] >> (7 - i % 8)) & 1, nib >= 4) << i;
    }
}

// Positions are bit offsets into the row, most significant bit first. For 1-bit pixels offset 9 is
// bit 6 of byte 1; for 4-bit pixels offsets 0 and 4 are the high and low nibble of a byte.
TEST(PackedPixelCopy, BuildsRowsInOrder) {
    Bytes src = {0xB0};  // 1011 0000
    Bytes dst = {0xFF, 0xFF};
    packed_pixel_copy(dst.data(), 0, src.data(), 1, 1);  // position 0 clears the byte first
    EXPECT_EQ(dst[0], 0x00);
    packed_pixel_copy(dst.data(), 1, src.data(), 0, 1);
    packed_pixel_copy(dst.data(), 9, src.data(), 2, 1);
    // Byte 0 holds only source bit 0, placed at offset 1, which gives 0x40.
    EXPECT_EQ(dst[0], 0x40);
    EXPECT_EQ(dst[1], 0xFF);  // not the first bit of the byte: only that bit is touched
    Bytes s4 = {0x5A};
    Bytes d4 = {0xFF};
    packed_pixel_copy(d4.data(), 0, s4.data(), 4, 4);
    EXPECT_EQ(d4[0], 0xA0);
    packed_pixel_copy(d4.data(), 4, s4.data(), 0, 4);
    EXPECT_EQ(d4[0], 0xA5);
    packed_pixel_copy(d4.data(), 0, s4.data(), 2, 4);  // not a nibble position: nothing
    packed_pixel_copy(d4.data(), 0, s4.data(), 0, 8);  // other depths: nothing
    EXPECT_EQ(d4[0], 0xA5);
}

// Order 0 gives the stored R, G, B entry reversed; order 1 gives it as stored.
TEST(PalEntryGet, ByOrder) {
    uint8_t pal[768] = {};
    pal[3 * 5] = 1, pal[3 * 5 + 1] = 2, pal[3 * 5 + 2] = 3;
    uint8_t out[3];
    pal_entry_get(pal, 5, out, 0);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{3, 2, 1}));
    pal_entry_get(pal, 5, out, 1);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 2, 3}));
}

// Hue is in degrees and wraps, so -120 acts as 240 and 720 as 0. Saturation and value are
// thousandths: a value of 1000 gives 255 and 500 gives 127, and a saturation of 2000 here gives
// the same as 1000.
TEST(Hsv, Conversions) {
    struct Case {
        int16_t h, s, v;
        Bytes rgb;
    } cases[] = {
        {0, 1000, 1000, {255, 0, 0}},   {120, 1000, 1000, {0, 255, 0}},  {240, 1000, 1000, {0, 0, 255}},
        {360, 1000, 1000, {255, 0, 0}}, {77, 0, 500, {127, 127, 127}},   {-120, 1000, 1000, {0, 0, 255}},
        {720, 1000, 1000, {255, 0, 0}}, {60, 2000, 1000, {255, 255, 0}}, {30, 1000, 500, {127, 63, 0}},
    };
    for (const auto& c : cases) {
        uint8_t r = 1, g = 1, b = 1;
        EXPECT_EQ(hsv_to_rgb(&r, &g, &b, c.h, c.s, c.v), 1);
        EXPECT_EQ((Bytes{r, g, b}), c.rgb) << c.h << "/" << c.s << "/" << c.v;
    }
    // rgb_to_hsv reports pure red as hue 360, and a grey as hue 0 with saturation 0. Value 100
    // becomes 100 * 1000 / 255 = 392 rounded down.
    int16_t h, s, v;
    rgb_to_hsv(255, 0, 0, &h, &s, &v);
    EXPECT_EQ(h, 360);  // stands for 0
    EXPECT_EQ(s, 1000);
    EXPECT_EQ(v, 1000);
    rgb_to_hsv(0, 255, 0, &h, &s, &v);
    EXPECT_EQ(h, 120);
    rgb_to_hsv(0, 0, 255, &h, &s, &v);
    EXPECT_EQ(h, 240);
    rgb_to_hsv(100, 100, 100, &h, &s, &v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(v, 392);
    // Around the circle and back, within the rounding of thousandths.
    for (int16_t hue = 0; hue < 360; hue += 7) {
        uint8_t r, g, b;
        hsv_to_rgb(&r, &g, &b, hue, 1000, 1000);
        rgb_to_hsv(r, g, b, &h, &s, &v);
        // h % 360 folds the 360 given for red back to 0 before the difference is taken.
        EXPECT_LE(std::abs((h % 360) - hue), 2) << hue;
    }
}
