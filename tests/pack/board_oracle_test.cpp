// Pictures coded by the driver on the emulated board, wrapped in minimal JFIF markers, judged
// by libjpeg: djpeg -strict must accept them, and their quality must match cjpeg's with the
// same tables, the same 2x1 chroma sampling and its floating-point DCT.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "board_harness.hpp"
#include "platform/devices/jpeg_board.hpp"
#include "support/test_support.hpp"

namespace {

struct Source {
    const char* name;
    const char* im_args;  // ImageMagick arguments that make the picture
};

const Source SOURCES[] = {
    {"logo", "logo: -resize 160x120! -depth 8"},
    {"rose", "rose: -depth 8"},  // 70 x 46: padding in width and height
    {"plasma", "-seed 7 -size 128x96 plasma: -depth 8"},
};

bool make_source(const zt::TempDir& dir, const Source& s, zt::Picture& pic) {
    std::string path = dir / (std::string(s.name) + ".ppm");
    auto r = zt::run(zt::im_convert() + " " + s.im_args + " " + zt::sh_quote(path));
    pic = zt::read_pnm_file(path);
    return r.status == 0 && pic.width > 0;
}

// The natural-order table file cjpeg takes, from a zig-zag table.
void write_qtables(const std::string& path, const uint8_t* luma_zz, const uint8_t* chroma_zz) {
    std::ofstream f(path);
    for (const uint8_t* zz : {luma_zz, chroma_zz}) {
        uint8_t nat[64];
        for (int i = 0; i < 64; ++i) nat[ZIGZAG_ORDER[i]] = zz[i];
        for (int i = 0; i < 64; ++i) f << int(nat[i]) << ((i % 8 == 7) ? "\n" : " ");
    }
}

class BoardOracle : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"djpeg", "cjpeg"})
            ZT_REQUIRE(zt::have_tool(t), t << " is not installed");
        ZT_REQUIRE(zt::have_tool("convert-im6.q16") || zt::have_tool("magick"), "no ImageMagick");
    }
};

TEST_F(BoardOracle, DjpegAcceptsAndQualityMatchesCjpeg) {
    zt::TempDir dir;
    for (const Source& src : SOURCES) {
        zt::Picture pic;
        ASSERT_TRUE(make_source(dir, src, pic)) << src.name;
        for (uint16_t q : {5, 50, 120}) {
            SCOPED_TRACE(std::string(src.name) + " Q " + std::to_string(q));
            zt::fresh_machine({{"JPEG_STRICT", "1"}});
            ph::mem_file_reset();
            ph::EncodeResult r = ph::encode(pic, q);
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(jpeg_board_stats().violation_count, 0u);
            auto jfif = ph::wrap_jfif(r.scan, pic.width, pic.height, r.qluma, r.qchroma);
            std::string ours = dir / "ours.jpg", ours_ppm = dir / "ours.ppm";
            zt::write_file(ours, jfif);
            auto d =
                zt::run("djpeg -strict -nosmooth -ppm -outfile " + zt::sh_quote(ours_ppm) + " " + zt::sh_quote(ours));
            ASSERT_EQ(d.status, 0) << d.err;
            EXPECT_EQ(d.err, "");

            std::string qt = dir / "q.txt", ref = dir / "ref.jpg", ref_ppm = dir / "ref.ppm";
            write_qtables(qt, r.qluma, r.qchroma);
            auto c = zt::run("cjpeg -quality 50 -qtables " + zt::sh_quote(qt) +
                             " -qslots 0,1,1 -sample 2x1 -baseline -dct float -outfile " + zt::sh_quote(ref) + " " +
                             zt::sh_quote(dir / (std::string(src.name) + ".ppm")));
            ASSERT_EQ(c.status, 0) << c.err;
            auto d2 =
                zt::run("djpeg -strict -nosmooth -ppm -outfile " + zt::sh_quote(ref_ppm) + " " + zt::sh_quote(ref));
            ASSERT_EQ(d2.status, 0) << d2.err;

            zt::Picture mine, theirs;
            mine = zt::read_pnm_file(ours_ppm);
            ASSERT_GT(mine.width, 0);
            theirs = zt::read_pnm_file(ref_ppm);
            ASSERT_GT(theirs.width, 0);
            double p_ours = zt::psnr(pic, mine), p_ref = zt::psnr(pic, theirs), p_cross = zt::psnr(mine, theirs);
            double size_ours = double(jfif.size()), size_ref = double(zt::read_file(ref).size());
            std::printf("%-6s Q %3u: ours %.2f dB %5.0f B, cjpeg %.2f dB %5.0f B, between %.1f dB\n", src.name, q,
                        p_ours, size_ours, p_ref, size_ref, p_cross);
            EXPECT_GE(p_ours, p_ref - 0.3);
            EXPECT_GE(p_cross, 35.0);
            EXPECT_NEAR(size_ours / size_ref, 1.0, 0.10);
        }
    }
}

