// Whole pictures through vga_show_image on every emulated adapter, with and without HiColor,
// at every kind: the frame is the picture at device precision on the lines its placement
// gives, the same on every chipset at one resolution, and nothing outside the window moves.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "display/display_support.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/vga_show.hpp"
#include "platform/screen/screen.hpp"
#include "support/test_support.hpp"

namespace {

const dt::Pic& colour_pic() {
    static const dt::Pic p = dt::plasma(300, 190);
    return p;
}
const dt::Pic& palette_pic() {
    static const dt::Pic p = dt::reduced(colour_pic());
    return p;
}

TEST(Show, EveryAdapterEveryKindBothDepths) {
    const std::vector<std::string> adapters = {"et3000",   "et4000:512", "et4000",      "ati:512", "ati",
                                               "paradise:512", "paradise", "trident:512", "trident", "video7:512",
                                               "video7",   "vga",        "ega",         "none"};
    const int x = 8, y = 5;
    // Frames by resolution, depth of the screen and picture.
    std::map<std::tuple<int, int, int, int>, std::pair<Frame, std::string>> seen;
    int compared = 0;
    for (const auto& adapter : adapters)
        for (const char* hc : {",hicolor=0", ""})
            for (int16_t kind = 0; kind < 6; ++kind)
                for (int bits : {8, 24}) {
                    std::string setting = adapter + hc;
                    std::string what = setting + " kind " + std::to_string(kind) + " bits " + std::to_string(bits);
                    zt::fresh_machine({{"ADAPTER", setting}});
                    screen_log_keep(true);
                    screen_log_clear();
                    const dt::Pic& p = bits == 8 ? palette_pic() : colour_pic();
                    dt::Image img;
                    dt::make_image(img, p, bits, kind % 2 ? ORIENT_TOP_DOWN : ORIENT_BOTTOM_UP, 0, x, y);
                    display_state.display_mode = kind;
                    dt::MemoryGuard guard;
                    int16_t r = vga_show_image(&img.v, 0, 0);
                    EXPECT_EQ(guard.first_change(), -1) << what;
                    Frame f = capture_vga();
                    bool drawable = adapter != "ega" && adapter != "none";
                    if (!drawable) {
                        EXPECT_EQ(r, bits == 8 ? 1 : -17) << what;
                        EXPECT_FALSE(f.has_pixels()) << what;
                        screen_present();
                        EXPECT_EQ(screen_log_count(), 0) << what;
                        continue;
                    }
                    bool hicolor = display_state.display_depth == 16;
                    EXPECT_EQ(hicolor, f.kind == FrameKind::Rgb15) << what;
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
                        EXPECT_TRUE(f.index == it->second.first.index && f.words == it->second.first.words &&
                                    f.dac6 == it->second.first.dac6)
                            << what << " differs from " << it->second.second;
                    }
                }
    // 320 x 200, 640 x 350/400/480, 800 x 600 and 1024 x 768 were each reached.
    std::set<std::pair<int, int>> sizes;
    for (const auto& [k, v] : seen) sizes.insert({std::get<0>(k), std::get<1>(k)});
    for (auto s : {std::pair{320, 200}, {640, 480}, {800, 600}, {1024, 768}}) EXPECT_TRUE(sizes.count(s)) << s.first;
    EXPECT_GT(compared, 100);
}

TEST(Show, ZeroSizeAndNoMemory) {
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    VBuf v{};
    EXPECT_EQ(vga_show_image(&v, 0, 0), -11);
    EXPECT_EQ(vga_show_image(&v, 100, 100), -11);
}

}  // namespace
