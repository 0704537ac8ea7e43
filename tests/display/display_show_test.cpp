// Whole pictures through vga_show_image on every emulated adapter, with and without HiColor,
// at every kind: the frame is the picture at device precision on the lines its placement
// gives, the same on every chipset at one resolution, and nothing outside the window moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "display/display_support.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/vga_show.hpp"
#include "platform/dos/memory.hpp"
#include "platform/screen/screen.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace {

const dt::Pic& colour_pic() {
    // Built once on first use and shared by every test in the file. palette_pic is the reduced
    // form of the same plasma.
    static const dt::Pic p = dt::plasma(300, 190);
    return p;
}
const dt::Pic& palette_pic() {
    static const dt::Pic p = dt::reduced(colour_pic());
    return p;
}

TEST(Show, EveryAdapterEveryKindBothDepths) {
    const std::vector<std::string> adapters = {"et3000",       "et4000:512", "et4000",      "ati:512", "ati",
                                               "paradise:512", "paradise",   "trident:512", "trident", "video7:512",
                                               "video7",       "vga",        "ega",         "none"};
    const int x = 8, y = 5;
    // Frames by resolution, depth of the screen and picture.
    std::map<std::tuple<int, int, int, int>, std::pair<Frame, std::string>> seen;
    int compared = 0;
    // 14 settings × 2 HiColor choices × 6 kinds × 2 depths gives 336 runs.
    for (const auto& adapter : adapters)
        for (const char* hc : {",hicolor=0", ""})
            for (int16_t kind = 0; kind < 6; ++kind)
                for (int bits : {8, 24}) {
                    std::string setting = adapter + hc;
                    std::string what = setting + " kind " + std::to_string(kind) + " bits " + std::to_string(bits);
                    zt::fresh_machine({{"ADAPTER", setting}});
                    // The log is kept and cleared per run, so the count after screen_present
                    // covers only this run.
                    screen_log_keep(true);
                    screen_log_clear();
                    const dt::Pic& p = bits == 8 ? palette_pic() : colour_pic();
                    dt::Image img;
                    // Odd kinds use top-down pictures and even kinds bottom-up ones, so both
                    // orientations are seen on every adapter.
                    dt::make_image(img, p, bits, kind % 2 ? ORIENT_TOP_DOWN : ORIENT_BOTTOM_UP, 0, x, y);
                    display_state.display_mode = kind;
                    dt::MemoryGuard guard;
                    int16_t r = vga_show_image(&img.v, 0, 0);
                    EXPECT_EQ(guard.first_change(), -1) << what;
                    Frame f = capture_vga();
                    bool drawable = adapter != "ega" && adapter != "none";
                    if (!drawable) {
                        // On EGA or with no adapter, 8-bit pictures return 1 and 24-bit ones
                        // return −17, yet nothing is drawn or presented.
                        EXPECT_EQ(r, bits == 8 ? 1 : -17) << what;
                        EXPECT_FALSE(f.has_pixels()) << what;
                        screen_present();
                        EXPECT_EQ(screen_log_count(), 0) << what;
                        continue;
                    }
                    // Whether the screen is HiColor is read from the depth left after the show;
                    // the frame's kind must agree with it.
                    bool hicolor = display_state.display_depth == 16;
                    EXPECT_EQ(hicolor, f.kind == FrameKind::Rgb15) << what;
                    // A 24-bit picture on a 256-colour screen is refused with −17 before any
                    // drawing is checked.
                    if (bits == 24 && !hicolor) {
                        EXPECT_EQ(r, -17) << what;
                        continue;
                    }
                    EXPECT_EQ(r, 1) << what;
                    dt::expect_picture(f, p, bits, x, y, what);
                    auto key = std::make_tuple(f.width, f.height, hicolor ? 16 : 8, bits);
                    auto it = seen.find(key);
                    if (it == seen.end()) {
                        seen[key] = {f, what};
                    } else {
                        ++compared;
                        // The indexed bytes, the 16-bit words and the 6-bit DAC must all match the
                        // first frame of that key.
                        EXPECT_TRUE(f.index == it->second.first.index && f.words == it->second.first.words &&
                                    f.dac6 == it->second.first.dac6)
                            << what << " differs from " << it->second.second;
                    }
                }
    // 320 x 200, 640 x 350/400/480, 800 x 600 and 1024 x 768 were each reached.
    std::set<std::pair<int, int>> sizes;
    for (const auto& [k, v] : seen) sizes.insert({std::get<0>(k), std::get<1>(k)});
    for (auto s : {std::pair{320, 200}, {640, 480}, {800, 600}, {1024, 768}}) EXPECT_TRUE(sizes.count(s)) << s.first;
    // More than 100 comparisons show that chipsets sharing a resolution were actually compared.
    EXPECT_GT(compared, 100);
}