// The scan does not depend on how the width is cut into slices or on the pixel layout (24 or
// 32 bits); djpeg decodes a picture of one-MCU slices across several MCU rows.
TEST_F(BoardOracle, SlicesAndLayoutsGiveTheSameScan) {
    zt::TempDir dir;
    zt::Picture pic;
    ASSERT_TRUE(make_source(dir, SOURCES[1], pic));
    zt::fresh_machine();
    ph::mem_file_reset();
    auto whole = ph::encode(pic, 30, 3, 0);
    ASSERT_EQ(whole.status, 0);
    ph::mem_file_reset({1000});
    auto narrow = ph::encode(pic, 30, 3, 1);
    ASSERT_EQ(narrow.status, 0);
    EXPECT_EQ(narrow.scan, whole.scan);
    ph::mem_file_reset({333});
    auto wide = ph::encode(pic, 30, 4, 5);
    ASSERT_EQ(wide.status, 0);
    EXPECT_EQ(wide.scan, whole.scan);
    std::string f = dir / "slices.jpg";
    zt::write_file(f, ph::wrap_jfif(narrow.scan, pic.width, pic.height, narrow.qluma, narrow.qchroma));
    auto d = zt::run("djpeg -strict -ppm -outfile /dev/null " + zt::sh_quote(f));
    EXPECT_EQ(d.status, 0) << d.err;
}

// 5-5-5 pixels decode close to the picture reduced to five bits per channel.
TEST_F(BoardOracle, FiveBitPixels) {
    zt::TempDir dir;
    zt::Picture pic;
    ASSERT_TRUE(make_source(dir, SOURCES[2], pic));
    zt::fresh_machine();
    ph::mem_file_reset();
    auto r = ph::encode(pic, 5, 2);
    ASSERT_EQ(r.status, 0);
    std::string f = dir / "p16.jpg", o = dir / "p16.ppm";
    zt::write_file(f, ph::wrap_jfif(r.scan, pic.width, pic.height, r.qluma, r.qchroma));
    auto d = zt::run("djpeg -strict -nosmooth -ppm -outfile " + zt::sh_quote(o) + " " + zt::sh_quote(f));
    ASSERT_EQ(d.status, 0) << d.err;
    zt::Picture five = pic, dec;
    for (auto& v : five.pixels) v = static_cast<uint8_t>((v >> 3) ? (v >> 3) * 8 + 7 : 0);
    dec = zt::read_pnm_file(o);
    ASSERT_GT(dec.width, 0);
    EXPECT_GT(zt::psnr(five, dec), 30.0);
}

// Restart intervals (which the compressor never asks for) are coded with RSTn markers that
// djpeg follows; the decoded picture is the one without them.
TEST_F(BoardOracle, RestartIntervals) {
    zt::TempDir dir;
    zt::Picture pic;
    ASSERT_TRUE(make_source(dir, SOURCES[1], pic));
    std::string outs[2];
    for (int k = 0; k < 2; ++k) {
        zt::fresh_machine({{"JPEG_STRICT", "1"}});
        ph::mem_file_reset();
        uint16_t restart = k ? 3 : 0;
        auto r = ph::encode(pic, 40, 3, 0, restart);
        ASSERT_EQ(r.status, 0);
        static const char* const names[2][2] = {{"r0.jpg", "r0.ppm"}, {"r1.jpg", "r1.ppm"}};
        std::string f = dir / names[k][0];
        outs[k] = dir / names[k][1];
        zt::write_file(f, ph::wrap_jfif(r.scan, pic.width, pic.height, r.qluma, r.qchroma, restart));
        auto d = zt::run("djpeg -strict -ppm -outfile " + zt::sh_quote(outs[k]) + " " + zt::sh_quote(f));
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.err, "");
    }
    EXPECT_EQ(zt::read_file(outs[0]), zt::read_file(outs[1]));
}

}  // namespace
