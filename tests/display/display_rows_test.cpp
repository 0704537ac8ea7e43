// Rows one at a time: placement from the bottom, the banked and linear writers' clipping and
// bank crossing, and rows of 1, 4 and 8 bits on 256-colour and HiColor screens.
#include <gtest/gtest.h>

#include <vector>

#include "display/display_support.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/vga_bios.hpp"
#include "lib/display/vga_rows.hpp"
#include "lib/display/vga_show.hpp"
#include "platform/bus/bus.hpp"
#include "support/test_support.hpp"

namespace {

// Puts every row of the image with vga_put_row, top row first.
void put_all(dt::Image& img, const dt::Screen& s) {
    std::vector<uint8_t> row(size_t(img.v.row_bytes));
    for (int r = 0; r < img.v.height; ++r) {
        // Call r to vga_put_row takes its bytes from stored row height − 1 − r, so the first call
        // carries stored row height − 1.
        vbuf_read_row(&img.v, row.data(), int16_t(img.v.height - 1 - r), uint32_t(img.v.row_bytes));
        // Each call passes the image's full width and height and the screen's access and size, and
        // is expected to return 1.
        EXPECT_EQ(vga_put_row(&img.v, row.data(), img.v.width, img.v.height, int16_t(r), s.access, s.sw, s.sh), 1);
    }
}

TEST(Rows, PlacementCountsUpFromTheBottom) {
    struct R {
        int w, h, x, y;
    };
    // A screen-sized picture at y = 0: top row on line 0; 100 rows at y = 0: lines 380-479,
    // at y = 20: lines 360-459; raised over the top or pushed off the right: cut.
    for (const R& c :
         {R{640, 480, 0, 0}, R{200, 100, 0, 0}, R{200, 100, 30, 20}, R{200, 100, 500, 420}, R{640, 480, 0, 7}}) {
        // The same placement is checked on a 256-colour screen and on a HiColor screen.
        for (bool hicolor : {false, true}) {
            dt::Screen s = dt::screen_on("et4000", 2, hicolor);
            dt::Pic p = dt::pattern(c.w, c.h);
            dt::Image img;
            dt::make_image(img, p, 8, ORIENT_BOTTOM_UP, 0, int16_t(c.x), int16_t(c.y));
            // Only the 256-colour screen gets the picture's palette loaded into the DAC.
            if (!hicolor) vga_load_dac(p.palette.data());
            dt::MemoryGuard guard;
            put_all(img, s);
            // The guard spans only the row writes, so a write outside the allowed memory at any
            // placement shows here.
            EXPECT_EQ(guard.first_change(), -1);
            Frame f = capture_vga();
            std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x) + "," +
                               std::to_string(c.y) + (hicolor ? " HiColor" : "");
            // The writers drop what lies off the screen; the rest is the picture.
            dt::Pic seen = p;
            dt::expect_picture(f, seen, 8, c.x, c.y, what);
        }
    }
}

TEST(Rows, BankCrossingInTheMiddleOfARow) {
    // et4000 at kind 3 gives an 800-wide, 256-colour banked screen, as the assert checks.
    dt::Screen s = dt::screen_on("et4000", 3, false);
    ASSERT_EQ(s.sw, 800);
    std::vector<uint8_t> row(800);
    // i * 7 + 1 makes neighbouring bytes differ, so a shift at the bank boundary would show.
    for (int i = 0; i < 800; ++i) row[size_t(i)] = uint8_t(i * 7 + 1);
    bus_trace_enable(true);
    bus_trace_clear();
    // Line 81 starts at offset 64800: 736 bytes in bank 0, 64 in bank 1.
    svga_write_row(row.data(), 81, 0, 800, 800, 600);
    std::vector<uint16_t> banks;
    for (const auto& a : bus_trace())
        if (a.write && a.port == 0x3CD) banks.push_back(a.value);
    // Exactly two bank writes: one for the start of the row and one at the crossing.
    EXPECT_EQ(banks, (std::vector<uint16_t>{0x00, 0x11}));
    bus_trace_enable(false);
    Frame f = capture_vga();
    for (int i = 0; i < 800; ++i) ASSERT_EQ(f.index[81 * 800 + size_t(i)], row[size_t(i)]) << i;
    // Read back across the same boundary.
    std::vector<uint8_t> back(800, 0);
    svga_read_row(back.data(), 81, 0, 800, 800, 600);
    EXPECT_EQ(back, row);
}

