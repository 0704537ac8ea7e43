// The screen sink's drawing mode: rows drawn while they are decoded, in the order the decoder
// delivers them; index rows through the DAC, colour rows as HiColor words; and the mapping
// mode leaving the adapter alone.
#include <gtest/gtest.h>

#include <vector>

#include "display/display_support.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/hicolor.hpp"
#include "lib/display/screen_sink.hpp"
#include "lib/display/vga_bios.hpp"
#include "platform/bus/bus.hpp"
#include "platform/screen/screen.hpp"
#include "support/test_support.hpp"

namespace {

// The picture's rows in delivery order as B, G, R bytes (each colour a palette entry).
std::vector<uint8_t> delivered(const dt::Pic& p, int direction) {
    std::vector<uint8_t> out(size_t(p.width) * p.height * 3);
    for (int k = 0; k < p.height; ++k) {
        int r = direction > 0 ? p.height - 1 - k : k;
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* e = &p.palette[3 * size_t(p.index[size_t(r) * p.width + x])];
            uint8_t* o = &out[(size_t(k) * p.width + x) * 3];
            o[0] = e[2], o[1] = e[1], o[2] = e[0];
        }
    }
    return out;
}

// Writes the rows in bands of up to `band` rows, as the decode driver does.
void write_bands(std::vector<uint8_t> rows, int width, int height, int band) {
    for (int k = 0; k < height; k += band) {
        int n = std::min(band, height - k);
        std::vector<uint8_t> buf(rows.begin() + long(k) * width * 3, rows.begin() + long(k + n) * width * 3);
        ASSERT_EQ(screen_sink_write(buf.data(), int16_t(width), int16_t(n), SINK_DRAW), 1);
    }
}

TEST(SinkDrawing, PlacementByDeliveryOrder) {
    struct C {
        int h, direction, y;
        int first_line;  // the line of the picture's top row
    };
    for (const C& c : {C{480, 1, 0, 0}, C{480, -1, 0, 0}, C{480, -1, 10, -10}, C{200, -1, 0, 0}, C{200, 1, 0, 280},
                       C{200, 1, 30, 250}, C{100, -1, 470, -470}}) {
        zt::fresh_machine({{"ADAPTER", "et4000"}});
        display_state.display_mode = 2;
        dt::Pic p = dt::pattern(300, c.h);
        dt::MemoryGuard guard;
        ASSERT_EQ(screen_sink_open(p.palette.data(), SINK_BGR, SINK_DRAW, 7, int16_t(c.y), int16_t(c.direction), 0, 0),
                  1);
        write_bands(delivered(p, c.direction), 300, c.h, 7);
        EXPECT_EQ(screen_sink_close(SINK_DRAW), 1);
        EXPECT_EQ(guard.first_change(), -1);
        Frame f = capture_vga();
        std::string what =
            std::to_string(c.h) + " rows, direction " + std::to_string(c.direction) + ", y " + std::to_string(c.y);
        // A palette sink never takes a HiColor mode.
        ASSERT_EQ(f.kind, FrameKind::Indexed8) << what;
        ASSERT_EQ(f.height, 480);
        long wrong = 0;
        for (int line = 0; line < 480; ++line)
            for (int X = 0; X < 640; ++X) {
                int r = line - c.first_line, px = X - 7;
                uint8_t want = (r >= 0 && r < c.h && px >= 0 && px < 300) ? p.index[size_t(r) * 300 + px] : 0;
                wrong += f.index[size_t(line) * 640 + X] != want;
            }
        EXPECT_EQ(wrong, 0) << what;
        for (int i = 0; i < 768; ++i) ASSERT_EQ(f.dac6[size_t(i)], p.palette[size_t(i)] >> 2);
    }
}

TEST(SinkDrawing, HiColorRowsAtTheirColumn) {
    zt::fresh_machine({{"ADAPTER", "paradise"}});
    display_state.display_mode = 3;
    dt::Pic p = dt::pattern(50, 30);
    ASSERT_EQ(screen_sink_open(nullptr, SINK_BGR, SINK_DRAW, 10, 0, -1, 0, 0), 1);
    EXPECT_EQ(screen_sink_state.sw, 800);
    write_bands(delivered(p, -1), 50, 30, 4);
    Frame f = capture_vga();
    ASSERT_EQ(f.kind, FrameKind::Rgb15);
    ASSERT_EQ(f.width, 800);
    for (int line = 0; line < 30; ++line) {
        EXPECT_EQ(f.words[size_t(line) * 800 + 9], 0);
        for (int x = 0; x < 50; ++x) {
            const uint8_t* e = &p.palette[3 * size_t(p.index[size_t(line) * 50 + x])];
            ASSERT_EQ(f.words[size_t(line) * 800 + 10 + x], dt::word15(e[0], e[1], e[2])) << line << "," << x;
        }
        EXPECT_EQ(f.words[size_t(line) * 800 + 60], 0);
    }
}

// A HiColor mode of the same kind left on the screen is not taken for the 256-colour mode
// that index rows need.
TEST(SinkDrawing, PaletteSinkAfterAHiColorPicture) {
    for (bool restored : {false, true}) {
        zt::fresh_machine({{"ADAPTER", "et4000"}});
        display_state.display_mode = 2;
        int16_t access = SCREEN_NONE, w = 0, h = 0;
        ASSERT_EQ(hicolor_pick_mode(&access, &w, &h), 1);
        if (restored) vga_restore_mode(3, 0);
        dt::Pic p = dt::pattern(32, 16);
        ASSERT_EQ(screen_sink_open(p.palette.data(), SINK_BGR, SINK_DRAW, 0, 0, -1, 0, 0), 1);
        write_bands(delivered(p, -1), 32, 16, 16);
        Frame f = capture_vga();
        ASSERT_EQ(f.kind, FrameKind::Indexed8) << restored;
        for (int x = 0; x < 32; ++x) EXPECT_EQ(f.index[size_t(x)], p.index[size_t(x)]);
    }
}

