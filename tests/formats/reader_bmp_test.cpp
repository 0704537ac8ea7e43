// The BMP reader against outside writers and decoders, crafted layouts nothing common
// writes (top-down rows, a short palette, RLE4), and the BMP conversion load.
#include <gtest/gtest.h>

#include "formats/reader_support.hpp"
#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/convert_load.hpp"
#include "support/machine_test.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

using zt::sh_quote;

// One outside-made file per case: `make` writes f.bmp from a base picture, `decode` turns it back
// into the reference PNM, `bits` is the depth the reader must report, and `five` means both colour
// lists are passed through zt::five_bits before they are compared.
struct OutsideCase {
    const char* name;
    const char* make;    // makes f.bmp
    const char* decode;  // decodes f.bmp as PNM
    int bits;
    bool five;
};

// Both decode commands run inside the case's temp directory, where $IM is set to the ImageMagick
// convert command just before `decode` runs.
#define BMPTOPNM "bmptopnm f.bmp"
#define IMDEC "$IM f.bmp -depth 8 ppm:-"

// The expected bits are what the reader reports, not what the source had: im_bmp3_4_rle8 starts
// from 16 colours yet expects 8.
const OutsideCase kBmpCases[] = {
    {"ppmtobmp_win_1", "ppmtobmp -windows -bpp 1 c2.ppm > f.bmp", BMPTOPNM, 1, false},
    {"ppmtobmp_win_4", "ppmtobmp -windows -bpp 4 c16.ppm > f.bmp", BMPTOPNM, 4, false},
    {"ppmtobmp_win_8", "ppmtobmp -windows -bpp 8 c200.ppm > f.bmp", BMPTOPNM, 8, false},
    {"ppmtobmp_win_24", "ppmtobmp -windows -bpp 24 x.ppm > f.bmp", BMPTOPNM, 24, false},
    {"ppmtobmp_os2_1", "ppmtobmp -os2 -bpp 1 c2.ppm > f.bmp", BMPTOPNM, 1, false},
    {"ppmtobmp_os2_4", "ppmtobmp -os2 -bpp 4 c16.ppm > f.bmp", BMPTOPNM, 4, false},
    {"ppmtobmp_os2_8", "ppmtobmp -os2 -bpp 8 c200.ppm > f.bmp", BMPTOPNM, 8, false},
    {"ppmtobmp_os2_24", "ppmtobmp -os2 -bpp 24 x.ppm > f.bmp", BMPTOPNM, 24, false},
    {"im_bmp3_1", "$IM c2.ppm -type palette BMP3:f.bmp", BMPTOPNM, 1, false},
    {"im_bmp3_4", "$IM c16.ppm -type palette BMP3:f.bmp", BMPTOPNM, 4, false},
    {"im_bmp3_8_rle8", "$IM c200.ppm -type palette BMP3:f.bmp", IMDEC, 8, false},
    {"im_bmp3_4_rle8", "$IM c16.ppm -type palette -compress RLE BMP3:f.bmp", IMDEC, 8, false},
    {"im_bmp3_24", "$IM x.ppm -type truecolor BMP3:f.bmp", BMPTOPNM, 24, false},
    {"im_v5_1", "$IM c2.ppm -type palette f.bmp", BMPTOPNM, 1, false},
    {"im_v5_4", "$IM c16.ppm -type palette f.bmp", BMPTOPNM, 4, false},
    {"im_v5_8", "$IM c200.ppm -type palette f.bmp", IMDEC, 8, false},
    {"im_v5_24", "$IM x.ppm -type truecolor f.bmp", BMPTOPNM, 24, false},
    {"im_v5_32", "$IM x.ppm -alpha on f.bmp", "$IM f.bmp -alpha off -depth 8 ppm:-", 32, false},
    {"im_rgb555", "$IM x.ppm -define bmp:subtype=RGB555 f.bmp", IMDEC, 16, true},
    {"im_bmp2_8", "$IM c200.ppm -type palette BMP2:f.bmp", BMPTOPNM, 8, false},
    {"im_bmp2_24", "$IM x.ppm -type truecolor BMP2:f.bmp", BMPTOPNM, 24, false},
};

