// Reduction of a photograph-like picture, judged by ImageMagick: at most 256 colours, and
// close to the 24-bit original.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "buffer_support.hpp"
#include "lib/buffer/reduce.hpp"
#include "lib/buffer/vbuf.hpp"
#include "support/machine_test.hpp"
#include "support/picture.hpp"

// The reduction tests of palette_test.cpp share the suite: each starts on a fresh machine.
using Reduce = zt::MachineTest;

// Runs once per byte order, each on a fresh machine: an ImageMagick plasma goes through
// reduce_to_256 and is read back through its palette.
TEST_F(Reduce, PhotographLikePictureStaysCloseToItsOriginal) {
    // The case is skipped when ImageMagick's convert cannot be found.
    ZT_REQUIRE(zt::have_tool(zt::im_convert()), "ImageMagick missing");
    zt::TempDir dir;
    std::string src = dir / "plasma.ppm", out = dir / "reduced.ppm";
    // The fixed seed makes the plasma the same on every run.
    ASSERT_EQ(
        zt::run(zt::im_convert() + " -seed 4321 -size 161x121 plasma:fractal -depth 8 " + zt::sh_quote("ppm:" + src))
            .status,
        0);
    zt::Picture pic = zt::read_pnm_file(src);
    const int w = pic.width, h = pic.height;
    const std::vector<uint8_t>& rgb = pic.pixels;
    ASSERT_EQ(w, 161);
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);

    for (uint8_t order : {0, 1}) {
        zt::fresh_machine();
        VBuf v{};
        ASSERT_EQ(vbuf_init(&v, int16_t(w), int16_t(h), 24), 0);
        v.byte_order = order;
        v.orientation = ORIENT_TOP_DOWN;
        ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_NO_CONV), 1);
        for (int16_t r = 0; r < h; ++r) {
            std::vector<uint8_t> row(rgb.begin() + size_t(r) * w * 3, rgb.begin() + size_t(r + 1) * w * 3);
            // Order 1 stores each pixel as B, G, R.
            if (order)
                for (int x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);
            ASSERT_EQ(vbuf_write_row(&v, row.data(), r, uint32_t(row.size())), int32_t(row.size()));
        }
        VBuf red{};
        ASSERT_EQ(reduce_to_256(&v, &red, 0, 256), 1);
        EXPECT_EQ(red.orientation, ORIENT_TOP_DOWN);
        std::vector<uint8_t> back;
        for (int16_t r = 0; r < h; ++r) {
            std::vector<uint8_t> idx(w);
            ASSERT_EQ(vbuf_read_row(&red, idx.data(), r, uint32_t(w)), w);
            for (uint8_t i : idx)
                back.insert(back.end(), {red.palette[3 * i], red.palette[3 * i + 1], red.palette[3 * i + 2]});
        }
        ASSERT_TRUE(zt::write_pnm_file(out, zt::Picture{w, h, 3, back}));
        // %k prints the number of distinct colours; more than 64 shows the palette is widely used.
        auto colours = zt::run(zt::im_identify() + " -format %k " + zt::sh_quote(out));
        ASSERT_EQ(colours.status, 0);
        EXPECT_LE(std::atoi(colours.out.c_str()), 256);
        EXPECT_GT(std::atoi(colours.out.c_str()), 64);
        // The versioned compare binary is used where installed, otherwise magick compare.
        std::string compare = zt::have_tool("compare-im6.q16") ? "compare-im6.q16" : "magick compare";
        auto psnr = zt::run(compare + " -metric PSNR " + zt::sh_quote(src) + " " + zt::sh_quote(out) + " null:");
        // compare writes the PSNR to standard error, so that stream is parsed.
        double db = std::atof(psnr.err.c_str());
        EXPECT_GT(db, 20.0) << psnr.err;
        vbuf_free(&v);
        vbuf_free(&red);
    }
}
