// JFIF files written by cjpeg and ImageMagick, decoded through the band interface and compared
// with libjpeg: coefficients exactly, pixels within the tolerance of the integer pipeline.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/codec/codec_shared.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "lib/codec/jpeg_huffman.hpp"
#include "support/codec_test_support.hpp"

using namespace ct;

namespace {

// One cjpeg encoding to check; grey sets one channel for the picture and the coefficient
// comparison, and selects the one-sided pixel bounds below.
struct Case {
    const char* name;
    int width, height;
    std::string options;  // cjpeg options
    bool grey;
};

}  // namespace

class CjpegFiles : public ::testing::TestWithParam<Case> {};

TEST_P(CjpegFiles, CoefficientsEqualLibjpegsAndPixelsAreCloseToDjpeg) {
    const Case& c = GetParam();
    Picture pic = make_picture(c.width, c.height, c.grey ? 1 : 3, 7);
    std::string options = c.options;
    // "@Q" plus a number is replaced by own_tables_options at that quality, e.g. "-sample 2x1 @Q5"
    // becomes "-sample 2x1 " plus own_tables_options(5); stoi reads only the leading digits after
    // "@Q".
    size_t at = options.find("@Q");
    if (at != std::string::npos)
        options = options.substr(0, at) + own_tables_options(uint16_t(std::stoi(options.substr(at + 2))));
    Bytes jpeg = cjpeg(pic, options);
    ASSERT_FALSE(jpeg.empty());
    // Coefficients must match libjpeg exactly before any pixels are compared.
    expect_coefficients_equal(jpeg, CODEC_JFIF, libjpeg_coefficients(jpeg), nullptr, c.grey ? 1 : 3);

    Decoded ours = decode(jpeg, CODEC_JFIF);
    ASSERT_EQ(ours.status, 0);
    Diff d = compare(ours, djpeg(jpeg));
    // Grey differences must lie between -2 and +1 in the sign compare reports; colour allows up to
    // 3 either way.
    if (c.grey) {
        EXPECT_GE(d.min, -2) << c.name;
        EXPECT_LE(d.max, 1) << c.name;
    } else {
        EXPECT_LE(d.max_abs, 3) << c.name;
    }
    // The statistics go to the test report and to stdout only for inspection; nothing here is
    // asserted.
    RecordProperty("max_abs", d.max_abs);
    printf("%s: max %d min %d maxd %d mean %.3f equal %.2f bands %d\n", c.name, d.max_abs, d.min, d.max, d.mean,
           d.equal_fraction, ours.bands);
}

// Each name becomes the instance suffix, so names must be unique valid identifiers; sizes avoid
// whole MCUs so partial edge blocks are covered.
INSTANTIATE_TEST_SUITE_P(
    Sampling, CjpegFiles,
    ::testing::Values(Case{"h2v1_odd", 61, 37, "-sample 2x1", false}, Case{"h1v1_odd", 45, 29, "-sample 1x1", false},
                      Case{"h2v2_odd", 53, 41, "-sample 2x2", false}, Case{"grey_odd", 39, 27, "-grayscale", true},
                      Case{"restart_rows", 64, 48, "-sample 2x1 -restart 1", false},
                      Case{"restart_blocks", 50, 30, "-sample 2x2 -restart 3B", false},
                      Case{"optimized", 77, 21, "-sample 2x1 -optimize", false},
                      Case{"own_tables_q5", 48, 40, "-sample 2x1 " + std::string("@Q5"), false},
                      Case{"tiny", 1, 1, "-sample 2x1", false}, Case{"two_by_one", 2, 1, "-sample 2x2", false},
                      Case{"grey_restart", 33, 17, "-grayscale -restart 2B -optimize", true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
