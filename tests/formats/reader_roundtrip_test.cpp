// Every writer's output reads back through the readers to the pixels it was written from.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/reader_support.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/bmp_write.hpp"
#include "lib/formats/gif_read.hpp"
#include "lib/formats/gif_write.hpp"
#include "lib/formats/pcx_read.hpp"
#include "lib/formats/pcx_write.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tga_write.hpp"
#include "lib/formats/tif_read.hpp"
#include "lib/formats/tif_write.hpp"
#include "support/machine_test.hpp"

namespace {

using Loader = int16_t (*)(const std::string&, VBuf*, uint16_t, uint16_t, int16_t, int16_t);

// One writer and reader pair. A pattern picture of source_bits, in the given orientation, is
// written at written_bits and read back. When five is set, the read colours and the expected
// colours are both passed through five_bits before they are compared.
struct Trip {
    const char* name;
    int source_bits, written_bits;
    uint8_t orientation;
    int16_t (*write)(const std::string&, VBuf*, int16_t);
    Loader read;
    bool five;  // written at 5 bits a channel
};

// These adapters give bmp_write the writer signature that Trip expects, with the style fixed to
// Windows or OS/2.
int16_t bmp_win(const std::string& p, VBuf* v, int16_t b) { return bmp_write(p, v, b, BMP_STYLE_WINDOWS); }
int16_t bmp_os2(const std::string& p, VBuf* v, int16_t b) { return bmp_write(p, v, b, BMP_STYLE_OS2); }

// Each writer gets both source orientations across its rows. gif_4 writes a 4-bit picture at 8
// bits, and tga_16_from_24 writes 24-bit pixels at 16 bits, which is why its five flag is set.
const Trip kTrips[] = {
    {"tga_8", 8, 8, ORIENT_TOP_DOWN, tga_write, tga_load, false},
    {"tga_16", 16, 16, ORIENT_BOTTOM_UP, tga_write, tga_load, false},
    {"tga_16_from_24", 24, 16, ORIENT_TOP_DOWN, tga_write, tga_load, true},
    {"tga_24", 24, 24, ORIENT_BOTTOM_UP, tga_write, tga_load, false},
    {"tga_32", 32, 32, ORIENT_TOP_DOWN, tga_write, tga_load, false},
    {"tif_1", 1, 1, ORIENT_TOP_DOWN, tif_write, tif_load, false},
    {"tif_8", 8, 8, ORIENT_BOTTOM_UP, tif_write, tif_load, false},
    {"tif_24", 24, 24, ORIENT_TOP_DOWN, tif_write, tif_load, false},
    {"gif_8", 8, 8, ORIENT_BOTTOM_UP, gif_write, gif_load, false},
    {"gif_4", 4, 8, ORIENT_TOP_DOWN, gif_write, gif_load, false},
    {"pcx_1", 1, 1, ORIENT_BOTTOM_UP, pcx_write, pcx_load, false},
    {"pcx_4", 4, 4, ORIENT_TOP_DOWN, pcx_write, pcx_load, false},
    {"pcx_8", 8, 8, ORIENT_BOTTOM_UP, pcx_write, pcx_load, false},
    {"bmp_win_4", 4, 4, ORIENT_TOP_DOWN, bmp_win, bmp_load, false},
    {"bmp_win_8", 8, 8, ORIENT_BOTTOM_UP, bmp_win, bmp_load, false},
    {"bmp_win_24", 24, 24, ORIENT_TOP_DOWN, bmp_win, bmp_load, false},
    {"bmp_os2_4", 4, 4, ORIENT_BOTTOM_UP, bmp_os2, bmp_load, false},
    {"bmp_os2_8", 8, 8, ORIENT_TOP_DOWN, bmp_os2, bmp_load, false},
    {"bmp_os2_24", 24, 24, ORIENT_BOTTOM_UP, bmp_os2, bmp_load, false},
};

// Builds the expected colours in row-major order from y = 0, so they can be compared directly with
// vbuf_colours. five applies the same five_bits cut that the test applies to the read colours.
std::vector<uint32_t> picture_colours(const zt::BufferPicture& p, bool five) {
    std::vector<uint32_t> out;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) out.push_back(zt::rgb_of(p, x, y));
    return five ? zt::five_bits(out) : out;
}

class RoundTrip : public ::testing::TestWithParam<Trip> {};

