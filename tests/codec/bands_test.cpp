// Window set-up, band shapes, slices, windows and pixel layouts: however a picture is cut into
// bands, the pixels are the same.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "platform/dos/memory.hpp"
#include "support/codec_test_support.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

using namespace ct;

namespace {

// Widest band allowed is 2047 MCUs across; all other fields keep their defaults.
BandWalker walker(uint16_t mw, uint16_t mh, uint16_t bits) {
    BandWalker w;
    w.mcu_width = mw;
    w.mcu_height = mh;
    w.pixel_bits = bits;
    w.widest_band = 2047u * mw;
    return w;
}

CodecParams record(uint16_t width, uint16_t height) {
    CodecParams p;
    jpeg_params_init(&p);
    p.width = width;
    p.height = height;
    return p;
}

}  // namespace

// A one-pixel picture still gets a whole 16 x 8 MCU tile. The band's far corner is 15,7 in
// inclusive coordinates, and the walk ends after a single step.
TEST(Window, OnePixel) {
    CodecParams p = record(1, 1);
    p.memory_budget = 1000;
    BandWalker w = walker(16, 8, 24);
    ASSERT_EQ(jpeg_setup_window(&p, &w), 0);
    EXPECT_EQ(w.tile_width, 16u);
    EXPECT_EQ(w.tile_height, 8u);
    EXPECT_EQ(p.band_width, 1);
    EXPECT_EQ(p.band_height, 1);
    EXPECT_EQ(p.tile_width, 1) << "untiled: the width is stored";
    EXPECT_EQ(w.slice_width, 16u);
    EXPECT_EQ(w.band.x1, 15u);
    EXPECT_EQ(w.band.y1, 7u);
    EXPECT_EQ(jpeg_next_tile(&w), 2) << "one step";
}

// 65536 bytes over 1920-byte rows is 34 rows, cut down to a multiple of the 8-row MCU height: 32.
TEST(Window, BudgetShapes) {
    // 640 x 480, 24 bits, budget 65536: a row of 1920 bytes, 32 rows, shape 1
    CodecParams p = record(640, 480);
    p.memory_budget = 65536;
    BandWalker w = walker(16, 8, 24);
    ASSERT_EQ(jpeg_setup_window(&p, &w), 0);
    EXPECT_EQ(w.shape, 1);
    EXPECT_EQ(p.band_width, 640);
    EXPECT_EQ(p.band_height, 32);
    EXPECT_EQ(w.slice_width, 640u);
    // the whole picture fits: shape 3
    p = record(640, 480);
    p.memory_budget = 640u * 480 * 3;
    w = walker(16, 8, 24);
    ASSERT_EQ(jpeg_setup_window(&p, &w), 0);
    EXPECT_EQ(w.shape, 3);
    EXPECT_EQ(p.band_height, 480);
    // not even one MCU row fits: shape 0, a piece of the row
    p = record(640, 480);
    // 1920 bytes is five MCUs of 16 x 8 x 3 bytes (384 each), so the band is at most 80 pixels
    // wide and one MCU row high.
    p.memory_budget = 16 * 3 * 8 * 5;
    w = walker(16, 8, 24);
    ASSERT_EQ(jpeg_setup_window(&p, &w), 0);
    EXPECT_EQ(w.shape, 0);
    EXPECT_EQ(p.band_height, 8);
    EXPECT_EQ(p.band_width % 16, 0);
    EXPECT_LE(p.band_width, 80);
    EXPECT_EQ(w.slice_width, p.band_width) << "the slice divides the band";
    // no budget at all, or less than one MCU
    p = record(640, 480);
    w = walker(16, 8, 24);
    EXPECT_EQ(jpeg_setup_window(&p, &w), ERR_BAND);
    p.memory_budget = 100;
    EXPECT_EQ(jpeg_setup_window(&p, &w), ERR_BAND);
    p = record(0, 5);
    p.memory_budget = 100000;
    EXPECT_EQ(jpeg_setup_window(&p, &w), ERR_SIZE);
}