class BmpOutside : public ::testing::TestWithParam<OutsideCase> {};

// Loads the file once with VBUF_ALLOC_ANY and once with VBUF_ALLOC_NO_CONV, so both storage paths
// must give the same depth and colours. After each vbuf_free, expect_nothing_held checks against
// the Held taken before that load.
void expect_reads_as(const std::string& file, const zt::Pnm& ref, int bits, bool five, const char* name) {
    for (uint16_t storage : {VBUF_ALLOC_ANY, VBUF_ALLOC_NO_CONV}) {
        zt::Held held;
        VBuf v{};
        ASSERT_EQ(bmp_load(file, &v, READ_TO_VBUF, storage, 0, 0), 1) << name;
        EXPECT_EQ(v.bits, bits) << name;
        auto got = zt::vbuf_colours(&v), want = zt::pnm_colours(ref);
        if (five) got = zt::five_bits(got), want = zt::five_bits(want);
        EXPECT_EQ(got, want) << name;
        vbuf_free(&v);
        zt::expect_nothing_held(held, name);
    }
}

TEST_P(BmpOutside, ReadsAsTheOutsideDecoderDoes) {
    const auto& c = GetParam();
    zt::fresh_machine();
    zt::TempDir d;
    zt::make_from_base(d, c.make);
    // The cd puts the relative f.bmp in scope, and stderr is dropped so that only the PNM reaches
    // read_pnm.
    auto ref = zt::read_pnm("cd " + sh_quote(d.path) + " && IM=" + sh_quote(zt::im_convert()) + " && " + c.decode +
                            " 2>/dev/null");
    ASSERT_TRUE(ref.ok) << ref.err;
    expect_reads_as(d / "f.bmp", ref, c.bits, c.five, c.name);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpOutside, ::testing::ValuesIn(kBmpCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Layouts made by hand from a ppmtobmp file: rows reversed under a negative height; the
// palette trimmed to biClrUsed entries; judged by bmptopnm and ImageMagick alike.
Bytes top_down(Bytes f) {
    // The offset at 10, width at 18, height at 22 and bit count at 28 assume a Windows header
    // whose height is positive.
    uint32_t off = get_le32(f.data() + 10);
    int32_t w = int32_t(get_le32(f.data() + 18)), h = int32_t(get_le32(f.data() + 22));
    uint32_t bits = get_le16(f.data() + 28);
    // Rows are padded to 4 bytes: 37 pixels at 24 bits give (888 + 31) / 32 * 4 = 112 bytes.
    size_t row = (size_t(w) * bits + 31) / 32 * 4;
    Bytes out(f.begin(), f.begin() + off);
    // Copies stored rows last to first; any bytes past the h rows are dropped.
    for (int32_t i = h - 1; i >= 0; --i)
        out.insert(out.end(), f.begin() + off + i * row, f.begin() + off + (i + 1) * row);
    // A negative height marks the rows as top-down, so the reversed rows still describe the same
    // picture.
    put_le32(out.data() + 22, uint32_t(-h));
    return out;
}

// Takes the palette to start at 54, right after a 40-byte info header, with 4 bytes per entry.
Bytes trimmed_palette(const Bytes& f, uint32_t keep) {
    uint32_t off = get_le32(f.data() + 10);
    // Keeps the headers and the first `keep` entries, then appends the pixels from the old offset.
    Bytes out(f.begin(), f.begin() + 54 + 4 * keep);
    out.insert(out.end(), f.begin() + off, f.end());
    // The new offset, biClrUsed and file size must agree with the shorter layout: keep = 16 gives
    // an offset of 54 + 64 = 118.
    put_le32(out.data() + 10, 54 + 4 * keep);
    put_le32(out.data() + 46, keep);
    put_le32(out.data() + 2, uint32_t(out.size()));
    return out;
}

// A 4-bit RLE4 picture of 11 x 6: encoded runs, odd absolute runs, an end of line in mid-row,
// a delta across rows (bmptopnm takes neither of the last two: ImageMagick judges it).
Bytes rle4_file() {
    Bytes data = zt::hex(
        "05 12  00 03 34 50  03 67"  // row 0: 1 2 1 2 1 | 3 4 5 | 6 7 6
        "00 00"                      // end of line
        "00 05 89 AB C0 00  03 DE"   // row 1: 8 9 A B C | D E D, then end of line: zeros
        "00 00"
        "00 02 02 02"  // delta 2 right, 2 up: row 2 zero, row 3 goes on at x 2
        "01 F0 00 00"  // row 3: x 2 = F
        "0B 11 00 00"  // row 4: eleven 1s
        "0B 22 00 00"  // row 5: eleven 2s
        "00 01");      // end of bitmap
    // The data start after the 14-byte file header, the 40-byte info header and 16 palette entries
    // of 4 bytes each.
    Bytes f(14 + 40 + 64 + data.size(), 0);
    f[0] = 'B', f[1] = 'M';
    put_le32(f.data() + 10, 14 + 40 + 64);
    put_le32(f.data() + 14, 40);
    put_le32(f.data() + 18, 11);
    put_le32(f.data() + 22, 6);
    put_le16(f.data() + 26, 1);
    put_le16(f.data() + 28, 4);
    // Compression 2 is RLE4, and the size field at 34 holds the encoded length.
    put_le32(f.data() + 30, 2);
    put_le32(f.data() + 34, uint32_t(data.size()));
    // Every index gets its own colour, so a wrong nibble shows up in the comparison: index 1 is
    // blue 16, green 239, red 11, and the fourth byte stays 0.
    for (int i = 0; i < 16; ++i) {
        f[54 + 4 * i] = uint8_t(i * 16);            // blue
        f[54 + 4 * i + 1] = uint8_t(255 - i * 16);  // green
        f[54 + 4 * i + 2] = uint8_t(i * 11);        // red
    }
    std::copy(data.begin(), data.end(), f.begin() + 14 + 40 + 64);
    put_le32(f.data() + 2, uint32_t(f.size()));
    return f;
}

using BmpCrafted = zt::MachineTest;

TEST_F(BmpCrafted, TopDownShortPaletteAndRle4ReadAsOutsideDecodersDo) {
    zt::TempDir d;
    zt::make_from_base(d,
                       "ppmtobmp -windows -bpp 24 x.ppm > a24.bmp && ppmtobmp -windows -bpp 8 c16.ppm > a8.bmp && "
                       "ppmtobmp -windows -bpp 4 c8.ppm > a4.bmp");
    struct Crafted {
        const char* name;
        Bytes bytes;
        int bits;
        bool netpbm;
    } cases[] = {
        {"top_down_24", top_down(zt::read_file(d / "a24.bmp")), 24, true},
        {"top_down_8", top_down(zt::read_file(d / "a8.bmp")), 8, true},
        {"short_palette_8", trimmed_palette(zt::read_file(d / "a8.bmp"), 16), 8, true},
        {"short_palette_4", trimmed_palette(zt::read_file(d / "a4.bmp"), 8), 4, true},
        {"rle4", rle4_file(), 4, false},
    };
    for (auto& c : cases) {
        zt::write_file(d / "f.bmp", c.bytes);
        auto im = zt::read_pnm(zt::im_convert() + " " + sh_quote(d / "f.bmp") + " -depth 8 ppm:-");
        ASSERT_TRUE(im.ok) << c.name << im.err;
        // Where bmptopnm can read the file, it must match ImageMagick first, so the ImageMagick
        // picture used below is checked by two decoders.
        if (c.netpbm) {
            auto ref = zt::read_pnm("bmptopnm " + sh_quote(d / "f.bmp") + " 2>/dev/null");
            ASSERT_TRUE(ref.ok) << c.name << ref.err;
            EXPECT_EQ(zt::pnm_colours(ref), zt::pnm_colours(im)) << c.name;
        }
        // No case here needs the five-bit comparison: every colour must match exactly.
        expect_reads_as(d / "f.bmp", im, c.bits, false, c.name);
    }
}

}  // namespace