// The frame log and the PNG files of ZOLT_EMU_FRAMES show what the screen holds.
TEST(Show, LoggedFrameAndPngFile) {
    zt::TempDir dir;
    const dt::Pic p = palette_pic();
    for (const char* adapter : {"trident,hicolor=0", "trident"}) {
        // FRAMES points at the temporary directory, so screen_present writes its PNG file there.
        zt::fresh_machine({{"ADAPTER", adapter}, {"FRAMES", dir.path}});
        screen_log_keep(true);
        screen_log_clear();
        dt::Image img;
        dt::make_image(img, p, 8, ORIENT_BOTTOM_UP, 0, 3, 9);
        ASSERT_EQ(vga_show_image(&img.v, 0, 0), 1);
        Frame f = capture_vga();
        screen_present();
        ASSERT_EQ(screen_log_count(), 1) << adapter;
        EXPECT_EQ(screen_log().back().rgb, f.rgb);
        dt::expect_picture(screen_log().back(), p, 8, 3, 9, adapter);
        // frame-001-vga.png is the first frame presented on this machine.
        std::string png = dir / "frame-001-vga.png", ppm = dir / "frame.ppm";
        ASSERT_TRUE(zt::file_exists(png)) << adapter;
        // ImageMagick converts the PNG to an 8-bit PPM so its pixel bytes can be compared with the
        // frame's RGB.
        ASSERT_EQ(zt::run(zt::im_convert() + " " + png + " -depth 8 ppm:" + ppm).status, 0);
        zt::Picture q = zt::read_pnm_file(ppm);
        ASSERT_EQ(q.width, f.width);
        EXPECT_EQ(q.pixels, f.rgb) << adapter;
        // The file is removed, so the next adapter's frame-001 is checked on its own output rather
        // than on a leftover file.
        std::filesystem::remove(png);
    }
}

// Pictures of any size at any position: nothing is written outside the window.
TEST(Show, AnySizeAnyPosition) {
    struct P {
        int w, h;
    };
    struct XY {
        int16_t x, y;
    };
    for (const char* adapter : {"et4000", "et4000,hicolor=0", "vga"}) {
        // One machine for all of them, as one run of the viewer shows picture after picture.
        zt::fresh_machine({{"ADAPTER", adapter}});
        // Sizes from 1x1 up to 3000 wide or 1500 tall, at positions partly or wholly off the
        // screen, down to −32768.
        for (P size : {P{1, 1}, P{3000, 2}, P{2, 1500}, P{700, 500}})
            for (XY at : {XY{-500, -300}, XY{-1, 479}, XY{639, -479}, XY{30000, 30000}, XY{-32768, 5}})
                for (int bits : {1, 8, 32})
                    for (int16_t target : {int16_t(0), int16_t(333)}) {
                        dt::Pic p = dt::pattern(size.w, size.h);
                        dt::Image img;
                        dt::make_image(img, p, bits, ORIENT_TOP_DOWN, 0, at.x, at.y);
                        dt::MemoryGuard guard;
                        int16_t r = vga_show_image(&img.v, target, target);
                        // −17 is accepted only for pictures deeper than 8 bits.
                        EXPECT_TRUE(r == 1 || (r == -17 && bits > 8)) << r;
                        EXPECT_EQ(guard.first_change(), -1)
                            << adapter << " " << size.w << "x" << size.h << " at " << at.x << "," << at.y << " bits "
                            << bits << " target " << target;
                    }
    }
}

TEST(Show, ZeroSizeAndNoMemory) {
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    // An all-zero VBuf is refused with −11, whether or not a target size is given.
    VBuf v{};
    EXPECT_EQ(vga_show_image(&v, 0, 0), -11);
    EXPECT_EQ(vga_show_image(&v, 100, 100), -11);
    // The source row, the output row and its copy: each failing allocation gives -1.
    dt::Pic p = dt::pattern(40, 30);
    for (int n = 1; n <= 3; ++n) {
        zt::fresh_machine({{"ADAPTER", "et4000"}});
        dt::Image img;
        dt::make_image(img, p, 8);
        uint32_t used = dos_mem_used_bytes();
        // The nth allocation is made to fail, counting from a reset allocation counter.
        dos_mem_faults().allocs = 0;
        dos_mem_faults().fail_at = n;
        EXPECT_EQ(vga_show_image(&img.v, 80, 60), -1) << n;
        // fail_at is cleared so the next allocations succeed again.
        dos_mem_faults().fail_at = 0;
        EXPECT_EQ(dos_mem_used_bytes(), used) << "what was had is given back";
    }
}

}  // namespace
