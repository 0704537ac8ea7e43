// The TGA reader against outside writers and decoders, its run-length decoder and its load.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/reader_support.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tga_rle.hpp"

namespace {

using zt::sh_quote;

// name doubles as the test's name; make and decode are shell lines run in the fixture folder, and
// bits is the depth the loaded buffer must report.
struct OutsideCase {
    const char* name;
    const char* make;    // makes f.tga from x.ppm (and g.pgm, grey)
    const char* decode;  // decodes f.tga as PNM
    int bits;
    bool five;  // compare at 5 bits a channel
};

// pamtotga and tgatoppm are netpbm tools. $IM is ImageMagick's convert: make_from_base exports it
// for make, and the test sets it in the decode shell. The TopLeft cases are decoded by ImageMagick
// rather than tgatoppm.
const OutsideCase kTgaCases[] = {
    {"pamtotga_rle", "pamtotga x.ppm > f.tga", "tgatoppm f.tga", 24, false},
    {"pamtotga_norle", "pamtotga -norle x.ppm > f.tga", "tgatoppm f.tga", 24, false},
    {"pamtotga_cmap", "pamtotga -cmap p.ppm > f.tga", "tgatoppm f.tga", 8, false},
    {"pamtotga_cmap_norle", "pamtotga -cmap -norle p.ppm > f.tga", "tgatoppm f.tga", 8, false},
    {"pamtotga_grey", "pamtotga g.pgm > f.tga", "tgatoppm f.tga", 8, false},
    {"pamtotga_grey_norle", "pamtotga -norle g.pgm > f.tga", "tgatoppm f.tga", 8, false},
    {"im_rle", "$IM x.ppm -compress RLE f.tga", "tgatoppm f.tga", 24, false},
    {"im_rle_topleft", "$IM x.ppm -orient TopLeft -compress RLE f.tga", "$IM f.tga -depth 8 ppm:-", 24, false},
    {"im_topleft", "$IM x.ppm -orient TopLeft -compress none f.tga", "$IM f.tga -depth 8 ppm:-", 24, false},
    {"im_palette", "$IM p.ppm -type palette f.tga", "tgatoppm f.tga", 8, false},
    {"im_palette_rle", "$IM p.ppm -type palette -compress RLE f.tga", "tgatoppm f.tga", 8, false},
    {"im_grey", "$IM g.pgm -colorspace gray f.tga", "tgatoppm f.tga", 8, false},
    {"im_32", "$IM x.ppm -alpha on -channel A -evaluate set 100% +channel -define tga:bits=32 TGA:f.tga",
     "tgatoppm f.tga", 32, false},
    {"im_16", "$IM x.ppm -depth 5 -define tga:bits=16 f.tga", "tgatoppm f.tga", 16, true},
};

class TgaOutside : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(TgaOutside, ReadsAsTheOutsideDecoderDoes) {
    const auto& c = GetParam();
    zt::fresh_machine();
    zt::TempDir d;
    std::string im = zt::im_convert();
    zt::make_from_base(d, c.make);
    // The decode runs in the fixture folder with IM set in that same shell, since some decode
    // lines call $IM.
    auto ref = zt::read_pnm("cd " + sh_quote(d.path) + " && IM=" + sh_quote(im) + " && " + c.decode);
    ASSERT_TRUE(ref.ok) << ref.err;
    // Each case loads twice, with VBUF_ALLOC_ANY and with VBUF_ALLOC_NO_CONV. Held is built inside
    // the loop, so each pass is measured from its own start.
    for (uint16_t storage : {VBUF_ALLOC_ANY, VBUF_ALLOC_NO_CONV}) {
        zt::Held held;
        VBuf v{};
        ASSERT_EQ(tga_load(d / "f.tga", &v, READ_TO_VBUF, storage, 0, 0), 1) << c.name;
        // A 32-bit case passes with a buffer of either 32 or 24 bits; every other case needs
        // exactly its bits.
        int bits = c.bits == 32 && v.bits == 24 ? 24 : c.bits;
        EXPECT_EQ(v.bits, bits);
        auto got = zt::vbuf_colours(&v);
        auto want = zt::pnm_colours(ref);
        // The 16-bit file stores 5 bits a channel, so masking both sides with 0xF8F8F8 compares
        // only those bits, however each side widens them.
        if (c.five) {
            got = zt::five_bits(got);
            want = zt::five_bits(want);
        }
        EXPECT_EQ(got, want) << c.name;
        vbuf_free(&v);
        // After vbuf_free, open handles and used memory must equal the counts taken before the
        // load.
        zt::expect_nothing_held(held, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TgaOutside, ::testing::ValuesIn(kTgaCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A file whose rows start at the right edge, left in the file: reads through the stream
// callback that start inside a pixel and run across rows give the bytes of the buffered rows.
TEST(TgaStream, RightOriginReadsFromInsideAPixelAcrossRows) {
    zt::fresh_machine();
    zt::TempDir d;
    zt::make_from_base(d, "$IM x.ppm -orient BottomRight -compress none tga:f.tga");
    VBuf s{}, b{};
    ASSERT_EQ(tga_load(d / "f.tga", &s, READ_TO_VBUF, VBUF_ALLOC_STREAM, 0, 0), 1);
    ASSERT_NE(s.flags & VBUF_STREAM, 0);
    ASSERT_EQ(tga_load(d / "f.tga", &b, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    // 37 pixels of 3 bytes: 111 bytes of each row count, whatever row_bytes the buffered record
    // pads to.
    const uint32_t row = 3 * 37;
    std::vector<uint8_t> all;
    // all is the 23 buffered rows laid end to end at 111 bytes each, 2553 bytes, in the buffer's
    // row order; stream offsets index straight into it.
    for (int r = 0; r < 23; ++r) {
        std::vector<uint8_t> one(size_t(b.row_bytes));
        ASSERT_GE(vbuf_read_row(&b, one.data(), int16_t(r), uint32_t(b.row_bytes)), int32_t(row));
        all.insert(all.end(), one.begin(), one.begin() + row);
    }
    // Start points: 0; 4, inside the second pixel; 226, byte 4 of row 2; 554, the last byte of row
    // 4; and 2443, byte 1 of the last row.
    for (uint32_t at : {0u, 4u, 2 * row + 4, 5 * row - 1, 22 * row + 1}) {
        // Each read asks for 227 bytes, two rows and five bytes, so it crosses row ends. It is cut
        // to what is left: from 2443 that is 110 bytes.
        uint32_t n = std::min<uint32_t>(2 * row + 5, uint32_t(all.size()) - at);
        std::vector<uint8_t> got(n);
        // The callback must return the whole count asked for and the very bytes the buffered load
        // holds at those offsets.
        EXPECT_EQ(tga_stream_read(s.handle, at, got.data(), uint16_t(n), s.stream.state), n) << at;
        EXPECT_EQ(got, std::vector<uint8_t>(all.begin() + at, all.begin() + at + n)) << at;
    }
    vbuf_free(&s);
    vbuf_free(&b);
}

}  // namespace
