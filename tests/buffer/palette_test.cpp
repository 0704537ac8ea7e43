/*
 * Checks the colour reduction chain, from 15-bit colour codes through the histogram, palette
 * building and padding and the nearest-colour table, up to whole-image reduction into a second
 * buffer or in place. Codes from rgb_code15 index both the ColorHistogram counts and the table
 * that pal_table_insert and pal_table_build fill. pal_table_nearest, pal_map_row and
 * pal_map_levels take no table argument, so they read that one shared table, and a lookup must
 * follow the build it is meant for. Reduction cases run under MachineTest on a fresh machine whose
 * settings switch EMS, XMS or allocations off, and whose driver counters make a chosen map or move
 * fail. Each ends by freeing every buffer and checking that no handle or conventional memory is
 * left in use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "buffer_support.hpp"
#include "lib/buffer/palette.hpp"
#include "lib/buffer/reduce.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf.hpp"
#include "platform/bios/ems_driver.hpp"
#include "platform/bios/xms_driver.hpp"
#include "platform/dos/memory.hpp"
#include "support/machine_test.hpp"

using zt::fresh_machine;

namespace {

using Bytes = std::vector<uint8_t>;

// One palette entry or pixel as three bytes; equality lets whole palettes and index lists be
// compared with EXPECT_EQ.
struct RGB {
    uint8_t r, g, b;
    bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Reads the first n packed three-byte entries, so pal must hold at least 3 * n bytes.
std::vector<RGB> entries(const uint8_t* pal, int n) {
    std::vector<RGB> v;
    for (int i = 0; i < n; ++i) v.push_back({pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]});
    return v;
}

// A 24-bit R, G, B image in conventional storage, one row per `width` pixels.
VBuf image24(const std::vector<RGB>& px, int16_t width) {
    VBuf v{};
    // Height is px.size() / width rounded down, so pixels past the last full row are dropped.
    int16_t height = static_cast<int16_t>(px.size() / width);
    EXPECT_EQ(vbuf_init(&v, width, height, 24), 0);
    // vbuf_init reports success as 0 but vbuf_alloc as 1.
    EXPECT_EQ(vbuf_alloc(&v, VBUF_ALLOC_ANY), 1);
    for (int16_t r = 0; r < height; ++r) {
        // Rows are v.row_bytes long and start zeroed, so any bytes past 3 * width stay 0.
        std::vector<uint8_t> row(v.row_bytes);
        for (int x = 0; x < width; ++x) {
            const RGB& c = px[size_t(r) * width + x];
            row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
        }
        EXPECT_EQ(vbuf_write_row(&v, row.data(), r, v.row_bytes), v.row_bytes);
    }
    return v;
}

// Reads only width bytes of each row of an 8-bit result, so row padding is left out of the index
// list.
std::vector<uint8_t> indices(VBuf& v) {
    std::vector<uint8_t> all;
    for (int16_t r = 0; r < v.height; ++r) {
        std::vector<uint8_t> row(v.width);
        EXPECT_EQ(vbuf_read_row(&v, row.data(), r, v.width), v.width);
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

}  // namespace

// Every code below COLOR_CODES must come back unchanged through code15_to_rgb and rgb_code15, and
// code15_to_rgb must return 0 with a red byte whose low three bits are clear.
TEST(ColorCode, RoundTripOverAllCodes) {
    for (uint32_t c = 0; c < COLOR_CODES; ++c) {
        uint8_t r, g, b;
        ASSERT_EQ(code15_to_rgb(static_cast<uint16_t>(c), &r, &g, &b), 0);
        ASSERT_EQ(r & 7, 0);
        ASSERT_EQ(rgb_code15(r, g, b), c);
        ASSERT_EQ(rgb_code15(r | 7, g | 5, b | 3), c);  // low bits do not count
    }
    // The three full single-channel codes share no bit and OR together to 0x7FFF, the code of
    // white.
    EXPECT_EQ(rgb_code15(255, 0, 0), 0x4924);
    EXPECT_EQ(rgb_code15(0, 255, 0), 0x2492);
    EXPECT_EQ(rgb_code15(0, 0, 255), 0x1249);
    EXPECT_EQ(rgb_code15(255, 255, 255), 0x7FFF);
    EXPECT_EQ(rgb_code15(100, 100, 100), 0x0FC0);
}

TEST(ColorHistogram, CountsByDepthAndSaturates) {
    ColorHistogram h{};
    std::vector<uint8_t> row(4 * 70000);
    for (size_t i = 0; i < 70000; ++i) row[3 * i] = 200;  // 70000 pixels of (200, 0, 0)
    // Three passes add 30000 + 30000 + 10000 = 70000 to one bin, which stops at 65535 instead of
    // wrapping, and a later pass of 5 leaves it there.
    pal_histogram(row.data(), 30000, 24, &h, 0);
    pal_histogram(row.data(), 30000, 24, &h, 0);
    pal_histogram(row.data(), 10000, 24, &h, 0);
    EXPECT_EQ(h.count[rgb_code15(200, 0, 0)], 65535);
    pal_histogram(row.data(), 5, 24, &h, 0);
    EXPECT_EQ(h.count[rgb_code15(200, 0, 0)], 65535);

    struct Case {
        std::vector<uint8_t> px;
        int16_t bits, order;
        RGB want;
    } cases[] = {
        {{1, 2, 200}, 24, 0, {1, 2, 200}},     {{1, 2, 200}, 24, 1, {200, 2, 1}},
        {{1, 2, 200, 99}, 32, 0, {1, 2, 200}}, {{1, 2, 200, 99}, 32, 1, {200, 2, 1}},
        {{0x1F, 0x7C}, 16, 0, {248, 0, 248}},  // 7C1Fh: red in bits 10-14 whatever the order
        {{0x1F, 0x7C}, 16, 1, {248, 0, 248}},  {{0x00, 0x80}, 16, 1, {0, 0, 0}},  // bit 15 is not colour
    };
    // Each case counts one pixel. At 24 and 32 bits, order 0 reads R, G, B and order 1 reads B, G,
    // R, and a fourth byte is ignored. A 16-bit pixel is a little-endian word read the same way in
    // both orders.
    for (const auto& c : cases) {
        ColorHistogram k{};
        pal_histogram(c.px.data(), 1, c.bits, &k, c.order);
        EXPECT_EQ(k.count[rgb_code15(c.want.r, c.want.g, c.want.b)], 1) << c.bits << "/" << c.order;
    }
    // An 8-bit depth or a pixel count of 0 adds nothing to any bin.
    ColorHistogram none{};
    pal_histogram(row.data(), 4, 8, &none, 0);
    pal_histogram(row.data(), 0, 24, &none, 0);
    for (auto c : none.count) ASSERT_EQ(c, 0);
}

TEST(PalBuild, HandCheckedPalettes) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, uint16_t>> bins;  // code, count
        uint32_t target;
        uint16_t want_n;
        std::vector<std::pair<int, RGB>> want;  // entries to check (negative index: from the end)
    } cases[] = {
        {"one colour", {{rgb_code15(100, 150, 200), 40}}, 0, 1, {{0, {96, 144, 200}}}},
        {"bins 0 and 6: one interval, not split", {{0, 1}, {6, 1}}, 2, 1, {{0, {4, 4, 0}}}},
        {"bins 0 and 7: split at 3", {{0, 1}, {7, 1}}, 2, 256, {{0, {0, 0, 0}}, {-2, {7, 7, 7}}, {-1, {8, 8, 8}}}},
        {"empty", {}, 0, 0, {}},
        {"interval of 8 bins is split", {{0, 1}, {7, 1}}, 0, 256, {{0, {0, 0, 0}}, {-1, {8, 8, 8}}}},
    };
    // Each case fills bins by hand and builds with its target. The count returned is 0 for an
    // empty histogram, 1 when the bins stay one interval, and 256 once they are split. A single
    // bin of (100, 150, 200) gives (96, 144, 200).
    for (const auto& c : cases) {
        ColorHistogram h{};
        for (auto [code, n] : c.bins) h.count[code] = n;
        uint8_t pal[768];
        // 0xEE marks unwritten bytes, so the check below sees whether pal_build wrote past its n
        // entries.
        std::memset(pal, 0xEE, sizeof pal);
        uint16_t n = pal_build(c.target, &h, COLOR_CODES, pal, 256, 0);
        EXPECT_EQ(n, c.want_n) << c.what;
        for (auto [i, rgb] : c.want) {
            int at = i < 0 ? n + i : i;
            EXPECT_EQ(entries(pal, 256)[at], rgb) << c.what << " entry " << at;
        }
        if (n < 256) {
            EXPECT_EQ(pal[3 * n], 0xEE) << c.what;  // nothing written after the colours
        }
    }
    // Mode 1 is not offered.
    ColorHistogram h{};
    // Mode 1 returns 0 entries even with a bin filled.
    h.count[5] = 3;
    uint8_t pal[768];
    EXPECT_EQ(pal_build(0, &h, COLOR_CODES, pal, 256, 1), 0);
}

// pal_pad returns the new count, which stays below N when no neighbouring pair can be split
// further. Each insert is the midpoint of the chosen pair: (0,0,0) and (8,0,0) first get 4, then
// the tied first gap gets 2, then 6.
TEST(PalPad, MidpointsOfTheMostDifferentNeighbours) {
    struct Case {
        std::vector<RGB> in;
        uint16_t N;
        std::vector<RGB> want;
    } cases[] = {
        {{{0, 0, 0}, {8, 0, 0}}, 5, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0}}},
        {{{0, 0, 0}, {1, 0, 0}}, 5, {{0, 0, 0}, {1, 0, 0}}},                                   // neighbours differ by 1
        {{{0, 0, 0}, {1, 1, 0}}, 4, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}}},             // duplicates
        {{{0, 0, 0}, {4, 0, 0}, {8, 0, 0}}, 4, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {8, 0, 0}}},  // first pair wins ties
        {{{9, 9, 9}}, 256, {{9, 9, 9}}},
    };
    for (const auto& c : cases) {
        // Entries past the inputs start at zero, and only the first n returned are compared.
        uint8_t pal[768] = {};
        for (size_t i = 0; i < c.in.size(); ++i)
            pal[3 * i] = c.in[i].r, pal[3 * i + 1] = c.in[i].g, pal[3 * i + 2] = c.in[i].b;
        uint16_t n = pal_pad(pal, static_cast<uint16_t>(c.in.size()), c.N);
        EXPECT_EQ(entries(pal, n), c.want);
    }
}

using Reduce = zt::MachineTest;

// The fixtures that pin the palette order and the insertion order of equal codes.
TEST_F(Reduce, HandCheckedReductions) {
    RGB black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, grey{100, 100, 100};
    // Black and white, 128 pixels each (target 1).
    {
        std::vector<RGB> px;
        // Pixels alternate black and white along each row, 16 to a row.
        for (int i = 0; i < 256; ++i) px.push_back(i % 2 ? white : black);
        VBuf src = image24(px, 16), dst{};
        ASSERT_EQ(reduce_to_256(&src, &dst, 0, 256), 1);
        auto pal = entries(dst.palette, 256);
        // The palette is eight black entries followed by a grey ramp in which entry i is i - 7,
        // ending at 248 in entry 255.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(pal[i], black) << i;
        for (int i = 8; i < 256; ++i) EXPECT_EQ(pal[i], (RGB{uint8_t(i - 7), uint8_t(i - 7), uint8_t(i - 7)})) << i;
        auto idx = indices(dst);
        EXPECT_EQ(idx[0], 14);  // (7, 7, 7): the entry of code 0 the bisection meets
        EXPECT_EQ(idx[1], 255);
        // The lookup is made without a rebuild, so it reads the table the reduction left built for
        // this palette; a grey of 100 lands on entry 109, (102, 102, 102).
        EXPECT_EQ(pal_table_nearest(rgb_code15(grey.r, grey.g, grey.b), 256), 109);
        EXPECT_EQ(pal[109], (RGB{102, 102, 102}));
        // The result carries a full 256-entry palette, is marked VBUF_REDUCED and has its byte
        // order reset to 0.
        EXPECT_EQ(dst.palette_size, 256);
        EXPECT_EQ(dst.flags & VBUF_REDUCED, VBUF_REDUCED);
        EXPECT_EQ(dst.byte_order, 0);
        vbuf_free(&src);
        vbuf_free(&dst);
    }
    // Red, green, blue and white, one pixel each (target 0).
    {
        VBuf src = image24({red, green, blue, white}, 4), dst{};
        ASSERT_EQ(reduce_to_256(&src, &dst, 0, 256), 1);
        auto pal = entries(dst.palette, 256);
        EXPECT_EQ(pal[0], (RGB{0, 0, 248}));
        EXPECT_EQ(pal[255], (RGB{248, 248, 248}));
        // Each of the four pixels gets its own entry: red 192, green 112, blue 0 and white 255.
        auto idx = indices(dst);
        EXPECT_EQ(idx, (std::vector<uint8_t>{192, 112, 0, 255}));
        EXPECT_EQ(pal[112], (RGB{0, 248, 0}));
        EXPECT_EQ(pal[192], (RGB{248, 3, 3}));
        vbuf_free(&src);
        vbuf_free(&dst);
    }
}

TEST(PalTable, NearestAndTieRules) {
    // Writes the codes as entries 0, 1, ... of the shared table; each case then asks with its own
    // entry count.
    auto build = [](std::vector<uint16_t> codes) {
        for (size_t i = 0; i < codes.size(); ++i) pal_table_insert(codes[i], static_cast<uint16_t>(i));
    };
    // The tie cases pin the table order. With codes 4, 9, 9, the second 9 (index 2) sits ahead of
    // the first. Code 8 therefore reaches index 2, while code 10, above every entry, gets index 1
    // at the end. Nearness is not the plain difference of codes: code 1 gets code 9's entry over
    // code 8's.
    struct Case {
        const char* what;
        std::vector<uint16_t> codes;  // inserted as indices 0, 1, ...
        uint16_t code;
        uint16_t want;
    } cases[] = {
        {"exact", {8, 16, 32}, 16, 1},
        {"below every entry", {8, 16, 32}, 0, 0},
        {"below every entry, entry 1 nearer", {8, 9, 64}, 1, 1},
        {"above every entry", {8, 16, 32}, 63, 2},
        {"above, the one before nearer", {1, 7, 8}, 23, 1},
        {"one entry", {500}, 3, 0},
        {"equal codes: the later insert stands first", {4, 9, 9}, 8, 2},
        {"equal codes: the entry found wins a tie", {4, 9, 9}, 10, 1},
        {"unsorted insert order", {32, 8, 16}, 17, 2},
    };
    for (const auto& c : cases) {
        build(c.codes);
        EXPECT_EQ(pal_table_nearest(c.code, static_cast<uint16_t>(c.codes.size())), c.want) << c.what;
    }
    // The table is sorted by code, an equal code placed before the equal entry it met.
    build({4, 9, 9, 2});
    std::vector<std::pair<uint16_t, uint16_t>> got;
    for (uint16_t i = 0; i < 4; ++i) {
        uint16_t code, index;
        pal_table_entry(i, &code, &index);
        got.push_back({code, index});
    }
    EXPECT_EQ(got, (std::vector<std::pair<uint16_t, uint16_t>>{{2, 3}, {4, 0}, {9, 2}, {9, 1}}));
    // With a count of 0 the answer is index 0.
    EXPECT_EQ(pal_table_nearest(1234, 0), 0);  // no entries: index 0, nothing read
}

TEST(PalMapRow, InPlaceAndByDepth) {
    uint8_t pal[768] = {};
    // Entries 0 to 4 are black, red, green, blue and white; pal_table_build fills the shared table
    // from these five.
    uint8_t colours[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::memcpy(pal, colours, sizeof colours);
    pal_table_build(pal, 5);
    // Five 24-bit pixels: near red, near blue, near green, light grey and near black, which map to
    // 1, 3, 2, 4 and 0.
    std::vector<uint8_t> row = {250, 5, 5, 5, 5, 250, 1, 250, 1, 200, 200, 200, 0, 0, 10};
    std::vector<uint8_t> out(5);
    pal_map_row(row.data(), 5, 24, out.data(), 5, 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 3, 2, 4, 0}));
    // Output byte i is written at offset i, never past pixel i's first byte at 3 * i, so no input
    // byte is overwritten before it is read.
    pal_map_row(row.data(), 5, 24, row.data(), 5, 0);  // onto itself
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 5), out);
    std::vector<uint8_t> bgr = {5, 5, 250};
    // Order 1 reads B, G, R, so 5, 5, 250 is red.
    pal_map_row(bgr.data(), 1, 24, out.data(), 5, 1);
    EXPECT_EQ(out[0], 1);
    std::vector<uint8_t> rgbx = {5, 250, 5, 77};
    // The fourth byte of a 32-bit pixel does not take part, so this pixel is green.
    pal_map_row(rgbx.data(), 1, 32, out.data(), 5, 0);
    EXPECT_EQ(out[0], 2);
    std::vector<uint8_t> w16 = {0x00, 0x7C, 0x00, 0x7C};  // red in bits 10-14, either order
    pal_map_row(w16.data(), 1, 16, out.data(), 5, 0);
    EXPECT_EQ(out[0], 1);
    pal_map_row(w16.data(), 1, 16, out.data(), 5, 1);
    EXPECT_EQ(out[0], 1);
    // An 8-bit depth writes nothing, so the marker 99 survives.
    out[0] = 99;
    pal_map_row(w16.data(), 1, 8, out.data(), 5, 0);
    EXPECT_EQ(out[0], 99);
}

// Each colour code is looked up once per table and entry count and the answer kept: every
// index is still the one the pixel's own lookup gives, for grey and colour pixels mixed,
// either byte order, 24 and 32 bits, mapped onto another row or onto the row itself, after
// the table is rebuilt for another palette and when the same table is asked with fewer
// entries; and the levels table holds each grey level's own lookup.
TEST(PalMapRow, KeptAnswersAreEachPixelsOwnLookup) {
    uint32_t seed = 7;
    // A fixed-seed linear congruential generator returns bits 16 to 23 of each new state, so
    // palettes and rows are the same on every run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
    for (int t = 0; t < 20; ++t) {
        uint8_t pal[768];
        for (uint8_t& c : pal) c = next();
        // Even rounds overwrite the random palette with a 256-level grey ramp.
        if (t % 2 == 0)
            for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i);
        // Rounds 1, 5, 9, ... build with a random count from 1 to 256; the others use all 256
        // entries.
        const uint16_t built = uint16_t(t % 4 == 1 ? 1 + next() : 256);
        pal_table_build(pal, built);
        uint8_t levels[256];
        pal_map_levels(levels, built);
        for (int g = 0; g < 256; ++g)
            ASSERT_EQ(levels[g], pal_table_nearest(rgb_code15(uint8_t(g), uint8_t(g), uint8_t(g)), built)) << g;
        // The count goes full, then a third plus one, then full again, so an answer kept for the
        // smaller count must not come back when the full count is asked again.
        for (uint16_t n : {built, uint16_t(1 + built / 3), built})
            for (int16_t bits : {24, 32}) {
                const int step = bits / 8;
                const int16_t width = 500;
                std::vector<uint8_t> row(size_t(step) * width);
                for (int i = 0; i < width; ++i) {
                    uint8_t* px = &row[size_t(step) * i];
                    for (int k = 0; k < step; ++k) px[k] = next();
                    // About three pixels in four get equal channels, mixing grey and coloured
                    // pixels in one row.
                    if (next() % 4 != 0) px[1] = px[2] = px[0];  // mostly grey
                }
                for (int16_t order : {0, 1}) {
                    std::vector<uint8_t> want(width);
                    for (int i = 0; i < width; ++i) {
                        const uint8_t* px = &row[size_t(step) * i];
                        // The expected index is each pixel's own lookup, with the bytes taken as
                        // R, G, B after swapping for order 1.
                        uint16_t code = order == 1 ? rgb_code15(px[2], px[1], px[0]) : rgb_code15(px[0], px[1], px[2]);
                        want[i] = uint8_t(pal_table_nearest(code, n));
                    }
                    std::vector<uint8_t> out(width);
                    pal_map_row(row.data(), width, bits, out.data(), n, order);
                    EXPECT_EQ(out, want) << t << " " << bits << " " << order;
                    // A copy is mapped onto itself, so the source row stays intact for the next
                    // order.
                    std::vector<uint8_t> same = row;
                    pal_map_row(same.data(), width, bits, same.data(), n, order);
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), same.begin())) << t << " " << bits << " " << order;
                }
            }
    }
}

// An 8-bit source counts as success with nothing done: src is never allocated, and dst keeps its
// width of 77 and its flags of 0.
TEST_F(Reduce, EightBitSourcesAreLeftAlone) {
    VBuf src{}, dst{};
    ASSERT_EQ(vbuf_init(&src, 4, 4, 8), 0);
    dst.width = 77;
    EXPECT_EQ(reduce_to_256(&src, &dst, 0, 256), 1);
    EXPECT_EQ(dst.width, 77);
    EXPECT_EQ(dst.flags, 0);
}

// The reduction in place gives the image, palette and header the reduction into a second
// buffer gives, in each kind of storage (a temporary file takes the second-buffer road), for
// 24 and 32-bit pixels of both byte orders and widths whose rows have padding.
TEST_F(Reduce, InPlaceGivesTheSameImageInEveryStorage) {
    // Each storage kind is reached by switching the others off in the machine settings and
    // allocating with VBUF_ALLOC_NO_CONV, and the kind is checked after allocation.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        uint16_t mode, kind;
    } cases[] = {
        {"conventional", {}, VBUF_ALLOC_ANY, VBUF_CONV},
        {"EMS", {}, VBUF_ALLOC_NO_CONV, VBUF_EMS},
        {"XMS", {{"EMS", "off"}}, VBUF_ALLOC_NO_CONV, VBUF_XMS},
        {"file", {{"EMS", "off"}, {"XMS", "off"}}, VBUF_ALLOC_NO_CONV, VBUF_DISK},
    };
    for (const auto& c : cases) {
        for (int16_t bits : {24, 32}) {
            for (int16_t width : {1, 37, 203}) {
                SCOPED_TRACE(std::string(c.what) + " " + std::to_string(bits) + " bits, width " +
                             std::to_string(width));
                // A fresh machine for each combination, so the settings and handle counts start
                // over.
                fresh_machine(c.settings);
                const int16_t height = 45;
                auto fill = [&](VBuf& v) {
                    ASSERT_EQ(vbuf_init(&v, width, height, bits), 0);
                    ASSERT_EQ(vbuf_alloc(&v, c.mode), 1);
                    ASSERT_EQ(v.flags & VBUF_STORAGE, c.kind);
                    v.byte_order = uint8_t(width % 2);
                    v.orientation = ORIENT_BOTTOM_UP;
                    v.flags |= VBUF_GREY;
                    for (int16_t r = 0; r < height; ++r) {
                        Bytes row = zt::pattern_row(r, uint32_t(v.row_bytes));
                        // In every third pixel, the second byte is copied from the first.
                        for (int x = 0; x < width; x += 3) row[size_t(x) * bits / 8 + 1] = row[size_t(x) * bits / 8];
                        ASSERT_EQ(vbuf_write_row(&v, row.data(), r, uint32_t(v.row_bytes)), v.row_bytes);
                    }
                };
                // a and b are filled alike; a is reduced into want and b in place, and the two
                // results must match.
                VBuf a{}, b{};
                fill(a);
                fill(b);
                VBuf want{};
                ASSERT_EQ(reduce_to_256(&a, &want, 0, 256), 1);
                ASSERT_EQ(reduce_in_place(&b), 1);
                EXPECT_EQ(b.bits, 8);
                EXPECT_EQ(b.row_bytes, want.row_bytes);
                EXPECT_EQ(b.total_bytes, want.total_bytes);
                EXPECT_EQ(b.palette_size, want.palette_size);
                // Storage bits are left out because b keeps its own storage while want may be
                // placed elsewhere.
                EXPECT_EQ(b.flags & ~VBUF_STORAGE, want.flags & ~VBUF_STORAGE);
                EXPECT_EQ(b.byte_order, 0);
                EXPECT_EQ(b.orientation, want.orientation);
                EXPECT_EQ(0, std::memcmp(b.palette, want.palette, sizeof b.palette));
                EXPECT_EQ(indices(b), indices(want));
                vbuf_free(&a);
                vbuf_free(&b);
                vbuf_free(&want);
                // Freeing the three buffers must return every EMS and XMS handle, including any
                // used on the way.
                EXPECT_EQ(ems_driver_handles_in_use(), 0);
                EXPECT_EQ(xms_driver_handles_in_use(), 0);
            }
        }
    }
}

// Each case makes one step fail and expects that error code, a dst left with no storage, and
// nothing still allocated.
TEST_F(Reduce, FailuresAreReportedAndReleaseTheDestination) {
    std::vector<RGB> px;
    for (int i = 0; i < 40 * 30; ++i) px.push_back({uint8_t(i * 7), uint8_t(i * 3), uint8_t(i)});
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        int16_t want;
    } cases[] = {
        {"no storage for the result", {{"EMS", "off"}, {"XMS", "off"}, {"FAIL_CREATE", "1"}}, ERR_NO_MEMORY},
        {"no histogram", {{"FAIL_ALLOC_ABOVE", "60000"}}, ERR_NO_MEMORY},
        {"a row of the result cannot be stored", {}, ERR_WRITE},
        {"a source row cannot be read", {{"EMS", "off"}}, ERR_READ},
    };
    for (const auto& c : cases) {
        fresh_machine(c.settings);
        VBuf src{};
        ASSERT_EQ(vbuf_init(&src, 40, 30, 24), 0);
        // Only the read case keeps its source out of conventional memory, so its rows pass through
        // the XMS moves that the armed failure hits.
        ASSERT_EQ(vbuf_alloc(&src, std::string(c.what).find("read") != std::string::npos ? VBUF_ALLOC_NO_CONV
                                                                                         : VBUF_ALLOC_ANY),
                  1);
        for (int16_t r = 0; r < 30; ++r) vbuf_write_row(&src, zt::pattern_row(r, 120).data(), r, 120);
        // Each failure is armed a number of maps or moves past the driver's current count, so it
        // strikes partway through the reduction rather than on the first call.
        if (c.want == ERR_WRITE) ems_driver_faults().fail_map_at = ems_driver_faults().maps + 7;
        if (c.want == ERR_READ) xms_driver_faults().fail_move_at = xms_driver_faults().moves + 20;
        VBuf dst{};
        EXPECT_EQ(reduce_to_256(&src, &dst, 0, 256), c.want) << c.what;
        EXPECT_EQ(dst.flags & VBUF_STORAGE, 0) << c.what;
        // The in-place repeat runs for the read failure and for the one case with a single
        // setting.
        if (c.want == ERR_READ || c.settings.size() == 1) {
            // the same failures in place (which needs no storage for the result)
            if (c.want == ERR_READ) xms_driver_faults().fail_move_at = xms_driver_faults().moves + 20;
            EXPECT_EQ(reduce_in_place(&src), c.want) << c.what << ", in place";
        }
        vbuf_free(&src);
        EXPECT_EQ(ems_driver_handles_in_use(), 0) << c.what;
        EXPECT_EQ(xms_driver_handles_in_use(), 0) << c.what;
        // Conventional memory in use must be back to 0 bytes after both runs.
        EXPECT_EQ(dos_mem_used_bytes(), 0u) << c.what;
    }
}

// Each share is error * weight / divisor added to a channel, then clamped to 0..255. For example,
// 16 * 7 / 16 = 7, -7, and 8 * 7 / 16 = 3 by truncation, which gives 107, 93 and 103. Order 1
// swaps the red and blue bytes. A divisor of 0 or a 16-bit depth leaves the pixel as it was.
TEST(PixelAddError, SharesAreClampedAndADivisorOfZeroAddsNothing) {
    struct Case {
        Bytes px;
        int16_t er, eg, eb, weight, divisor, order, bits;
        Bytes want;
    } cases[] = {
        {{100, 100, 100}, 16, -16, 8, 7, 16, 0, 24, {107, 93, 103}},
        {{100, 100, 100}, 16, -16, 8, 7, 16, 1, 24, {103, 93, 107}},
        {{250, 5, 100, 9}, 300, -300, 0, 1000, 100, 0, 32, {255, 0, 100, 9}},  // 300000: no 16-bit wrap
        {{100, 100, 100}, 16, 16, 16, 7, 0, 0, 24, {100, 100, 100}},
        {{100, 100, 100}, 16, 16, 16, 7, 16, 0, 16, {100, 100, 100}},
    };
    for (const auto& c : cases) {
        Bytes px = c.px;
        pixel_add_error(px.data(), 0, c.er, c.eg, c.eb, c.weight, c.divisor, c.order, c.bits);
        EXPECT_EQ(px, c.want);
    }
    // reduce_mode is global, so it is put back to 0 for the reductions that follow.
    reduce_set_mode(3);
    EXPECT_EQ(reduce_mode, 3);
    reduce_set_mode(0);
}
