// The integer pipeline against libjpeg's integer IDCT with plain upsampling, over qualities
// from 1 to 255, every accepted sampling and a few kinds of picture: every colour sample within
// 3 levels, grey samples within [-2, +1] (grey output truncates, so it runs half a level low).
#include <gtest/gtest.h>

#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

using namespace ct;

namespace {

Picture builtin(const std::string& name) {
    zt::TempDir d;
    ct::shell(zt::im_convert() + " " + name + " " + d / "p.ppm");
    return zt::read_pnm_file(d / "p.ppm");
}

}  // namespace

TEST(Tolerance, QualitiesSamplingsAndPictures) {
    std::vector<std::pair<std::string, Picture>> pictures = {
        {"synthetic", make_picture(96, 72, 3, 71)},
        {"rose", builtin("rose:")},
        {"logo", builtin("logo:")},
        {"noise", builtin("-seed 3 -size 64x64 xc: +noise Random")},
    };
    int worst = 0, grey_low = 0, grey_high = 0;
    for (auto& [name, pic] : pictures) {
        ASSERT_GT(pic.width, 0) << name;
        for (uint16_t q : {1, 5, 50, 120, 255}) {
            for (const char* sampling : {"-sample 2x1", "-sample 1x1", "-sample 2x2", "-grayscale"}) {
                Bytes jpeg = cjpeg(pic, own_tables_options(q) + " " + sampling);
                Decoded ours = decode(jpeg, CODEC_JFIF);
                ASSERT_EQ(ours.status, 0);
                Diff d = compare(ours, djpeg(jpeg));
                if (sampling[1] == 'g') {
                    EXPECT_GE(d.min, -2) << name << " Q" << q;
                    EXPECT_LE(d.max, 1) << name << " Q" << q;
                    grey_low = std::min(grey_low, d.min);
                    grey_high = std::max(grey_high, d.max);
                } else {
                    EXPECT_LE(d.max_abs, 3) << name << " Q" << q << " " << sampling;
                    worst = std::max(worst, d.max_abs);
                }
            }
        }
    }
    RecordProperty("colour_max_abs", worst);
    RecordProperty("grey_min", grey_low);
    RecordProperty("grey_max", grey_high);
}
