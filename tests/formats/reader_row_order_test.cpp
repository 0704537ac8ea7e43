// Row order, one table: every format in each of its row orders (TGA origin, BMP height sign,
// TIFF orientation tag, GIF interlace, PCX) read by every variant: the image buffer (its
// orientation and its rows in picture order), the Super VGA (screen row t shows picture row t),
// the TARGA board (line y + h - 1 - t shows picture row t: board lines count up from the
// bottom) and the conversion loads at orders 2 and 0; a TGA or TIFF left in its file (stream
// storage) too. The picture is the outside decode: PIL's for TGA files whose origin is on the
// right, which netpbm's reader mirrors.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "display/targa_test_support.hpp"
#include "formats/reader_support.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/gif_read.hpp"
#include "lib/formats/pcx_read.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tif_read.hpp"
#include "platform/screen/frame.hpp"

namespace {

using zt::at_precision;
using zt::sh_quote;
using Reader = int16_t (*)(const std::string&, VBuf*, uint16_t, uint16_t, int16_t, int16_t);
using Load = int16_t (*)(const std::string&, int16_t*, int16_t*, uint16_t, int16_t, uint8_t*);

struct RowOrderCase {
    const char* name;
    const char* make;    // makes f from the base pictures
    const char* decode;  // the outside decode of f, top row first ("pil": PIL's)
    Reader buffer, screen, board;
    Load load;
    int bits;
    int16_t orientation;  // the buffer's orientation after a buffered read
    bool load_top_first;  // order 2 gives the top row first (TIFF; its job marks the rows top-down)
};

// A 24-bit BMP with its rows reversed under a negative height: a top-down file.
#define TOP_DOWN_BMP                                                                                                 \
    "ppmtobmp -bpp 24 x.ppm > a && python3 -c \"import struct; b = open('a', 'rb').read(); "                         \
    "o = struct.unpack_from('<I', b, 10)[0]; w, h = struct.unpack_from('<ii', b, 18); r = (w * 24 + 31) // 32 * 4; " \
    "rows = [b[o + i * r:o + (i + 1) * r] for i in range(h)]; out = bytearray(b[:o] + b''.join(rows[::-1])); "       \
    "struct.pack_into('<i', out, 22, -h); open('f', 'wb').write(out)\""

#define TGA_READERS tga_load, tga_load_vga, tga_load_targa, tga_load_for_convert
#define BMP_READERS bmp_load, bmp_load_vga, bmp_load_targa, bmp_load_for_convert
#define TIF_READERS tif_load, tif_load_vga, tif_load_targa, tif_load_for_convert
#define GIF_READERS gif_load, gif_load_vga, gif_load_targa, gif_load_for_convert
#define PCX_READERS pcx_load, pcx_load_vga, pcx_load_targa, pcx_load_for_convert

const RowOrderCase kCases[] = {
    {"tga_bottom_left", "pamtotga -norle x.ppm > f", "tgatoppm f", TGA_READERS, 24, ORIENT_BOTTOM_UP, false},
    {"tga_top_left_rle", "$IM x.ppm -orient TopLeft -compress RLE tga:f", "$IM tga:f -depth 8 ppm:-", TGA_READERS, 24,
     ORIENT_TOP_DOWN, false},
    {"tga_mapped_top_left", "pamtotga -cmap c200.ppm > a && $IM tga:a -orient TopLeft -type palette tga:f",
     "$IM tga:f -depth 8 ppm:-", TGA_READERS, 8, ORIENT_TOP_DOWN, false},
    // Origin on the right: each stored row starts at the picture's right edge.
    {"tga_bottom_right", "$IM x.ppm -orient BottomRight -compress none tga:f", "pil", TGA_READERS, 24, ORIENT_BOTTOM_UP,
     false},
    {"tga_top_right_rle", "$IM x.ppm -orient TopRight -compress RLE tga:f", "pil", TGA_READERS, 24, ORIENT_TOP_DOWN,
     false},
    {"tga_mapped_bottom_right_rle",
     "pamtotga -cmap c200.ppm > a && $IM tga:a -orient BottomRight -type palette -compress RLE tga:f", "pil",
     TGA_READERS, 8, ORIENT_BOTTOM_UP, false},
    {"tga32_top_right",
     "$IM x.ppm -alpha on -channel A -evaluate set 100% +channel -define tga:bits=32 -orient TopRight tga:f", "pil",
     TGA_READERS, 32, ORIENT_TOP_DOWN, false},
    {"bmp_bottom_up", "ppmtobmp -bpp 24 x.ppm > f", "bmptopnm f", BMP_READERS, 24, ORIENT_TOP_DOWN, false},
    {"bmp_top_down", TOP_DOWN_BMP, "bmptopnm f", BMP_READERS, 24, ORIENT_TOP_DOWN, false},
    {"bmp8_bottom_up", "ppmtobmp -bpp 8 c200.ppm > f", "bmptopnm f", BMP_READERS, 8, ORIENT_TOP_DOWN, false},
    {"tif_top_left", "pnmtotiff -truecolor x.ppm > f", "tifftopnm f", TIF_READERS, 24, ORIENT_TOP_DOWN, true},
    {"tif_bottom_left", "pnmtotiff -truecolor x.ppm > f && tiffset -s 274 4 f", "tifftopnm f", TIF_READERS, 24,
     ORIENT_BOTTOM_UP, true},
    {"tif_packbits_top_left", "pnmtotiff -truecolor x.ppm > a && tiffcp -c packbits a f", "tifftopnm f", TIF_READERS,
     24, ORIENT_TOP_DOWN, true},
    {"gif", "pamtogif c200.ppm > f", "giftopnm f", GIF_READERS, 8, ORIENT_BOTTOM_UP, false},
    {"gif_interlaced", "pamtogif -interlace c200.ppm > f", "giftopnm f", GIF_READERS, 8, ORIENT_BOTTOM_UP, false},
    {"pcx8", "ppmtopcx -8bit c200.ppm > f", "pcxtoppm f", PCX_READERS, 8, ORIENT_TOP_DOWN, false},
    {"pcx24", "ppmtopcx -24bit x.ppm > f", "pcxtoppm f", PCX_READERS, 24, ORIENT_TOP_DOWN, false},
};

class RowOrder : public ::testing::TestWithParam<RowOrderCase> {
protected:
    zt::TempDir d;
    std::vector<uint32_t> want;  // the picture, top row first
    int w = 0, h = 0;
    void SetUp() override {
        const auto& c = GetParam();
        zt::make_from_base(d, std::string("bash -c ") + sh_quote(c.make) + " 2>/dev/null");
        const std::string decode = std::string(c.decode) == "pil" ? zt::pil_to_ppm("f") : c.decode;
        auto ref = zt::read_pnm("cd " + sh_quote(d.path) + " && IM=" + sh_quote(zt::im_convert()) + " && " + decode +
                                " 2>/dev/null");
        ASSERT_TRUE(ref.ok) << ref.err;
        want = zt::pnm_colours(ref);
        w = ref.w;
        h = ref.h;
    }
    // Picture row t as the device shows it, or the first mismatch.
    std::string first_mismatch(const std::function<uint32_t(int, int)>& got,
                               const std::function<uint32_t(uint32_t)>& as) {
        for (int t = 0; t < h; ++t)
            for (int x = 0; x < w; ++x) {
                uint32_t g = got(x, t), e = as(want[size_t(t) * w + x]);
                if (g != e) {
                    char m[96];
                    std::snprintf(m, sizeof m, "picture row %d column %d: got %06X want %06X", t, x, g, e);
                    return m;
                }
            }
        return "";
    }
};

TEST_P(RowOrder, BufferScreenBoardAndLoadsAllShowThePictureTheRightWayUp) {
    const auto& c = GetParam();

    // The image buffer: its orientation, and its rows read in that orientation.
    {
        zt::fresh_machine();
        zt::Held held;
        VBuf v{};
        ASSERT_EQ(c.buffer(d / "f", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1) << c.name;
        EXPECT_EQ(v.orientation, c.orientation) << c.name;
        EXPECT_EQ(zt::vbuf_colours(&v), want) << c.name;
        vbuf_free(&v);
        zt::expect_nothing_held(held, c.name);
    }

    // Stream storage, where the reader takes it (uncompressed TGA and TIFF): the rows read
    // through the callbacks in the record's orientation. (A BMP stream keeps the file's row
    // order under its own rule: its conversion load reads it.)
    if (c.buffer == tga_load || c.buffer == tif_load) {
        zt::fresh_machine();
        zt::Held held;
        VBuf v{};
        int16_t r = c.buffer(d / "f", &v, READ_TO_VBUF, VBUF_ALLOC_STREAM, 0, 0);
        if (r == 1) {
            EXPECT_NE(v.flags & VBUF_STREAM, 0) << c.name;
            EXPECT_EQ(v.orientation, c.orientation) << c.name;
            EXPECT_EQ(zt::vbuf_colours(&v), want) << c.name << " streamed";
            vbuf_free(&v);
        } else {
            EXPECT_EQ(r, ERR_SOURCE_BITS) << c.name;  // run-length data stays out of streams
        }
        zt::expect_nothing_held(held, c.name);
    }

    // The Super VGA: 256 colours through the DAC, HiColor for deeper pictures.
    {
        const bool hicolor = c.bits > 8;
        zt::fresh_machine({{"ADAPTER", hicolor ? "et4000" : "et4000,hicolor=0"}});
        display_reset();
        zt::Held held;
        VBuf v{};
        const int x = 5, y = 7;
        ASSERT_EQ(c.screen(d / "f", &v, READ_TO_VGA, VBUF_ALLOC_ANY, x, y), 1) << c.name;
        zt::expect_nothing_held(held, c.name);
        Frame f = capture_vga();
        ASSERT_TRUE(f.has_pixels());
        EXPECT_EQ(first_mismatch(
                      [&](int px, int t) {
                          const uint8_t* p = f.rgb.data() + 3 * (size_t(f.height - y - h + t) * f.width + x + px);
                          return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
                      },
                      [&](uint32_t col) { return at_precision(col, hicolor ? 5 : 6); }),
                  "")
            << c.name << " on the screen";
    }

    // The TARGA board at 24 bits.
    {
        tt::open_board(24);
        zt::Held held;
        VBuf v{};
        const int x = 9, y = 4;
        ASSERT_EQ(c.board(d / "f", &v, READ_TO_TARGA, VBUF_ALLOC_ANY, x, y), 1) << c.name;
        zt::expect_nothing_held(held, c.name);
        Frame f = capture_targa();
        ASSERT_TRUE(f.has_pixels());
        EXPECT_EQ(first_mismatch(
                      [&](int px, int t) {
                          int line = y + (h - 1 - t);
                          const uint8_t* p = f.rgb.data() + 3 * (size_t(f.height - 1 - line) * f.width + x + px);
                          return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
                      },
                      [](uint32_t col) { return col; }),
                  "")
            << c.name << " on the board";
    }

    // The conversion loads: order 2 gives the bottom row first (a TIFF its top row), order 0
    // the other way.
    for (int16_t order : {2, 0}) {
        zt::fresh_machine();
        zt::Held held;
        int16_t lw = 0, lh = 0;
        uint8_t grey = 9;
        ASSERT_EQ(c.load(d / "f", &lw, &lh, VBUF_ALLOC_NO_CONV, order, &grey), 1) << c.name;
        ASSERT_EQ(lw, w);
        ASSERT_EQ(lh, h);
        std::vector<uint8_t> row(size_t(3) * w);
        const bool top_first = c.load_top_first || order == 0;
        std::string bad;
        for (int k = 0; k < h && bad.empty(); ++k) {
            if (rowsrc_read(row.data(), 1) != 1) {
                bad = "row " + std::to_string(k) + " not read";
                break;
            }
            const int t = top_first ? k : h - 1 - k;
            for (int x = 0; x < w && bad.empty(); ++x) {
                uint32_t col = want[size_t(t) * w + x];
                uint32_t got = uint32_t(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x];
                if (got != col) bad = "delivered row " + std::to_string(k) + " column " + std::to_string(x);
            }
        }
        EXPECT_EQ(bad, "") << c.name << " order " << order;
        rowsrc_close();
        zt::expect_nothing_held(held, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RowOrder, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
