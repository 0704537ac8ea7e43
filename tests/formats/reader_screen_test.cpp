// The screen and board variants: pictures of every format drawn straight onto the emulated
// Super VGA (HiColor and 256 colours) and the TARGA board at a position, in both row orders,
// compared with the outside decode at the device's precision.
#include <gtest/gtest.h>

#include <functional>

#include "display/targa_test_support.hpp"
#include "formats/reader_support.hpp"
#include "lib/buffer/status.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/gif_read.hpp"
#include "lib/formats/pcx_read.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tif_read.hpp"
#include "platform/screen/frame.hpp"

namespace {

using zt::at_precision;
using zt::sh_quote;
using Loader = int16_t (*)(const std::string&, VBuf*, uint16_t, uint16_t, int16_t, int16_t);

// One file per format and variant. make builds f, decode gives the reference, screen and board are
// the device loaders, and bits above 8 means the screen test expects a refusal without HiColor.
struct Format {
    const char* name;
    const char* make;    // makes f from the base pictures
    const char* decode;  // the outside decode of f
    Loader screen, board;
    int bits;
};

// The 24-bit cases can only be shown on screen with HiColor. The 8-, 4- and 1-bit cases are also
// drawn through the 256-colour DAC.
const Format kFormats[] = {
    {"tga24_bottom_up", "pamtotga -norle x.ppm > f", "tgatoppm f", tga_load_vga, tga_load_targa, 24},
    {"tga24_top_down_rle", "$IM x.ppm -orient TopLeft -compress RLE tga:f", "$IM tga:f -depth 8 ppm:-", tga_load_vga,
     tga_load_targa, 24},
    {"tga8_mapped", "pamtotga -cmap c200.ppm > f", "tgatoppm f", tga_load_vga, tga_load_targa, 8},
    {"bmp24", "ppmtobmp -bpp 24 x.ppm > f", "bmptopnm f", bmp_load_vga, bmp_load_targa, 24},
    {"bmp8", "ppmtobmp -bpp 8 c200.ppm > f", "bmptopnm f", bmp_load_vga, bmp_load_targa, 8},
    // Rows reversed under a negative height: a top-down file.
    {"bmp24_top_down",
     "ppmtobmp -bpp 24 x.ppm > a && python3 -c \"import struct; b = open('a', 'rb').read(); "
     "o = struct.unpack_from('<I', b, 10)[0]; w, h = struct.unpack_from('<ii', b, 18); r = (w * 24 + 31) // 32 * 4; "
     "rows = [b[o + i * r:o + (i + 1) * r] for i in range(h)]; out = bytearray(b[:o] + b''.join(rows[::-1])); "
     "struct.pack_into('<i', out, 22, -h); open('f', 'wb').write(out)\"",
     "bmptopnm f", bmp_load_vga, bmp_load_targa, 24},
    {"bmp4", "ppmtobmp -bpp 4 c16.ppm > f", "bmptopnm f", bmp_load_vga, bmp_load_targa, 4},
    {"tif24_packbits", "pnmtotiff -truecolor x.ppm > a && tiffcp -c packbits a f", "tifftopnm f", tif_load_vga,
     tif_load_targa, 24},
    {"tif24_bottom_up", "pnmtotiff -truecolor x.ppm > f && tiffset -s 274 4 f", "tifftopnm f", tif_load_vga,
     tif_load_targa, 24},
    {"tif8_palette", "pnmtotiff c200.ppm > f", "tifftopnm f", tif_load_vga, tif_load_targa, 8},
    {"tif1", "pnmtotiff b.pbm > f", "tifftopnm f", tif_load_vga, tif_load_targa, 1},
    {"gif8_interlaced", "pamtogif -interlace c200.ppm > f", "giftopnm f", gif_load_vga, gif_load_targa, 8},
    {"pcx8", "ppmtopcx -8bit c200.ppm > f", "pcxtoppm f", pcx_load_vga, pcx_load_targa, 8},
    {"pcx24", "ppmtopcx -24bit x.ppm > f", "pcxtoppm f", pcx_load_vga, pcx_load_targa, 24},
    {"pcx4_planes", "ppmtopcx c16.ppm > f", "pcxtoppm f", pcx_load_vga, pcx_load_targa, 4},
};

class ReaderDevices : public ::testing::TestWithParam<Format> {
protected:
    zt::TempDir d;
    std::vector<uint32_t> want;
    // These sizes are replaced in SetUp by the reference decode's width and height.
    int w = 37, h = 23;
    void SetUp() override {
        const auto& c = GetParam();
        zt::make_from_base(d, std::string(c.make) + " 2>/dev/null");
        // The decode runs inside the temp directory with IM set to im_convert(), so the $IM
        // commands in decode and make resolve.
        auto ref = zt::read_pnm("cd " + sh_quote(d.path) + " && IM=" + sh_quote(zt::im_convert()) + " && " + c.decode +
                                " 2>/dev/null");
        ASSERT_TRUE(ref.ok) << ref.err;
        want = zt::pnm_colours(ref);
        w = ref.w;
        h = ref.h;
    }
};

TEST_P(ReaderDevices, ScreenShowsThePictureAtItsPosition) {
    const auto& c = GetParam();
    // The same file is drawn with the adapter's HiColor on and with it turned off.
    for (bool hicolor : {true, false}) {
        zt::fresh_machine({{"ADAPTER", hicolor ? "et4000" : "et4000,hicolor=0"}});
        zt::Held held;
        VBuf v{};
        const int x = 5, y = 7;
        int16_t r = c.screen(d / "f", &v, READ_TO_VGA, VBUF_ALLOC_ANY, x, y);
        // Without HiColor a picture deeper than 8 bits must be refused with ERR_NO_TARGET, leaving
        // nothing held.
        if (!hicolor && c.bits > 8) {
            // Nothing can show it: refused, nothing left open.
            EXPECT_EQ(r, ERR_NO_TARGET) << c.name;
            zt::expect_nothing_held(held, c.name);
            continue;
        }
        ASSERT_EQ(r, 1) << c.name << " hicolor " << hicolor;
        zt::expect_nothing_held(held, c.name);
        Frame f = capture_vga();
        ASSERT_TRUE(f.has_pixels());
        int bad = 0;
        // Failures are capped at five per adapter setting to keep the output short.
        for (int t = 0; t < h && bad < 5; ++t)
            for (int px = 0; px < w && bad < 5; ++px) {
                int line = f.height - y - h + t;
                const uint8_t* p = f.rgb.data() + 3 * (size_t(line) * f.width + x + px);
                uint32_t got = uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
                // Colours are compared at 5 bits per channel under HiColor and 6 through the DAC.
                uint32_t exp = at_precision(want[size_t(t) * w + px], hicolor ? 5 : 6);
                if (got != exp) {
                    ++bad;
                    ADD_FAILURE() << c.name << " hicolor " << hicolor << " at " << px << "," << t << std::hex << " got "
                                  << got << " want " << exp;
                }
            }
    }
}

TEST_P(ReaderDevices, BoardShowsThePictureOnItsLines) {
    const auto& c = GetParam();
    // The board is reopened at each of four depths. The 8-bit depth is checked against the
    // capture's index plane, the others against its RGB.
    for (int depth : {8, 16, 24, 32}) {
        tt::open_board(depth);
        zt::Held held;
        VBuf v{};
        const int x = 9, y = 4;
        ASSERT_EQ(c.board(d / "f", &v, READ_TO_TARGA, VBUF_ALLOC_ANY, x, y), 1) << c.name;
        zt::expect_nothing_held(held, c.name);
        Frame f = capture_targa();
        ASSERT_TRUE(f.has_pixels());
        int bad = 0;
        for (int t = 0; t < h && bad < 5; ++t)
            for (int px = 0; px < w && bad < 5; ++px) {
                int line = y + (h - 1 - t);  // board lines count up from the bottom
                int frame_row = f.height - 1 - line;
                size_t at = size_t(frame_row) * f.width + x + px;
                uint32_t c0 = want[size_t(t) * w + px];
                uint32_t R = c0 >> 16, G = (c0 >> 8) & 255, B = c0 & 255;
                uint32_t got, exp;
                // At 8 bits the expected index is (R + G + B + 2) / 3 with integer division. For
                // example, 10, 20, 31 give 63 / 3 = 21.
                if (depth == 8) {
                    got = f.index[at];
                    exp = (R + G + B + 2) / 3;
                } else {
                    const uint8_t* p = f.rgb.data() + 3 * at;
                    got = uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
                    // At 16 bits the colour is compared at 5 bits per channel. At 24 and 32 bits
                    // it must match exactly.
                    exp = depth == 16 ? at_precision(c0, 5) : c0;
                }
                if (got != exp) {
                    ++bad;
                    ADD_FAILURE() << c.name << " depth " << depth << " at " << px << "," << t << std::hex << " got "
                                  << got << " want " << exp;
                }
            }
    }
}

// Each test is named after its format's name field.
INSTANTIATE_TEST_SUITE_P(Files, ReaderDevices, ::testing::ValuesIn(kFormats),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
