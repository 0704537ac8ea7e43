// The compressor's conversion loads: rows read out through rowsrc_read in bands equal the
// outside decode as B, G, R, bottom row first for order 2 (a TIFF top row first), the other
// way for order 0; shallow sources are refused holding nothing.
#include <gtest/gtest.h>

#include "formats/reader_support.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/convert_load.hpp"
#include "support/machine_test.hpp"

namespace {

using zt::sh_quote;
using Load = int16_t (*)(const std::string&, int16_t*, int16_t*, uint16_t, int16_t, uint8_t*);

struct LoadCase {
    const char* name;
    const char* make;    // makes f
    const char* decode;  // the outside decode of f
    Load load;
    bool top_first;  // order 2 still gives the top row first (TIFF)
    // Whether RowSource must carry VBUF_STREAM, with the rows read from the file as they are asked
    // for instead of from a buffer.
    bool stream;     // the rows stay in the file
    bool grey;
};

const LoadCase kLoads[] = {
    {"tga24_rle", "pamtotga x.ppm > f", "tgatoppm f", tga_load_for_convert, false, false, false},
    {"tga24_top_down", "$IM x.ppm -orient TopLeft -compress none tga:f", "$IM tga:f -depth 8 ppm:-",
     tga_load_for_convert, false, false, false},
    {"tga8_mapped", "pamtotga -cmap c200.ppm > f", "tgatoppm f", tga_load_for_convert, false, false, false},
    {"tga8_grey", "pamtotga g.pgm > f", "tgatoppm f", tga_load_for_convert, false, false, false},
    {"tif24", "pnmtotiff -truecolor -rowsperstrip 2 x.ppm > f", "tifftopnm f", tif_load_for_convert, true, true, false},
    {"tif24_packbits", "pnmtotiff -truecolor x.ppm > a && tiffcp -c packbits a f", "tifftopnm f", tif_load_for_convert,
     true, false, false},
    {"tif24_bottom_up", "pnmtotiff -truecolor x.ppm > f && tiffset -s 274 4 f", "tifftopnm f", tif_load_for_convert,
     true, true, false},
    {"tif8_grey", "pnmtotiff -minisblack g.pgm > f", "tifftopnm f", tif_load_for_convert, true, true, true},
    // StripByteCounts FFFFFFFFh over complete data: streamed as the row reads take it.
    {"tif24_count_unknown", "pnmtotiff -truecolor -rowsperstrip 100 x.ppm > a && " ZT_TIFF_COUNT_UNKNOWN("a", "f"),
     "tifftopnm f", tif_load_for_convert, true, true, false},
    {"gif_256", "pamtogif c200.ppm > f", "giftopnm f", gif_load_for_convert, false, false, false},
    {"gif_64", "$IM x.ppm -colors 50 -depth 8 ppm:- | pamtogif > f", "giftopnm f", gif_load_for_convert, false, false,
     false},
    {"gif_16", "pamtogif c16.ppm > f", "giftopnm f", gif_load_for_convert, false, false, false},
    {"gif_2", "pamtogif c2.ppm > f", "giftopnm f", gif_load_for_convert, false, false, false},
    // A table moved from the screen to the image: a local table only.
    {"gif_local_only",
     "pamtogif c8.ppm > a && gifbuild -d a > t && python3 -c \"import re; t = open('t').read(); "
     "m = re.search(r'screen map\\n(.*?)end\\n', t, re.S); t = t.replace(m.group(0), ''); "
     "open('u', 'w').write(t.replace('image bits', 'image map\\n' + m.group(1) + 'end\\nimage bits', 1))\" && gifbuild "
     "u > f",
     "giftopnm f", gif_load_for_convert, false, false, false},
    {"pcx24", "ppmtopcx -24bit x.ppm > f", "pcxtoppm f", pcx_load_for_convert, false, false, false},
    {"pcx8", "ppmtopcx -8bit c200.ppm > f", "pcxtoppm f", pcx_load_for_convert, false, false, false},
    {"bmp24", "ppmtobmp -bpp 24 x.ppm > f", "bmptopnm f", bmp_load_for_convert, false, true, false},
    {"bmp32", "$IM x.ppm -alpha on bmp:f", "$IM bmp:f -alpha off -depth 8 ppm:-", bmp_load_for_convert, false, true,
     false},
    {"bmp16", "$IM x.ppm -define bmp:subtype=RGB555 bmp:f", "$IM bmp:f -depth 8 ppm:-", bmp_load_for_convert, false,
     true, false},
    {"bmp8", "ppmtobmp -bpp 8 c200.ppm > f", "bmptopnm f", bmp_load_for_convert, false, false, false},
    {"bmp24_top_down",
     "ppmtobmp -bpp 24 x.ppm > a && python3 -c \"import struct; b = open('a', 'rb').read(); "
     "o = struct.unpack_from('<I', b, 10)[0]; w, h = struct.unpack_from('<ii', b, 18); r = (w * 24 + 31) // 32 * 4; "
     "rows = [b[o + i * r:o + (i + 1) * r] for i in range(h)]; out = bytearray(b[:o] + b''.join(rows[::-1])); "
     "struct.pack_into('<i', out, 22, -h); open('f', 'wb').write(out)\"",
     "bmptopnm f", bmp_load_for_convert, false, true, false},
};

class Loads : public ::testing::TestWithParam<LoadCase> {};

// Rows of a picture (top row first) as B, G, R, in the order wanted.
std::vector<uint8_t> bgr_rows(const std::vector<uint32_t>& c, int w, int h, bool top_first) {
    // Each colour gives its low byte first, then bits 8 to 15, then bits 16 to 23; for h = 2 and
    // top_first false the output is source row 1, then row 0.
    std::vector<uint8_t> out;
    for (int k = 0; k < h; ++k) {
        int t = top_first ? k : h - 1 - k;
        for (int x = 0; x < w; ++x) {
            uint32_t v = c[size_t(t) * w + x];
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v >> 16));
        }
    }
    return out;
}