TEST(Rows, WritersClipAtEveryEdge) {
    struct C {
        int line, x, count;
        int first, n;  // screen columns written: first .. first + n - 1 (n = 0: none)
        int from;      // row byte written first
    };
    const C cases[] = {{10, 0, 10, 0, 10, 0}, {10, 636, 10, 636, 4, 0}, {10, 640, 5, 0, 0, 0},    {10, 900, 5, 0, 0, 0},
                       {10, -3, 10, 0, 7, 3}, {10, -20, 10, 0, 0, 0},   {10, 5, 0, 0, 0, 0},      {10, 5, -4, 0, 0, 0},
                       {-1, 0, 10, 0, 0, 0},  {480, 0, 10, 0, 0, 0},    {479, -1, 700, 0, 640, 1}};
    std::vector<uint8_t> row(1024);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i % 255 + 1);  // never 0
    for (const C& c : cases) {
        for (bool linear : {false, true}) {
            dt::screen_on(linear ? "vga" : "et4000", linear ? 0 : 2, false);
            int sw = linear ? 320 : 640, sh = linear ? 200 : 480;
            // Lines are scaled to the 200-line screen, so 10 becomes 4. −1 is left as it is,
            // because the guard only scales lines above 0.
            int line = linear && c.line > 0 ? c.line * 200 / 480 : c.line;
            // 480 maps to sh, the first line below the screen, and 479 maps to sh − 1, the last
            // line.
            if (c.line == 480) line = sh;
            if (c.line == 479) line = sh - 1;
            int x = c.x, count = c.count, first = c.first, n = c.n;
            if (linear) {
                // The same cases on a 320-wide screen.
                if (x >= 600) x = x - 640 + 320;
                if (first >= 600) first = first - 640 + 320;
                if (n == 640) n = 320;
            }
            dt::MemoryGuard guard;
            if (linear)
                vga13_write_row(row.data(), line, x, count, sw, sh);
            else
                svga_write_row(row.data(), line, x, count, sw, sh);
            EXPECT_EQ(guard.first_change(), -1);
            Frame f = capture_vga();
            std::string what = std::string(linear ? "linear" : "banked") + " line " + std::to_string(line) + " x " +
                               std::to_string(x) + " count " + std::to_string(count);
            long drawn = 0;
            // Since no row byte is 0, counting the non-zero bytes in the freshly set frame counts
            // the columns written.
            for (uint8_t v : f.index) drawn += v != 0;
            EXPECT_EQ(drawn, n) << what;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(f.index[size_t(line) * sw + first + i], row[size_t(c.from + i)]) << what << " column " << i;
        }
    }
}

TEST(Rows, OneBitRowOfTenPixelsDrawsTen) {
    dt::Screen s = dt::screen_on("et4000", 2, false);
    std::vector<uint8_t> fill(640, 0x77);
    // The bottom line is filled with 77h first, so drawn and untouched columns can be told apart.
    svga_write_row(fill.data(), 479, 0, 640, 640, 480);
    dt::Pic p = dt::pattern(10, 1);
    dt::Image img;
    dt::make_image(img, p, 1);
    std::vector<uint8_t> row(size_t(img.v.row_bytes), 0xFF);
    vbuf_read_row(&img.v, row.data(), 0, uint32_t(img.v.row_bytes));
    row[1] |= 0x3F;  // bits beyond the tenth pixel are not drawn
    vga_put_row(&img.v, row.data(), 10, 1, 0, s.access, s.sw, s.sh);
    Frame f = capture_vga();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f.index[479 * 640 + size_t(i)], p.index[size_t(i)] & 1) << i;
    // The columns past the tenth pixel keep the 77h fill.
    for (int i = 10; i < 640; ++i) ASSERT_EQ(f.index[479 * 640 + size_t(i)], 0x77) << i;
}

