// The board's fit converts only the pixels it keeps and writes each MCU row's kept rows a line
// at a time; the board must end up byte for byte as when every pixel of each MCU is converted
// and written MCU by MCU: across sizes, samplings, own-format files and 16, 24 and 32 bits,
// over a board holding an earlier picture (the board is not cleared between pictures).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/codec/jpeg_targa.hpp"
#include "lib/codec/targa_view.hpp"
#include "lib/codec/zolt_format.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"
#include "targa_test_support.hpp"

namespace {

struct FitCase {
    const char* name;
    int w, h;
    const char* opts;
    bool own;  // an own-format file (bottom-up unless top_down)
    bool top_down;
    int x, y;          // position: at the origin a larger picture is shrunk
    int truncate = 0;  // bytes cut off the end
};

const FitCase kFitCases[] = {
    {"jfif420_both", 1300, 1000, "-sample 2x2", false, true, 0, 0},
    {"jfif422_wide", 1500, 300, "-sample 2x1", false, true, 0, 0},
    {"jfif444_tall", 500, 900, "-sample 1x1 -restart 2", false, true, 0, 0},
    {"jfif_grey", 777, 555, "-grayscale", false, true, 0, 0},
    {"jfif420_odd", 1027, 769, "-sample 2x2", false, true, 0, 0},
    {"own422_bottom_up", 900, 700, "-sample 2x1", true, false, 0, 0},
    {"own422_top_down", 900, 700, "-sample 2x1", true, true, 0, 0},
    {"jfif420_cut", 1300, 1000, "-sample 2x2", false, true, 0, 0, 40000},
    {"jfif420_placed", 1300, 1000, "-sample 2x2", false, true, 7, 5},
};

std::vector<uint8_t> board_after(const std::string& path, int bits, bool kept_only, const std::string& earlier,
                                 const FitCase& c) {
    tt::open_board(bits);
    jpeg_targa_kept_only = true;
    // An earlier picture on the board: what the fit leaves alone must stay.
    EXPECT_EQ(view_compressed_targa(earlier, 0, 0), 1);
    jpeg_targa_kept_only = kept_only;
    int16_t r = view_compressed_targa(path, static_cast<int16_t>(c.x), static_cast<int16_t>(c.y));
    jpeg_targa_kept_only = true;
    EXPECT_EQ(r, 1);
    targa_board_sync();
    return targa_board_state()->mem;
}

TEST(TargaFitRoads, KeptPixelsOnlyLeaveTheBoardAsEveryPixelConverted) {
    zt::TempDir d;
    zt::write_file(d / "earlier.jpg", ct::cjpeg(ct::make_picture(520, 500, 3, 99), "-quality 70"));
    unsigned seed = 11;
    for (const FitCase& c : kFitCases) {
        SCOPED_TRACE(c.name);
        const bool grey = std::string(c.opts).find("-grayscale") != std::string::npos;
        ct::Picture pic = ct::make_picture(c.w, c.h, grey ? 1 : 3, seed++);
        ct::Bytes bytes;
        if (c.own) {
            ct::Bytes jpeg = ct::cjpeg(pic, ct::own_tables_options(60) + " " + c.opts);
            bytes = ct::own_file(ct::scan_of(jpeg), uint16_t(c.w), uint16_t(c.h), 60, 0, c.top_down ? 0x20 : 0x00);
        } else {
            bytes = ct::cjpeg(pic, std::string("-quality 85 ") + c.opts);
        }
        if (c.truncate > 0) bytes.resize(bytes.size() - size_t(c.truncate));
        const std::string path = d / "in.bin";
        zt::write_file(path, bytes);
        for (int bits : {16, 24, 32}) {
            SCOPED_TRACE(bits);
            std::vector<uint8_t> fast = board_after(path, bits, true, d / "earlier.jpg", c);
            std::vector<uint8_t> plain = board_after(path, bits, false, d / "earlier.jpg", c);
            ASSERT_EQ(fast.size(), plain.size());
            EXPECT_TRUE(fast == plain) << "the boards differ";
        }
    }
}

}  // namespace
