// The compressed viewer's two roads give the same frames: a colour picture squeezed while it is
// decoded (the fast road, on HiColor screens) and the same picture decoded whole into a buffer
// and then squeezed (the plain road), across sizes, samplings and screens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/view/view_squeeze.hpp"
#include "platform/screen/screen.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"
#include "view_in_process.hpp"

namespace {

struct Pic {
    const char* name;
    int w, h;
    const char* opts;
};

// Larger than every screen on both axes, on one axis only, odd sizes, a picture that fits,
// every sampling, restarts, grey (drawn while decoded on either road).
const Pic kPics[] = {
    {"both_420.jpg", 1300, 1000, "-sample 2x2"},
    {"wide_422.jpg", 1500, 300, "-sample 2x1"},
    {"tall_444.jpg", 500, 900, "-sample 1x1 -restart 3"},
    {"odd_420.jpg", 1027, 769, "-sample 2x2"},
    {"odd_422.jpg", 801, 601, "-sample 2x1"},
    {"just_over.jpg", 641, 481, "-sample 1x1"},
    {"fits.jpg", 203, 97, "-sample 2x2"},
    {"grey.jpg", 900, 700, "-grayscale"},
};

struct Screen {
    const char* name;
    const char* adapter;
    const char* option;
    bool hicolor;  // the fast road is taken
};

const Screen kScreens[] = {
    {"V640", "et4000", "/V640", true}, {"V800", "et4000", "/V800", true},  {"V1024", "et4000", "/V1024", false},
    {"vga", "vga", "/V320", false},    {"V640_ati", "ati", "/V640", true},
};

struct Shown {
    std::vector<Frame> frames;
    int squeezed = 0;
    std::string out;
};

Shown view_all(const std::string& dir, const Screen& s, bool fast) {
    Shown run;
    int before_count = 0;
    auto r = vt_view::run_view_in_process(
        dir, {"*.*", "/T0", s.option}, {{"ADAPTER", s.adapter}},
        [&] {
            screen_log_keep(true);
            view_squeeze_while_decoding = fast;
            before_count = view_squeeze_shown;
        },
        [&] {
            screen_present();
            run.frames = screen_log();
            run.squeezed = view_squeeze_shown - before_count;
            view_squeeze_while_decoding = true;
        });
    EXPECT_EQ(r.status, 18) << r.out;
    run.out = r.out;
    return run;
}

TEST(ViewSqueeze, BothRoadsShowTheSameFrames) {
    zt::TempDir d;
    unsigned seed = 3;
    for (const Pic& p : kPics) {
        const bool grey = std::string(p.opts).find("-grayscale") != std::string::npos;
        zt::write_file(d / p.name, ct::cjpeg(ct::make_picture(p.w, p.h, grey ? 1 : 3, seed++),
                                             "-quality 80 " + std::string(p.opts)));
    }
    // JPEG-in-TIFF in two strips: the second strip's rows lie below the first one's.
    {
        ct::Picture pic = ct::make_picture(900, 704, 3, 77);
        ct::JtifPieces pieces;
        ct::JfifTables tables;  // the pieces point into them
        for (int k = 0; k < 2; ++k) {
            ct::Picture half;
            half.width = 900;
            half.height = 352;
            half.pixels.assign(pic.pixels.begin() + ptrdiff_t(k) * 900 * 352 * 3,
                               pic.pixels.begin() + ptrdiff_t(k + 1) * 900 * 352 * 3);
            ct::Bytes jpeg = ct::cjpeg(half, ct::own_tables_options(60) + " -sample 2x1");
            if (k == 0) {
                tables = ct::tables_of(jpeg);
                pieces = ct::jtif_pieces(tables, 900, 704, 900, 352);
            }
            pieces.tiles.push_back(ct::scan_of(jpeg));
        }
        zt::write_file(d / "strips.tif", ct::jtif_file(pieces));
    }
    const size_t pictures = std::size(kPics) + 1;
    const int colour_pictures = static_cast<int>(pictures) - 1;
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.name);
        Shown fast = view_all(d.path, s, true);
        Shown plain = view_all(d.path, s, false);
        EXPECT_EQ(fast.out, plain.out);
        EXPECT_EQ(plain.squeezed, 0);
        EXPECT_EQ(fast.squeezed, s.hicolor ? colour_pictures : 0);
        ASSERT_EQ(fast.frames.size(), pictures);
        ASSERT_EQ(plain.frames.size(), fast.frames.size());
        for (size_t k = 0; k < fast.frames.size(); ++k) {
            const Frame& a = fast.frames[k];
            const Frame& b = plain.frames[k];
            SCOPED_TRACE("frame " + std::to_string(k));
            EXPECT_TRUE(a.has_pixels());
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.height, b.height);
            EXPECT_EQ(a.bios_mode, b.bios_mode);
            EXPECT_EQ(a.kind, b.kind);
            EXPECT_TRUE(a.words == b.words && a.index == b.index && a.rgb == b.rgb) << "the frames differ";
        }
    }
}

}  // namespace