TEST(Rows, EveryDepthOnBothScreens) {
    const dt::Pic p = dt::reduced(dt::rose());
    struct R {
        int bits;
        bool hicolor;
    };
    for (const R& r : {R{1, false}, R{4, false}, R{8, false}, R{1, true}, R{4, true}, R{8, true}, R{16, true},
                       R{24, true}, R{32, true}}) {
        // Each depth is drawn twice, with make_image's order argument at 0 and at 1.
        for (uint8_t order : {uint8_t(0), uint8_t(1)}) {
            // hicolor=0 selects the 256-colour screen; the plain setting selects HiColor.
            zt::fresh_machine({{"ADAPTER", r.hicolor ? "video7" : "video7,hicolor=0"}});
            dt::Image img;
            dt::make_image(img, p, r.bits, ORIENT_TOP_DOWN, order, 13, 21);
            display_state.display_mode = 3;
            dt::MemoryGuard guard;
            EXPECT_EQ(vga_show_image(&img.v, 0, 0), 1);
            EXPECT_EQ(guard.first_change(), -1);
            std::string what =
                std::to_string(r.bits) + " bits" + (r.hicolor ? " HiColor" : "") + " order " + std::to_string(order);
            dt::expect_picture(capture_vga(), p, r.bits, 13, 21, what);
        }
    }
}

TEST(Rows, DeepRowsAreNotDrawnOnA256ColourScreen) {
    dt::Screen s = dt::screen_on("et4000", 2, false);
    dt::Pic p = dt::pattern(16, 2);
    for (int bits : {16, 24, 32}) {
        dt::Image img;
        dt::make_image(img, p, bits);
        std::vector<uint8_t> row(size_t(img.v.row_bytes), 0x55);
        // On a 256-colour screen, 16-, 24- and 32-bit rows are refused with 0, and the frame stays
        // all zero.
        EXPECT_EQ(vga_put_row(&img.v, row.data(), 16, 2, 0, s.access, s.sw, s.sh), 0);
    }
    Frame f = capture_vga();
    for (uint8_t v : f.index) ASSERT_EQ(v, 0);
}

TEST(Rows, ModeThirteenAndGrabbingTheScreenBack) {
    for (const char* adapter : {"vga", "et4000,hicolor=0"}) {
        zt::fresh_machine({{"ADAPTER", adapter}});
        // Kind 2 ends at 13h on plain VGA, as the mode tests expect, and at 2Eh on the et4000.
        display_state.display_mode = 2;
        dt::Pic p = dt::pattern(90, 40);
        dt::Image img;
        dt::make_image(img, p, 8, ORIENT_BOTTOM_UP, 0, 17, 23);
        ASSERT_EQ(vga_show_image(&img.v, 0, 0), 1);
        dt::expect_picture(capture_vga(), p, 8, 17, 23, adapter);
        // The area the picture was placed on reads back as the picture, top row first.
        dt::Image grab;
        ASSERT_EQ(vga_grab_area(&grab.v, 17, 23, 90, 40), 1);
        // The grab is top-down, so stored row r is the picture's row r.
        EXPECT_EQ(grab.v.orientation, ORIENT_TOP_DOWN);
        std::vector<uint8_t> row(size_t(grab.v.row_bytes));
        for (int r = 0; r < 40; ++r) {
            vbuf_read_row(&grab.v, row.data(), int16_t(r), uint32_t(grab.v.row_bytes));
            for (int i = 0; i < 90; ++i) ASSERT_EQ(row[size_t(i)], p.index[size_t(r) * 90 + i]) << adapter << " " << r;
        }
        // The grabbed palette comes from the DAC, so its bytes have the low two bits cleared.
        EXPECT_EQ(grab.v.palette[3 * 5 + 1], p.palette[3 * 5 + 1] & 0xFC);
    }
}

}  // namespace