TEST_P(RoundTrip, WrittenFilesReadBackToTheirPixels) {
    const auto& c = GetParam();
    zt::fresh_machine();
    zt::TempDir d;
    // Height 9 at widths 1, 13 and 64. At 13 pixels a 1-bit row does not end on a byte (13 bits),
    // and a 24-bit row is 39 bytes, which is not a multiple of four.
    for (int w : {1, 13, 64}) {
        auto pic = zt::pattern_picture(w, 9, c.source_bits, c.orientation, 1);
        // The BMP writer gives a 4-bit picture the grey ramp 16 x i: a picture of that palette.
        if (c.read == bmp_load && c.source_bits == 4)
            for (int i = 0; i < 16; ++i)
                pic.palette[3 * i] = pic.palette[3 * i + 1] = pic.palette[3 * i + 2] = uint8_t(16 * i);
        VBuf src{};
        ASSERT_TRUE(zt::make_vbuf(pic, &src));
        ASSERT_EQ(c.write(d / "f", &src, int16_t(c.written_bits)), 1) << c.name;
        // The source buffer is freed before held is taken, so the nothing-held check covers only
        // the read and its vbuf_free.
        vbuf_free(&src);
        zt::Held held;
        VBuf v{};
        // The reader is called with READ_TO_VBUF, any storage and position 0,0, and must return 1.
        ASSERT_EQ(c.read(d / "f", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1) << c.name << " width " << w;
        auto got = zt::vbuf_colours(&v);
        if (c.five) got = zt::five_bits(got);
        EXPECT_EQ(got, picture_colours(pic, c.five)) << c.name << " width " << w;
        vbuf_free(&v);
        zt::expect_nothing_held(held, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, RoundTrip, ::testing::ValuesIn(kTrips),
                         [](const auto& i) { return std::string(i.param.name); });

using RoundTripStreamed = zt::MachineTest;

// Streamed writers take a 21x7 picture row by row through wopen, one wrows call per row, then
// wclose, instead of from a whole buffer.
TEST_F(RoundTripStreamed, StreamedTiffAndBmpReadBack) {
    zt::TempDir d;
    auto pic = zt::pattern_picture(21, 7, 24, ORIENT_TOP_DOWN, 1);
    // Rows as the decompressor's sink hands them: B, G, R, top row first for TIFF, bottom
    // row first for BMP.
    auto bgr = [&](int y) {
        std::vector<uint8_t> r;
        for (int x = 0; x < pic.w; ++x) {
            // The low byte is taken first. For example, pic.at = 0x112233 gives the bytes 0x33,
            // 0x22, 0x11.
            uint32_t c = pic.at(x, y);
            r.push_back(uint8_t(c)), r.push_back(uint8_t(c >> 8)), r.push_back(uint8_t(c >> 16));
        }
        return r;
    };
    // A handle above zero means the open succeeded. The TIFF rows go in from y = 0, one row at 24
    // bits per call.
    int16_t f = tif_wopen(d / "s.tif", int16_t(pic.w), int16_t(pic.h), 24, nullptr);
    ASSERT_GT(f, 0);
    for (int y = 0; y < pic.h; ++y) {
        auto r = bgr(y);
        ASSERT_EQ(tif_wrows(f, r.data(), 1, 24), 1);
    }
    (void)tif_wclose(f);  // done with the file: its close is not what is checked
    f = bmp_wopen(d / "s.bmp", int16_t(pic.w), int16_t(pic.h), BMP_STYLE_WINDOWS);
    ASSERT_GT(f, 0);
    // The BMP rows go in from y = h - 1 down to 0, so the bottom picture row is written first.
    for (int y = pic.h - 1; y >= 0; --y) {
        auto r = bgr(y);
        ASSERT_EQ(bmp_wrows(f, r.data(), 1), 1);
    }
    (void)bmp_wclose(f);  // done with the file: its close is not what is checked
    // Both files must read back to the same top-first picture colours, even though their rows were
    // handed over in opposite orders.
    for (auto [file, read] : {std::pair<const char*, Loader>{"s.tif", tif_load}, {"s.bmp", bmp_load}}) {
        VBuf v{};
        ASSERT_EQ(read(d / file, &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1) << file;
        EXPECT_EQ(zt::vbuf_colours(&v), picture_colours(pic, false)) << file;
        vbuf_free(&v);
    }
}

}  // namespace
