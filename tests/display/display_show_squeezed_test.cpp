// A picture squeezed while it was decoded, planned for another screen than the one that is set
// in the end: nothing is drawn and the caller is told, so that it shows the whole picture
// instead. (That both roads draw the same frames is shown by the viewer's tests.)
#include <gtest/gtest.h>

#include <algorithm>

#include "display/display_support.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/vga_show.hpp"
#include "platform/screen/screen.hpp"
#include "support/test_support.hpp"

namespace {

TEST(ShowSqueezed, AnotherScreenThanPlannedDrawsNothing) {
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    const dt::Pic p = dt::plasma(700, 500);
    dt::Image img;
    dt::make_image(img, p, 24, ORIENT_TOP_DOWN, 1);
    display_state.display_mode = DM_640X480;
    // Planned as if for 800 x 600: the HiColor screen set is 640 x 480.
    EXPECT_EQ(vga_show_squeezed(&img.v, 700, 500, 700, 500), SHOW_PLAN_CHANGED);
    Frame f = capture_vga();
    EXPECT_TRUE(std::all_of(f.rgb.begin(), f.rgb.end(), [](uint8_t b) { return b == 0; })) << "something was drawn";
    // A buffer of another size than the plan gives is refused the same way.
    EXPECT_EQ(vga_show_squeezed(&img.v, 700, 500, 640, 480), SHOW_PLAN_CHANGED);
}

}  // namespace