TEST_P(Loads, RowsComeAsTheOutsideDecodeInTheOrderAsked) {
    const auto& c = GetParam();
    zt::fresh_machine();
    zt::TempDir d;
    // make runs under bash -c so its && chains and python3 steps work; the decode runs in the
    // folder with IM set to the converter, as the $IM commands need.
    zt::make_from_base(d, std::string("bash -c ") + sh_quote(c.make) + " 2>/dev/null");
    auto ref = zt::read_pnm("cd " + sh_quote(d.path) + " && IM=" + sh_quote(zt::im_convert()) + " && " + c.decode +
                            " 2>/dev/null");
    ASSERT_TRUE(ref.ok) << ref.err;
    auto colours = zt::pnm_colours(ref);
    // The RGB555 file keeps five bits a channel: the reference goes through five_bits and the rows
    // read are masked with 0xF8 below before they are compared.
    bool five = std::string(c.name) == "bmp16";
    if (five) colours = zt::five_bits(colours);
    // Order 2 is expected bottom row first and order 0 top row first, except that a TIFF gives top
    // row first for both, as top_first works out below.
    for (int16_t order : {2, 0}) {
        zt::Held held;
        int16_t w = 0, h = 0;
        // grey starts at 9 so the check below shows that the loader wrote 0 or 1.
        uint8_t grey = 9;
        ASSERT_EQ(c.load(d / "f", &w, &h, VBUF_ALLOC_NO_CONV, order, &grey), 1) << c.name;
        EXPECT_EQ(w, ref.w);
        EXPECT_EQ(h, ref.h);
        EXPECT_EQ(grey, c.grey ? 1 : 0);
        EXPECT_EQ((RowSource.flags & VBUF_STREAM) != 0, c.stream) << c.name;
        // Bands of 5 rows, as the compressor takes them; one row more is asked than is left.
        std::vector<uint8_t> got(size_t(3) * w * (h + 5));
        int rows = 0;
        while (rows < h) {
            uint16_t n = rowsrc_read(got.data() + size_t(3) * w * rows, 5);
            // A zero count ends the loop early, and the row-count check below then fails instead
            // of the loop running forever.
            if (n == 0) break;
            rows += n;
        }
        EXPECT_EQ(rows, h);
        got.resize(size_t(3) * w * h);
        if (five)
            for (auto& b : got) b &= 0xF8;
        bool top_first = c.top_first || order == 0;
        EXPECT_EQ(got, bgr_rows(colours, w, h, top_first)) << c.name << " order " << order;
        // The row source is closed before the Held check, so the check finds nothing still open.
        rowsrc_close();
        zt::expect_nothing_held(held, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Loads, ::testing::ValuesIn(kLoads),
                         [](const auto& i) { return std::string(i.param.name); });

using LoadsMore = zt::MachineTest;

// The same picture stored raw and in PackBits must give byte-equal rows, each read in one
// rowsrc_read call of h rows.
TEST_F(LoadsMore, PackBitsAndUncompressedTiffGiveTheSameRows) {
    zt::TempDir d;
    zt::make_from_base(d, "pnmtotiff -truecolor x.ppm > u.tif && tiffcp -c packbits u.tif p.tif");
    std::vector<uint8_t> rows[2];
    int i = 0;
    for (const char* f : {"u.tif", "p.tif"}) {
        int16_t w, h;
        uint8_t grey;
        ASSERT_EQ(tif_load_for_convert(d / f, &w, &h, VBUF_ALLOC_NO_CONV, 2, &grey), 1);
        rows[i].resize(size_t(3) * w * h);
        EXPECT_EQ(rowsrc_read(rows[i].data(), uint16_t(h)), h);
        rowsrc_close();
        ++i;
    }
    EXPECT_EQ(rows[0], rows[1]);
}

// Each file is made packed, planar, with 1 bit a pixel or with 4 bits a pixel, and each must be
// refused with ERR_SOURCE_BITS, leaving no storage in RowSource and rowsrc_row at zero.
TEST_F(LoadsMore, ShallowSourcesAreRefusedHoldingNothing) {
    zt::TempDir d;
    zt::make_from_base(
        d,
        "ppmtopcx -packed c2.ppm > a.pcx && ppmtopcx c16.ppm > b.pcx && ppmtobmp -bpp 1 c2.ppm > c.bmp && "
        "ppmtobmp -bpp 4 c16.ppm > d.bmp && pnmtotiff b.pbm > e.tif && $IM c16.ppm -type palette -depth 4 -compress "
        "none f.tif 2>/dev/null");
    struct {
        const char* file;
        Load load;
    } cases[] = {{"a.pcx", pcx_load_for_convert}, {"b.pcx", pcx_load_for_convert}, {"c.bmp", bmp_load_for_convert},
                 {"d.bmp", bmp_load_for_convert}, {"e.tif", tif_load_for_convert}, {"f.tif", tif_load_for_convert}};
    for (auto& c : cases) {
        zt::Held held;
        int16_t w = 0, h = 0;
        uint8_t grey;
        EXPECT_EQ(c.load(d / c.file, &w, &h, VBUF_ALLOC_NO_CONV, 2, &grey), ERR_SOURCE_BITS) << c.file;
        EXPECT_EQ(RowSource.flags & VBUF_STORAGE, 0) << c.file;
        EXPECT_EQ(rowsrc_row, 0);
        zt::expect_nothing_held(held, c.file);
    }
}

TEST_F(LoadsMore, An8BitBmpIsRefusedAsAStreamAndLoadedBuffered) {
    zt::TempDir d;
    zt::make_from_base(d, "ppmtobmp -bpp 8 c200.ppm > a.bmp");
    zt::Held held;
    VBuf v{};
    v.source_format = 6;
    // Asked for stream storage, bmp_load refuses the 8-bit file with ERR_SOURCE_BITS; the convert
    // loader given the same storage loads it anyway, and the flags below show it went to a buffer
    // and not a stream.
    EXPECT_EQ(bmp_load(d / "a.bmp", &v, READ_TO_VBUF, VBUF_ALLOC_STREAM, 0, 0), ERR_SOURCE_BITS);
    zt::expect_nothing_held(held, "stream");
    int16_t w, h;
    uint8_t grey;
    ASSERT_EQ(bmp_load_for_convert(d / "a.bmp", &w, &h, VBUF_ALLOC_STREAM, 2, &grey), 1);
    EXPECT_NE(RowSource.flags & VBUF_STORAGE, 0);
    EXPECT_EQ(RowSource.flags & VBUF_STREAM, 0);
    rowsrc_close();
    zt::expect_nothing_held(held, "buffered");
}

TEST_F(LoadsMore, AFailedReaderGivesZeroAndLzwTheCompressionCode) {
    zt::TempDir d;
    // ext.gif is a GIF89a header for a 1 x 1 picture with no colour table, followed only by the
    // extension introducer '!' before the file ends.
    zt::make_from_base(d, "printf 'GIF89a\\1\\0\\1\\0\\0\\0\\0!' > ext.gif && $IM x.ppm -compress lzw l.tif");
    zt::Held held;
    int16_t w, h;
    uint8_t grey;
    // The GIF reader's failure comes back from the convert loader as 0, as does the missing file
    // below, while the LZW TIFF passes ERR_TIF_COMPRESSION through unchanged.
    EXPECT_EQ(gif_load_for_convert(d / "ext.gif", &w, &h, VBUF_ALLOC_NO_CONV, 2, &grey), 0);
    EXPECT_EQ(tif_load_for_convert(d / "l.tif", &w, &h, VBUF_ALLOC_NO_CONV, 2, &grey), ERR_TIF_COMPRESSION);
    EXPECT_EQ(tga_load_for_convert(d / "missing.tga", &w, &h, VBUF_ALLOC_NO_CONV, 2, &grey), 0);
    zt::expect_nothing_held(held);
}

}  // namespace
