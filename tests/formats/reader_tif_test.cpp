// The TIFF reader against outside writers and decoders, its strip and PackBits edges, its load.
#include <gtest/gtest.h>

#include "formats/reader_support.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/tif_read.hpp"

namespace {

using zt::sh_quote;

// One file checked against tifftopnm: bits is the depth the loaded buffer must report, grey
// whether it must carry VBUF_GREY.
struct OutsideCase {
    const char* name;
    const char* make;  // makes f.tif from x.ppm, p.ppm (13 colours), g.pgm, b.pbm
    int bits;
    bool grey;
};

// pnmtotiff is a netpbm tool; tiffcp and tiffset come with libtiff. -B writes big-endian, -r sets
// rows per strip, and tiffset -s 274 4 sets the Orientation tag to 4, rows stored from the
// picture's bottom.
const OutsideCase kTifCases[] = {
    {"pnm_colour", "pnmtotiff -truecolor x.ppm > f.tif", 24, false},
    {"pnm_palette", "pnmtotiff p.ppm > f.tif", 8, false},
    {"pnm_minisblack", "pnmtotiff -minisblack g.pgm > f.tif", 8, true},
    {"pnm_miniswhite", "pnmtotiff -miniswhite g.pgm > f.tif", 8, true},
    {"pnm_bilevel", "pnmtotiff b.pbm > f.tif", 1, true},
    {"pnm_bilevel_miniswhite", "pnmtotiff -miniswhite b.pbm > f.tif", 1, true},
    {"pnm_rowsperstrip", "pnmtotiff -truecolor -rowsperstrip 3 x.ppm > f.tif", 24, false},
    {"tiffcp_big_endian", "pnmtotiff -truecolor x.ppm > a.tif && tiffcp -B a.tif f.tif", 24, false},
    {"tiffcp_packbits", "pnmtotiff -truecolor x.ppm > a.tif && tiffcp -c packbits a.tif f.tif", 24, false},
    {"tiffcp_packbits_row_strips", "pnmtotiff p.ppm > a.tif && tiffcp -B -c packbits -r 1 a.tif f.tif", 8, false},
    {"tiffcp_one_row_strips", "pnmtotiff -truecolor x.ppm > a.tif && tiffcp -c none -r 1 a.tif f.tif", 24, false},
    {"tiffset_bottom_up", "pnmtotiff -truecolor x.ppm > f.tif && tiffset -s 274 4 f.tif", 24, false},
    {"count_unknown", "pnmtotiff -truecolor -rowsperstrip 100 x.ppm > a && " ZT_TIFF_COUNT_UNKNOWN("a", "f.tif"), 24,
     false},
    {"im_palette_4", "$IM p.ppm -colors 9 -type palette -depth 4 -compress none f.tif", 4, false},
    {"im_rle", "$IM x.ppm -compress RLE f.tif", 24, false},
    {"im_grey_8", "$IM g.pgm -colorspace gray -depth 8 -compress none f.tif", 8, true},
    {"im_grey_4", "$IM g.pgm -colorspace gray -depth 4 -compress none f.tif", 4, true},
};

class TifOutside : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(TifOutside, ReadsAsTifftopnmDoes) {
    const auto& c = GetParam();
    zt::fresh_machine();
    zt::TempDir d;
    zt::make_from_base(d, c.make);
    // Every case uses tifftopnm as the reference, with its stderr dropped.
    auto ref = zt::read_pnm("tifftopnm " + sh_quote(d / "f.tif") + " 2>/dev/null");
    ASSERT_TRUE(ref.ok) << ref.err;
    // Both storage kinds are tried, each pass checked for leaks against its own Held.
    for (uint16_t storage : {VBUF_ALLOC_ANY, VBUF_ALLOC_NO_CONV}) {
        zt::Held held;
        VBuf v{};
        ASSERT_EQ(tif_load(d / "f.tif", &v, READ_TO_VBUF, storage, 0, 0), 1) << c.name;
        EXPECT_EQ(v.bits, c.bits);
        // Grey files (min-is-black, min-is-white, bi-level) must load flagged grey, colour and
        // palette files must not.
        EXPECT_EQ((v.flags & VBUF_GREY) != 0, c.grey);
        // Compared at full 8 bits a channel once pnm_colours brings the reference to 8-bit
        // samples.
        EXPECT_EQ(zt::vbuf_colours(&v), zt::pnm_colours(ref)) << c.name;
        vbuf_free(&v);
        zt::expect_nothing_held(held, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TifOutside, ::testing::ValuesIn(kTifCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
