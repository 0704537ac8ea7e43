// JFIF files written by cjpeg and ImageMagick, decoded through the band interface and compared
// with libjpeg: coefficients exactly, pixels within the tolerance of the integer pipeline.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/codec_test_support.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "lib/codec/jpeg_huffman.hpp"

using namespace ct;

namespace {

// Starts the decoder on a stream and compares the quantised coefficients of every MCU with
// libjpeg's, block for block.
void expect_coefficients_equal(const Bytes& jpeg, uint16_t mode, const Coefficients& ref, const ZoltHeader* zolt = nullptr,
                               int16_t components = 3) {
    DecodeOptions o;
    o.zolt = zolt;
    o.frame_components = components;
    mem = MemStream{};
    mem.data = jpeg;
    mem.chunk = 1000;  // many refills: FF 00 pairs and markers straddle buffers
    CodecParams p;
    jpeg_params_init(&p);
    p.mode = mode;
    p.read_fn = mem_read;
    p.memory_budget = 1 << 20;
    frame_components = components;
    uint8_t qt[3][64];
    if (zolt) {
        mem.scramble = true;
        mem.data.erase(mem.data.begin(), mem.data.begin() + 24);
        ASSERT_EQ(zolt_codec_setup(*zolt, &p, qt), 0);
    }
    ASSERT_EQ(jpeg_start_decompress(&p), 0);
    const JpegDecoder& d = jpeg_dec;
    int mw = d.walk.mcu_width, mh = d.walk.mcu_height;
    int across = (p.width + mw - 1) / mw, down = (p.height + mh - 1) / mh;
    int mismatches = 0;
    for (int my = 0; my < down && mismatches < 5; ++my)
        for (int mx = 0; mx < across && mismatches < 5; ++mx) {
            ASSERT_EQ(jpeg_decode_mcu_blocks(false), 0);
            int slot = 0;
            for (int c = 0; c < d.components; ++c) {
                int h = d.components == 1 ? 1 : ref.h[c], v = d.components == 1 ? 1 : ref.v[c];
                for (int by = 0; by < v; ++by)
                    for (int bx = 0; bx < h; ++bx, ++slot) {
                        const int16_t* theirs = ref.block(c, my * v + by, mx * h + bx);
                        for (int k = 0; k < 64; ++k)
                            if (d.blocks[slot][k] != theirs[ZIGZAG_ORDER[k]]) {
                                ADD_FAILURE() << "MCU " << mx << "," << my << " component " << c << " block " << bx << ","
                                              << by << " coefficient " << k << ": " << d.blocks[slot][k] << " vs "
                                              << theirs[ZIGZAG_ORDER[k]];
                                ++mismatches;
                                break;
                            }
                    }
            }
        }
    jpeg_finish();
    jpeg_cleanup();
}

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
    size_t at = options.find("@Q");
    if (at != std::string::npos) options = options.substr(0, at) + own_tables_options(uint16_t(std::stoi(options.substr(at + 2))));
    Bytes jpeg = cjpeg(pic, options);
    ASSERT_FALSE(jpeg.empty());
    expect_coefficients_equal(jpeg, CODEC_JFIF, libjpeg_coefficients(jpeg), nullptr, c.grey ? 1 : 3);

    Decoded ours = decode(jpeg, CODEC_JFIF);
    ASSERT_EQ(ours.status, 0);
    Diff d = compare(ours, djpeg(jpeg));
    if (c.grey) {
        EXPECT_GE(d.min, -2) << c.name;
        EXPECT_LE(d.max, 1) << c.name;
    } else {
        EXPECT_LE(d.max_abs, 3) << c.name;
    }
    RecordProperty("max_abs", d.max_abs);
    printf("%s: max %d min %d maxd %d mean %.3f equal %.2f bands %d\n", c.name, d.max_abs, d.min, d.max, d.mean, d.equal_fraction, ours.bands);
}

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
