// The screen sink's mapping mode: decoded rows become palette indices in the caller's buffer,
// packed at its start, and nothing is drawn.
#include <gtest/gtest.h>

#include <vector>

#include "lib/buffer/palette.hpp"
#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/reduce.hpp"
#include "lib/display/screen_sink.hpp"

namespace {

// 256 colours whose 15-bit codes all differ, so each maps back to its own entry.
std::vector<uint8_t> distinct_palette() {
    // Red, green and blue take bits 0-2, 3-5 and 6-7 of i in steps that are multiples of 8. The
    // small added offsets stay inside one 5-bit step, so each entry keeps its own 15-bit code.
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) {
        pal[3 * i] = uint8_t((i & 7) * 32 + 4);
        pal[3 * i + 1] = uint8_t(((i >> 3) & 7) * 32 + 9);
        pal[3 * i + 2] = uint8_t((i >> 6) * 64 + 17);
    }
    return pal;
}

TEST(ScreenSink, MappingModePacksIndexRowsAtTheBufferStart) {
    auto pal = distinct_palette();
    const int w = 7, rows = 5;
    for (int16_t kind : {int16_t(6), int16_t(7), int16_t(8), int16_t(9), int16_t(10)}) {
        // Kinds 6 and 8 deliver B, G, R bytes; the others deliver R, G, B.
        bool bgr = kind == 6 || kind == 8;
        std::vector<uint8_t> buf(3 * w * rows);
        std::vector<uint8_t> want(w * rows);
        for (int k = 0; k < w * rows; ++k) {
            // Because 37 is odd, different k below 256 give different indices. For example, k = 1
            // gives 42.
            int i = (k * 37 + 5) & 255;
            want[k] = uint8_t(i);
            const uint8_t* e = &pal[3 * i];
            buf[3 * k] = bgr ? e[2] : e[0];
            buf[3 * k + 1] = e[1];
            buf[3 * k + 2] = bgr ? e[0] : e[2];
        }
        std::vector<uint8_t> tail(buf.begin() + w * rows, buf.end());
        ASSERT_EQ(screen_sink_open(pal.data(), kind, SINK_MAP_ONLY, 0, 0, 1, 0, 0), 1);
        EXPECT_EQ(screen_sink_state.direct, 0);
        // Two writes, as two bands.
        ASSERT_EQ(screen_sink_write(buf.data(), w, 2, SINK_MAP_ONLY), 1);
        ASSERT_EQ(screen_sink_write(buf.data() + 3 * w * 2, w, 3, SINK_MAP_ONLY), 1);
        // Each write packs its indices at the start of the pointer it was given. The second band
        // therefore lands at byte 6 * w = 42, where that band's RGB input began.
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 2 * w),
                  std::vector<uint8_t>(want.begin(), want.begin() + 2 * w))
            << "kind " << kind;
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 6 * w, buf.begin() + 9 * w),
                  std::vector<uint8_t>(want.begin() + 2 * w, want.end()))
            << "kind " << kind;
        EXPECT_EQ(screen_sink_close(SINK_MAP_ONLY), 1);
    }
}

TEST(ScreenSink, GreyRowsMapAsTheNearestColourTableSays) {
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i);
    const int w = 256;
    std::vector<uint8_t> buf(3 * w);
    for (int x = 0; x < w; ++x) buf[3 * x] = buf[3 * x + 1] = buf[3 * x + 2] = uint8_t(x);
    ASSERT_EQ(screen_sink_open(pal.data(), SINK_GREY, SINK_MAP_ONLY, 0, 0, -1, 0, 0), 1);
    ASSERT_EQ(screen_sink_write(buf.data(), w, 1, SINK_MAP_ONLY), 1);
    // The expected index is looked up in the same nearest-colour table, from the pixel's 15-bit
    // code.
    pal_table_build(pal.data(), 256);
    for (int x = 0; x < w; ++x) {
        uint16_t want = pal_table_nearest(rgb_code15(uint8_t(x), uint8_t(x), uint8_t(x)), 256);
        ASSERT_EQ(buf[x], want) << x;
        // The index stands for a grey within the 15-bit code's step.
        EXPECT_EQ(buf[x] >> 3, x >> 3) << x;
    }
}

TEST(ScreenSink, NoRowsChangeNothing) {
    auto pal = distinct_palette();
    std::vector<uint8_t> buf(30, 0x42);
    ASSERT_EQ(screen_sink_open(pal.data(), 6, SINK_MAP_ONLY, 0, 0, 1, 0, 0), 1);
    EXPECT_EQ(screen_sink_write(buf.data(), 10, 0, SINK_MAP_ONLY), 1);
    // With zero rows not a single byte changes, not even at the buffer start.
    EXPECT_EQ(buf, std::vector<uint8_t>(30, 0x42));
}

TEST(ScreenSink, WithoutAPaletteRowsBecomeFifteenBitPixels) {
    std::vector<uint8_t> buf = {0xFF, 0xFF, 0xFF, 0x08, 0x10, 0xF8};
    ASSERT_EQ(screen_sink_open(nullptr, 6, SINK_MAP_ONLY, 0, 0, 1, 0, 0), 1);
    // Opened without a palette, the sink converts to colour words instead of indices.
    EXPECT_EQ(screen_sink_state.direct, 1);
    ASSERT_EQ(screen_sink_write(buf.data(), 2, 1, SINK_MAP_ONLY), 1);
    // Bits 10-14 from the third byte, 5-9 from the second, 0-4 from the first.
    EXPECT_EQ(buf[0] | buf[1] << 8, 0x7FFF);
    // The second pixel gives 0xF8 >> 3 = 31, 0x10 >> 3 = 2 and 0x08 >> 3 = 1, stored low byte
    // first in bytes 2-3.
    EXPECT_EQ(buf[2] | buf[3] << 8, (31 << 10) | (2 << 5) | 1);
}

}  // namespace