// Explicit sizes round down to whole MCUs: 100 across becomes 96, six MCUs. As that is less than
// the 640-pixel width, the band is one MCU row, 8 high.
TEST(Window, ExplicitBands) {
    // 100 x 100 on an untiled 640 x 480 picture with 16 x 8 MCUs: shape 0, 96 x 8
    CodecParams p = record(640, 480);
    p.band_width = 100;
    p.band_height = 100;
    p.memory_budget = 5;
    BandWalker w = walker(16, 8, 24);
    ASSERT_EQ(jpeg_setup_window(&p, &w), 0);
    EXPECT_EQ(w.shape, 0);
    EXPECT_EQ(p.band_width, 96);
    EXPECT_EQ(p.band_height, 8);
    EXPECT_EQ(p.memory_budget, 0u) << "an explicit band drops the budget";
    // smaller than an MCU
    p = record(640, 480);
    p.band_width = 8;
    p.band_height = 8;
    EXPECT_EQ(jpeg_setup_window(&p, &w), ERR_BAND);
    // tiles that are not whole MCUs
    p = record(640, 480);
    p.band_width = 640;
    p.band_height = 480;
    // 40 is not a multiple of the 16-pixel MCU width, and 0 is rejected too.
    p.tile_width = 40;
    EXPECT_EQ(jpeg_setup_window(&p, &w), ERR_TILE);
    p.tile_width = 0;
    EXPECT_EQ(jpeg_setup_window(&p, &w), ERR_TILE);
    // tiles of 64 x 32: a band of two tiles across is shape 2
    p = record(640, 480);
    p.tile_width = 64;
    p.tile_height = 32;
    p.band_width = 130;
    p.band_height = 32;
    w = walker(16, 8, 24);
    ASSERT_EQ(jpeg_setup_window(&p, &w), 0);
    EXPECT_EQ(w.shape, 2);
    EXPECT_EQ(p.band_width, 128);
    EXPECT_EQ(w.step_width, 64u);
}

// 40 x 20 in 16 x 8 tiles is 3 across (16, 16, 8) by 3 down (8, 8, 4): nine steps. jpeg_next_tile
// returns 1 while steps remain and 2 after the last; the loop cap of 20 only stops a walk that
// never ends.
TEST(Window, TileWalkOrder) {
    // 40 x 20 in tiles of 16 x 8: steps go down each tile, tiles go across, then down
    CodecParams p = record(40, 20);
    p.tile_width = 16;
    p.tile_height = 8;
    p.memory_budget = 1 << 20;
    BandWalker w = walker(16, 8, 24);
    ASSERT_EQ(jpeg_setup_window(&p, &w), 0);
    std::vector<std::pair<uint32_t, uint32_t>> starts;
    std::vector<uint16_t> results;
    for (int i = 0; i < 20; ++i) {
        starts.push_back({w.step.x0, w.step.y0});
        uint16_t r = jpeg_next_tile(&w);
        results.push_back(r);
        if (r == 2) break;
    }
    std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 0},  {16, 0}, {32, 0},  {0, 8},  {16, 8},
                                                       {32, 8}, {0, 16}, {16, 16}, {32, 16}};
    EXPECT_EQ(starts, want);
    EXPECT_EQ(results.back(), 2);
    EXPECT_EQ(results[0], 1);
}

// The 203 x 77 picture is encoded once, with 2 x 2 sampling and restart markers, and decoded whole
// once as the reference every test compares against; TearDownTestSuite frees all three.
class BandCuts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pic = new Picture(make_picture(203, 77, 3, 43));
        jpeg = new Bytes(cjpeg(*pic, "-sample 2x2 -restart 3B"));
        whole = new Decoded(decode(*jpeg, CODEC_JFIF));
    }
    static void TearDownTestSuite() {
        delete pic;
        delete jpeg;
        delete whole;
    }
    static Picture* pic;
    static Bytes* jpeg;
    static Decoded* whole;
};
Picture* BandCuts::pic;
Bytes* BandCuts::jpeg;
Decoded* BandCuts::whole;

TEST_F(BandCuts, EveryCutGivesTheSamePixels) {
    ASSERT_EQ(whole->status, 0);
    ASSERT_EQ(whole->bands, 1);
    // Budgets: 203 * 3 * 16 * 2 is two 16-row MCU rows, 203 * 3 * 16 is one, 3000 is part of a
    // row, and 16 * 3 * 16 + 10 is just over one 768-byte MCU.
    struct {
        const char* what;
        uint32_t budget;
        uint16_t bw, bh;
    } cuts[] = {{"rows of bands", 203 * 3 * 16 * 2, 0, 0}, {"one MCU row", 203 * 3 * 16, 0, 0},
                {"pieces of a row", 3000, 0, 0},           {"tiny pieces", 16 * 3 * 16 + 10, 0, 0},
                {"explicit 50 x 40", 0, 50, 40},           {"explicit full width", 0, 203, 48},
                {"explicit everything", 0, 203, 77}};
    for (auto& c : cuts) {
        DecodeOptions o;
        o.budget = c.budget;
        o.band_width = c.bw;
        o.band_height = c.bh;
        Decoded d = decode(*jpeg, CODEC_JFIF, o);
        ASSERT_EQ(d.status, 0) << c.what;
        EXPECT_GT(d.bands, 0);
        EXPECT_TRUE(d.pixels == whole->pixels) << c.what << " bands " << d.bands;
    }
}

