// The PCX reader against outside writers and pcxtoppm, its run decoder's edges, its load.
#include <gtest/gtest.h>

#include "formats/reader_support.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/pcx_read.hpp"

namespace {

using zt::sh_quote;

// One file made by an outside writer. make is a shell command run by make_from_base over the base
// pictures, and bits is the depth that the buffered PCX read must report in v.bits.
struct OutsideCase {
    const char* name;
    const char* make;  // makes f.pcx from x.ppm and the n-colour pictures c2, c4, c8, c16, c200
    int bits;
};

// Plane-written ppmtopcx files of 4, 8 and 16 colours are all expected at 4 bits, and so is packed
// 16. Packed 4 colours is expected at 2 bits. The $IM cases cover an 8-bit file of odd width and a
// 24-bit one.
const OutsideCase kPcxCases[] = {
    {"ppmtopcx_2_colours", "ppmtopcx c2.ppm > f.pcx", 1},
    {"ppmtopcx_4_colours_planes", "ppmtopcx c4.ppm > f.pcx", 4},
    {"ppmtopcx_8_colours_planes", "ppmtopcx c8.ppm > f.pcx", 4},
    {"ppmtopcx_16_colours_planes", "ppmtopcx c16.ppm > f.pcx", 4},
    {"ppmtopcx_packed_4", "ppmtopcx -packed c4.ppm > f.pcx", 2},
    {"ppmtopcx_packed_16", "ppmtopcx -packed c16.ppm > f.pcx", 4},
    {"ppmtopcx_8bit", "ppmtopcx -8bit c200.ppm > f.pcx", 8},
    {"ppmtopcx_24bit", "ppmtopcx -24bit x.ppm > f.pcx", 24},
    {"ppmtopcx_default_24", "ppmtopcx x.ppm > f.pcx", 24},
    {"im_8bit_odd_width", "$IM c200.ppm -type palette f.pcx", 8},
    {"im_24bit", "$IM x.ppm -type truecolor f.pcx", 24},
};

class PcxOutside : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(PcxOutside, ReadsAsPcxtoppmDoes) {
    const auto& c = GetParam();
    zt::fresh_machine();
    zt::TempDir d;
    zt::make_from_base(d, std::string(c.make) + " 2>/dev/null");
    // The reference is pcxtoppm's decode of the same file. A failed decode stops the case before
    // any load.
    auto ref = zt::read_pnm("pcxtoppm " + sh_quote(d / "f.pcx") + " 2>/dev/null");
    ASSERT_TRUE(ref.ok) << ref.err;
    // Each file is loaded once with any storage and once with VBUF_ALLOC_NO_CONV, and both loads
    // must give the same depth and colours as pcxtoppm.
    for (uint16_t storage : {VBUF_ALLOC_ANY, VBUF_ALLOC_NO_CONV}) {
        zt::Held held;
        VBuf v{};
        // The call must return 1; the last two arguments give position 0,0.
        ASSERT_EQ(pcx_load(d / "f.pcx", &v, READ_TO_VBUF, storage, 0, 0), 1) << c.name;
        EXPECT_EQ(v.bits, c.bits);
        EXPECT_EQ(zt::vbuf_colours(&v), zt::pnm_colours(ref)) << c.name;
        vbuf_free(&v);
        zt::expect_nothing_held(held, c.name);
    }
}

// Each test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Files, PcxOutside, ::testing::ValuesIn(kPcxCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
