// Nearest-neighbour resizing: the worked examples as golden values, the reference model of the
// rule against the frame for pictures of every depth squeezed and stretched, ImageMagick's
// -sample as a sanity check, and 24/32-bit rows repeated in HiColor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "display/display_support.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/resize.hpp"
#include "lib/display/vga_show.hpp"
#include "support/resize_model.hpp"
#include "support/test_support.hpp"

namespace {

int marked(const uint8_t* t) { return std::accumulate(t, t + 256, 0); }

TEST(Resize, StepTableExamples) {
    uint8_t t[256];
    std::memset(t, 0xEE, sizeof t);
    resize_step_table(0, t);
    EXPECT_EQ(marked(t), 0);
    // 3 to 8: out 7, step 2, extra 85, marks at 0, 3, 6, ...
    rz::AxisModel a(3, 8);
    EXPECT_EQ(a.out, 7);
    EXPECT_EQ(a.step, 2);
    EXPECT_EQ(a.extra, 85);
    resize_step_table(85, t);
    EXPECT_EQ(marked(t), 85);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(t[i], i % 3 == 0 ? 1 : 0) << i;
    EXPECT_EQ(rz::columns(3, 8), (std::vector<int32_t>{0, 0, 0, 1, 1, 2, 2, -1}));
    // 640 to 320: every other pixel (FF00h div 128 is 510, not 512: once in each 256 the
    // kept pixels are neighbours, and the next gap is three).
    rz::AxisModel b(640, 320);
    EXPECT_EQ(b.out, 320);
    EXPECT_EQ(b.step, 0);
    EXPECT_EQ(b.extra, 128);
    auto cols = rz::columns(640, 320);
    EXPECT_EQ(cols[0], 0);
    int gaps[4] = {};
    for (int m = 1; m < 320; ++m) {
        int gap = cols[size_t(m)] - cols[size_t(m - 1)];
        ASSERT_TRUE(gap >= 1 && gap <= 3) << m;
        gaps[gap]++;
    }
    EXPECT_EQ(gaps[1], gaps[3]);
    EXPECT_LE(gaps[1], 3);
    // 1024 to 640: 160 marked.
    rz::AxisModel c(1024, 640);
    EXPECT_EQ(c.out, 640);
    EXPECT_EQ(c.extra, 160);
    resize_step_table(160, t);
    EXPECT_EQ(marked(t), 160);
    // 500 rows to 480: 478 resized rows, the last drawn twice more.
    rz::AxisModel d(500, 480);
    EXPECT_EQ(d.out, 478);
    EXPECT_EQ(d.extra, 245);
    auto rows = rz::rows(500, 480);
    EXPECT_EQ(rows[477], rows[478]);
    EXPECT_EQ(rows[477], rows[479]);
    EXPECT_NE(rows[476], rows[477]);
    // 100 to 640 gives 639.
    EXPECT_EQ(rz::out_size(100, 640), 639);
    // The library's tables are the model's.
    for (int n : {1, 2, 3, 7, 85, 100, 128, 160, 245, 255, 256}) {
        resize_step_table(int16_t(n), t);
        auto m = rz::marks(n);
        EXPECT_EQ(std::vector<uint8_t>(t, t + 256), std::vector<uint8_t>(m.begin(), m.end())) << n;
    }
}

// The frame of a resized picture as the model says: target row j on line SH - y - th + j.
void expect_resized(const Frame& f, const dt::Pic& p, int bits, int tw, int th, int x, int y, const std::string& what) {
    bool hicolor = f.kind == FrameKind::Rgb15;
    ASSERT_TRUE(hicolor || f.kind == FrameKind::Indexed8) << what;
    tw = std::min(tw, f.width);
    th = std::min(th, f.height);
    auto cols = rz::columns(p.width, tw);
    auto rows = rz::rows(p.height, th);
    int top = f.height - y - th;
    long wrong = 0;
    for (int line = 0; line < f.height; ++line)
        for (int X = 0; X < f.width; ++X) {
            int m = X - x, j = line - top;
            uint16_t want = 0;
            if (m >= 0 && m < tw && j >= 0 && j < th && cols[size_t(m)] >= 0 && rows[size_t(j)] >= 0)
                want = dt::device_value(p, bits, cols[size_t(m)], rows[size_t(j)], hicolor);
            if (dt::frame_value(f, X, line) != want && wrong++ < 3) {
                ADD_FAILURE() << what << " at " << X << "," << line << ": " << dt::frame_value(f, X, line) << " not "
                              << want;
            }
        }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(Resize, FrameMatchesTheModelAtEveryDepth) {
    const dt::Pic big = dt::reduced(dt::plasma(300, 190));
    const dt::Pic small = dt::reduced(dt::rose());
    const dt::Pic odd = dt::pattern(7, 5);
    const dt::Pic wide = dt::pattern(640, 12);
    struct C {
        const dt::Pic* p;
        int tw, th, x, y;
    };
    const C sizes[] = {
        {&small, 150, 100, 3, 4},  // stretched
        {&big, 200, 130, 20, 11},  // squeezed
        {&big, 450, 120, 0, 0},    // stretched across, squeezed down
        {&small, 8, 480, 600, 0},  // narrow and the screen's height
        {&odd, 20, 17, 1, 2},      // odd width: the last pixel is the last one read
        {&wide, 320, 30, 5, 5},    // every other pixel
        {&big, 300, 480, 0, 0},    // height only
        {&small, 900, 900, 0, 0},  // cut to the screen
    };
    struct D {
        int bits;
        bool hicolor;
    };
    for (const D& d : {D{1, false}, D{4, false}, D{8, false}, D{1, true}, D{4, true}, D{8, true}, D{16, true},
                       D{24, true}, D{32, true}}) {
        for (const C& c : sizes) {
            zt::fresh_machine({{"ADAPTER", d.hicolor ? "et4000" : "trident,hicolor=0"}});
            dt::Image img;
            dt::make_image(img, *c.p, d.bits, d.bits == 16 ? ORIENT_TOP_DOWN : ORIENT_BOTTOM_UP, d.bits == 32 ? 1 : 0,
                           int16_t(c.x), int16_t(c.y));
            display_state.display_mode = 2;
            dt::MemoryGuard guard;
            ASSERT_EQ(vga_show_image(&img.v, int16_t(c.tw), int16_t(c.th)), 1);
            EXPECT_EQ(guard.first_change(), -1);
            std::string what = std::to_string(d.bits) + " bits" + (d.hicolor ? " HiColor " : " ") +
                               std::to_string(c.p->width) + "x" + std::to_string(c.p->height) + " to " +
                               std::to_string(c.tw) + "x" + std::to_string(c.th);
            Frame f = capture_vga();
            ASSERT_EQ(f.width, 640);
            expect_resized(f, *c.p, d.bits, c.tw, c.th, c.x, c.y, what);
        }
    }
}

TEST(Resize, RepeatedRowsInHiColorAreCopiesOfTheFirst) {
    const dt::Pic p = dt::plasma(60, 40);
    for (int bits : {24, 32}) {
        zt::fresh_machine({{"ADAPTER", "ati"}});
        dt::Image img;
        dt::make_image(img, p, bits);
        display_state.display_mode = 2;
        ASSERT_EQ(vga_show_image(&img.v, 150, 130), 1);
        Frame f = capture_vga();
        ASSERT_EQ(f.kind, FrameKind::Rgb15);
        auto rows = rz::rows(40, 130);
        int top = 480 - 130;
        for (int j = 1; j < 130; ++j) {
            if (rows[size_t(j)] != rows[size_t(j - 1)]) continue;
            for (int X = 0; X < 150; ++X)
                ASSERT_EQ(f.words[size_t(top + j) * 640 + X], f.words[size_t(top + j - 1) * 640 + X])
                    << bits << " bits, row " << j;
        }
        // The first copy is the picture.
        expect_resized(f, p, bits, 150, 130, 0, 0, std::to_string(bits) + " bits");
    }
}

TEST(Resize, CloseToImageMagickSample) {
    const dt::Pic p = dt::plasma(300, 190);
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    dt::Image img;
    dt::make_image(img, p, 24);
    display_state.display_mode = 2;
    const int tw = 200, th = 130;
    ASSERT_EQ(vga_show_image(&img.v, tw, th), 1);
    Frame f = capture_vga();
    ASSERT_EQ(f.kind, FrameKind::Rgb15);
    const dt::Pic s = dt::im_sample(p, tw, th);
    const int out_w = rz::out_size(300, tw);
    // The frame's picture and ImageMagick's, over the columns the resize fills.
    zt::Picture shown{out_w, th, 3, {}}, sampled{out_w, th, 3, {}};
    for (int j = 0; j < th; ++j) {
        const uint8_t* frame_row = &f.rgb[size_t(480 - th + j) * 640 * 3];
        const uint8_t* im_row = &s.pixels[size_t(j) * tw * 3];
        shown.pixels.insert(shown.pixels.end(), frame_row, frame_row + size_t(out_w) * 3);
        sampled.pixels.insert(sampled.pixels.end(), im_row, im_row + size_t(out_w) * 3);
    }
    double psnr = zt::psnr(shown, sampled);
    EXPECT_GT(psnr, 25.0);
}

}  // namespace
