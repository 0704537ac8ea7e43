// The GIF reader against outside writers and giftopnm, its decoder's edges and its load.
#include <gtest/gtest.h>

#include "formats/reader_support.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/gif_read.hpp"

namespace {

using zt::sh_quote;

// A gifbuild text of a w x h picture whose pixel (x, y) is (x * 3 + y * 5 + x * y) mod n,
// with a table of n colours, global or local only, interlaced or not.
std::string gifbuild_text(int w, int h, int n, bool local, bool interlaced) {
    // Each colour index i is written as the single character digits[i], so this text can name at
    // most 62 colours; the cases below use 16 or fewer.
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string map;
    for (int i = 0; i < n; ++i) {
        char line[64];
        // Entry colours follow simple formulas of i so that neighbouring entries differ; for i = 1
        // the line reads rgb 042 232 108, from (37 + 5) % 256, (255 + 256 - 23) % 256 and (91 +
        // 17) % 256.
        std::snprintf(line, sizeof line, "\trgb %03d %03d %03d is %c\n", (i * 37 + 5) % 256, (255 + 256 - i * 23) % 256,
                      (i * 91 + 17) % 256, digits[i]);
        map += line;
    }
    std::string s = "screen width " + std::to_string(w) + "\nscreen height " + std::to_string(h) + "\nscreen colors " +
                    std::to_string(n) + "\nscreen background 0\npixel aspect byte 0\n";
    // A global table goes in the screen block; with local set it is left out there and the same
    // map is written inside the image block instead, after the interlace flag.
    if (!local) s += "screen map\n" + map + "end\n";
    s += "image # 1\nimage left 0\nimage top 0\n";
    if (interlaced) s += "image interlaced\n";
    if (local) s += "image map\n" + map + "end\n";
    s += "image bits " + std::to_string(w) + " by " + std::to_string(h) + "\n";
    for (int y = 0; y < h; ++y) {
        // With n = 4, pixel (2, 1) is (6 + 5 + 2) mod 4 = 1, written as the character '1'.
        for (int x = 0; x < w; ++x) s += digits[(x * 3 + y * 5 + x * y) % n];
        s += "\n";
    }
    return s;
}

struct OutsideCase {
    const char* name;
    const char* make;  // makes f.gif from x.ppm or from the gifbuild text l.txt
    // A zero gw means the file is made from x.ppm and no l.txt is written.
    int gw, gh, gn;    // the gifbuild picture, when gw > 0
    bool local, interlaced;
    // For the pamtogif and $IM files this is not the number of colours used: 200 colours expect
    // 256 entries, 50 expect 64 and 100 expect 128.
    int entries;  // the palette's entry count
};

const OutsideCase kGifCases[] = {
    {"pamtogif", "$IM x.ppm -colors 200 -depth 8 ppm:- | pamtogif > f.gif", 0, 0, 0, false, false, 256},
    {"pamtogif_interlace", "$IM x.ppm -colors 200 -depth 8 ppm:- | pamtogif -interlace > f.gif", 0, 0, 0, false, false,
     256},
    {"pamtogif_64", "$IM x.ppm -colors 50 -depth 8 ppm:- | pamtogif > f.gif", 0, 0, 0, false, false, 64},
    {"im_gif87_interlace", "$IM x.ppm -colors 100 -interlace GIF GIF87:f.gif", 0, 0, 0, false, false, 128},
    {"gifbuild_local_interlaced", "gifbuild l.txt > f.gif", 29, 19, 4, true, true, 4},
    {"gifbuild_2", "gifbuild l.txt > f.gif", 13, 5, 2, false, false, 2},
    {"gifbuild_16", "gifbuild l.txt > f.gif", 21, 11, 16, false, false, 16},
    {"gifbuild_interlace_h1", "gifbuild l.txt > f.gif", 7, 1, 4, false, true, 4},
    {"gifbuild_interlace_h3", "gifbuild l.txt > f.gif", 7, 3, 4, false, true, 4},
    {"gifbuild_interlace_h9", "gifbuild l.txt > f.gif", 5, 9, 8, true, true, 8},
};

class GifOutside : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(GifOutside, ReadsAsGiftopnmDoes) {
    const auto& c = GetParam();
    zt::fresh_machine();
    zt::TempDir d;
    if (c.gw > 0) zt::write_file(d / "l.txt", gifbuild_text(c.gw, c.gh, c.gn, c.local, c.interlaced));
    zt::make_from_base(d, c.make);
    // giftopnm's decode is the reference that both storage kinds must match colour for colour.
    auto ref = zt::read_pnm("giftopnm " + sh_quote(d / "f.gif") + " 2>/dev/null");
    ASSERT_TRUE(ref.ok) << ref.err;
    for (uint16_t storage : {VBUF_ALLOC_ANY, VBUF_ALLOC_NO_CONV}) {
        // Each storage choice gets its own Held snapshot, so anything left behind is tied to the
        // storage that made it.
        zt::Held held;
        VBuf v{};
        ASSERT_EQ(gif_load(d / "f.gif", &v, READ_TO_VBUF, storage, 0, 0), 1) << c.name;
        EXPECT_EQ(v.bits, 8);
        EXPECT_EQ(v.palette_size, c.entries);
        // Interlaced or not, the buffer must come out bottom row first.
        EXPECT_EQ(v.orientation, ORIENT_BOTTOM_UP);
        EXPECT_EQ(zt::vbuf_colours(&v), zt::pnm_colours(ref)) << c.name;
        vbuf_free(&v);
        zt::expect_nothing_held(held, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GifOutside, ::testing::ValuesIn(kGifCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