// Window corners are inclusive. The far corner is clipped to 202,76, and 0xFFFF shows the
// clipping.
TEST_F(BandCuts, WindowsGiveTheirPartOnly) {
    struct {
        uint16_t x0, y0, x1, y1;
        uint32_t budget;
    } windows[] = {{0, 0, 0, 0, 1 << 20},
                   {202, 76, 0xFFFF, 0xFFFF, 1 << 20},
                   {17, 9, 120, 50, 1 << 20},
                   {100, 40, 150, 70, 3000},
                   {5, 60, 30, 76, 203 * 3 * 16}};
    for (auto& w : windows) {
        DecodeOptions o;
        o.window_x0 = w.x0;
        o.window_y0 = w.y0;
        o.window_x1 = w.x1;
        o.window_y1 = w.y1;
        o.budget = w.budget;
        Decoded d = decode(*jpeg, CODEC_JFIF, o);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.params.window_x1, std::min<int>(w.x1, 202));
        EXPECT_EQ(d.params.window_y1, std::min<int>(w.y1, 76));
        // the decode covers the picture from its origin to the window's far corner
        ASSERT_EQ(d.width, d.params.window_x1 + 1);
        ASSERT_EQ(d.height, d.params.window_y1 + 1);
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                // Pixels left of or above the window come back zero; the rest must match the whole
                // decode.
                bool inside = x >= w.x0 && y >= w.y0;
                for (int c = 0; c < 3; ++c) {
                    uint8_t want = inside ? whole->pixels[(size_t(y) * 203 + x) * 3 + c] : 0;
                    ASSERT_EQ(d.pixels[(size_t(y) * d.width + x) * 3 + c], want)
                        << x << "," << y << " window " << w.x0 << "," << w.y0;
                }
            }
    }
}

// With 4 bytes per pixel, the three reference bytes come first and the pad byte stays 0. With 2
// bytes, each byte's top five bits are packed low to high into one little-endian word: a first
// byte of 255 with the others 0 gives 31.
TEST_F(BandCuts, PixelLayouts) {
    for (uint16_t bpp : {2, 4}) {
        DecodeOptions o;
        o.bytes_per_pixel = bpp;
        o.budget = 5000;
        Decoded d = decode(*jpeg, CODEC_JFIF, o);
        ASSERT_EQ(d.status, 0);
        for (size_t i = 0; i < size_t(203) * 77; ++i) {
            const uint8_t* bgr = &whole->pixels[i * 3];
            const uint8_t* px = &d.pixels[i * bpp];
            if (bpp == 4) {
                ASSERT_EQ(0, std::memcmp(px, bgr, 3));
                ASSERT_EQ(px[3], 0) << "the pad byte stays as the buffer had it";
            } else {
                uint16_t want = uint16_t((bgr[0] >> 3) | ((bgr[1] >> 3) << 5) | ((bgr[2] >> 3) << 10));
                ASSERT_EQ(get_le16(px), want) << i;
            }
        }
    }
}

using Memory = zt::MachineTest;

// The budget is one MCU row 64 pixels wide (64 * 3 * 16 bytes). The memory taken by
// jpeg_start_decompress must be the same for a 64 and a 512-pixel picture, and under 32 KB.
TEST_F(Memory, StaysFlatAsPicturesGrow) {
    // The decoder's own memory does not depend on the picture's size: only the caller's band
    // rows do, and those are set by the budget.
    uint32_t peak[2];
    int i = 0;
    for (int size : {64, 512}) {
        Picture pic = make_picture(size, size, 3, 47);
        Bytes jpeg = cjpeg(pic, "-sample 2x1");
        uint32_t before = dos_mem_used_bytes();
        DecodeOptions o;
        o.budget = 64 * 3 * 16;
        // The shared input stream is reset for each picture before it is read through mem_read.
        mem = MemStream{};
        mem.data = jpeg;
        CodecParams p;
        jpeg_params_init(&p);
        p.read_fn = mem_read;
        p.memory_budget = o.budget;
        ASSERT_EQ(jpeg_start_decompress(&p), 0);
        peak[i++] = dos_mem_used_bytes() - before;
        (void)jpeg_finish();  // tidy-up: the codec's status is not what is checked
        jpeg_cleanup();
        EXPECT_EQ(dos_mem_used_bytes(), before) << "the clean-up frees everything";
    }
    EXPECT_EQ(peak[0], peak[1]);
    EXPECT_LT(peak[1], 32u * 1024);
}