TEST(SinkDrawing, CountZeroChangesNothing) {
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    dt::Pic p = dt::pattern(20, 2);
    ASSERT_EQ(screen_sink_open(p.palette.data(), SINK_BGR, SINK_DRAW, 0, 0, 1, 0, 0), 1);
    auto rows = delivered(p, 1);
    Frame before = capture_vga();
    int32_t counter = screen_sink_state.counter;
    EXPECT_EQ(screen_sink_write(rows.data(), 20, 0, SINK_DRAW), 1);
    EXPECT_EQ(screen_sink_state.counter, counter);
    EXPECT_EQ(capture_vga().index, before.index);
}

TEST(SinkDrawing, MappingModeTouchesNoAdapter) {
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    screen_log_keep(true);
    screen_log_clear();
    int16_t mode = 0, page = 0;
    dt::Pic p = dt::pattern(40, 8);
    auto rows = delivered(p, 1);
    bus_trace_enable(true);
    bus_trace_clear();
    dt::MemoryGuard guard;
    for (const uint8_t* pal : {(const uint8_t*)p.palette.data(), (const uint8_t*)nullptr}) {
        ASSERT_EQ(screen_sink_open(pal, SINK_BGR, SINK_MAP_ONLY, 0, 0, 1, 0, 0), 1);
        auto buf = rows;
        ASSERT_EQ(screen_sink_write(buf.data(), 40, 8, SINK_MAP_ONLY), 1);
        ASSERT_EQ(screen_sink_close(SINK_MAP_ONLY), 1);
    }
    EXPECT_TRUE(bus_trace().empty());
    bus_trace_enable(false);
    EXPECT_EQ(guard.first_change(), -1);
    for (uint32_t a = 0xA0000; a < 0xB0000; ++a) ASSERT_EQ(real_mem()[a], guard.before[a]);
    vga_get_bios_mode(&mode, &page);
    EXPECT_EQ(mode, 3);
    screen_present();
    EXPECT_EQ(screen_log_count(), 0);
}

// The decode driver draws colour rows directly only when HiColor is usable for the kind;
// whichever way it goes, the frame has the right colours and no mixed pixels.
TEST(SinkDrawing, HiColorPresentAgainstUsable) {
    struct R {
        const char* adapter;
        bool direct;
    };
    for (const R& r : {R{"et4000", true}, R{"ati", true}, R{"ati,hicolorbios=0", false}, R{"et4000,dactype=2", false},
                       R{"et4000:512", false}, R{"trident,hicolor=0", false}}) {
        zt::fresh_machine({{"ADAPTER", r.adapter}});
        dt::Pic p = dt::pattern(64, 48);
        vga_set_mode(2);
        bool direct = display_state.hicolor_available == 1 && hicolor_present() == 1;
        EXPECT_EQ(direct, r.direct) << r.adapter;
        ASSERT_EQ(screen_sink_open(direct ? nullptr : p.palette.data(), SINK_BGR, SINK_DRAW, 0, 0, -1, 0, 0), 1);
        write_bands(delivered(p, -1), 64, 48, 8);
        Frame f = capture_vga();
        ASSERT_EQ(f.kind, direct ? FrameKind::Rgb15 : FrameKind::Indexed8) << r.adapter;
        for (int line = 0; line < 48; ++line)
            for (int x = 0; x < 64; ++x) {
                const uint8_t* e = &p.palette[3 * size_t(p.index[size_t(line) * 64 + x])];
                const uint8_t* got = &f.rgb[(size_t(line) * f.width + x) * 3];
                // 5 bits a channel in HiColor, 6 through the DAC.
                int shift = direct ? 3 : 2;
                for (int k = 0; k < 3; ++k) ASSERT_EQ(got[k] >> shift, e[k] >> shift) << r.adapter;
            }
    }
    // A sink opened without a palette where no HiColor mode can be set draws nothing.
    zt::fresh_machine({{"ADAPTER", "ati,hicolorbios=0"}});
    EXPECT_EQ(screen_sink_open(nullptr, SINK_BGR, SINK_DRAW, 0, 0, -1, 0, 0), -17);
    int16_t mode = 0, page = 0;
    vga_get_bios_mode(&mode, &page);
    EXPECT_EQ(mode, 3);
    // Nor on an EGA or without an adapter, where nothing is drawn and nothing fails with a
    // palette.
    for (const char* adapter : {"ega", "none"}) {
        zt::fresh_machine({{"ADAPTER", adapter}});
        screen_log_keep(true);
        screen_log_clear();
        dt::Pic p = dt::pattern(16, 4);
        dt::MemoryGuard guard;
        ASSERT_EQ(screen_sink_open(p.palette.data(), SINK_BGR, SINK_DRAW, 0, 0, 1, 0, 0), 1);
        EXPECT_EQ(screen_sink_state.access, SCREEN_NONE);
        write_bands(delivered(p, 1), 16, 4, 4);
        EXPECT_EQ(guard.first_change(), -1);
        screen_present();
        EXPECT_EQ(screen_log_count(), 0) << adapter;
    }
}

}  // namespace
