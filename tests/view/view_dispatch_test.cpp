// The viewer's dispatch by format code, in process.
#include <gtest/gtest.h>

#include "apps/view/view_main.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/detect.hpp"
#include "platform/screen/screen.hpp"
#include "support/test_support.hpp"

namespace {

// Builds one BMP with outside tools, then shows it once under FMT_BMP and once under FMT_BMP_ALT,
// expecting identical frames. It also expects code 7 to be refused with ERR_BAD_FORMAT.
TEST(ViewDispatch, FormatCode14IsShownAsABmp) {
    zt::TempDir d;
    auto r = zt::run(zt::im_convert() + " -size 30x20 gradient:green-white -depth 8 g.ppm && ppmtobmp g.ppm > p.bmp",
                     d.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> frames;
    for (uint8_t code : {uint8_t(FMT_BMP), uint8_t(FMT_BMP_ALT)}) {
        // A fresh machine on each pass keeps the first pass's screen log and driver state out of
        // the second.
        zt::fresh_machine({{"SCREEN", "none"}});
        screen_log_keep(true);
        view_options = ViewOptions{};
        ImageInfo info;
        ASSERT_EQ(read_image_info(d / "p.bmp", &info), 1);
        EXPECT_EQ(info.format, FMT_BMP);
        // Only the format code changes. The rest of the info is still what was read from the BMP
        // header.
        info.format = code;
        EXPECT_EQ(view_image(info, d / "p.bmp"), 1);
        screen_present();
        // Each view must present exactly one frame.
        ASSERT_EQ(screen_log().size(), 1u);
        frames.push_back(screen_log()[0]);
    }
    EXPECT_EQ(frames[0].rgb, frames[1].rgb);
    ImageInfo none;
    none.format = 7;
    EXPECT_EQ(view_image(none, d / "p.bmp"), ERR_BAD_FORMAT);
}

}  // namespace
