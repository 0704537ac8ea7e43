// What ZOLTPACK writes, judged by outside programs: JFIF at quality numbers across the range
// against cjpeg with the same tables, the own format's header, palette and scan (re-wrapped as
// JFIF for libjpeg), and JPEG-in-TIFF as libtiff's tools list it and as its tile decodes.
#include <gtest/gtest.h>

#include <string>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/codec/zolt_format.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/detect.hpp"
#include "pack/board_harness.hpp"
#include "pack_support.hpp"
#include "support/codec_test_support.hpp"

namespace {

using ct::Bytes;

Bytes file(const std::string& path) {
    auto v = zt::read_file(path);
    return Bytes(v.begin(), v.end());
}

void put(const std::string& path, const Bytes& b) {
    zt::write_file(path, std::vector<unsigned char>(b.begin(), b.end()));
}

class PackOutputs : public ::testing::Test {
protected:
    static zt::TempDir* d;
    // s.tga: a 160 x 120 bottom-up TGA of netpbm's; flip.ppm: the picture as its rows are
    // stored (bottom row first), which is how a "V1.00" file decodes.
    static void SetUpTestSuite() {
        d = new zt::TempDir;
        ASSERT_TRUE(pk::plasma(d->path, "p.ppm", 160, 120, 21));
        ASSERT_TRUE(pk::sh("pamtotga -norle p.ppm > s.tga && " + zt::im_convert() + " p.ppm -flip flip.ppm", d->path));
    }
    static void TearDownTestSuite() { delete d; }
    // Some checks load a picture in this process, on the emulated machine.
    void SetUp() override { zt::fresh_machine(); }
    std::string dir() const { return d->path; }
    // PSNR of cjpeg with the own tables at Q on a picture, and its file size.
    std::pair<double, size_t> cjpeg_ref(const std::string& ppm, uint16_t q) {
        const std::string cmd = "cjpeg " + ct::own_tables_options(q) + " -sample 2x1 -outfile ref.jpg " + ppm +
                                " && djpeg -outfile ref.ppm ref.jpg";
        EXPECT_TRUE(pk::sh(cmd, dir()));
        return {pk::psnr(ppm, "ref.ppm", dir()), file(*d / "ref.jpg").size()};
    }
};
zt::TempDir* PackOutputs::d = nullptr;

TEST_F(PackOutputs, JfifAcrossTheQualityRange) {
    for (uint16_t q : {1, 50, 100, 255}) {
        SCOPED_TRACE(q);
        auto r = pk::zoltpack("s.tga o.jpg /JF /" + std::to_string(q), dir());
        ASSERT_EQ(r.out, pk::progress("s.tga", "o.jpg"));
        auto dj = zt::run(
            "djpeg -strict -dct int -nosmooth -outfile o.ppm o.jpg && jpegtran -strict -copy all o.jpg > t.jpg", dir());
        EXPECT_EQ(dj.status, 0);
        EXPECT_EQ(dj.err, "");
        auto id = zt::run(zt::im_identify() + " -format '%[jpeg:sampling-factor]|%c' o.jpg", dir());
        EXPECT_EQ(id.out, "2x1,1x1,1x1|ZOLT Graphicworks Inc. V1.00");
        auto [ref_psnr, ref_size] = cjpeg_ref("flip.ppm", q);
        const double ours = pk::psnr("flip.ppm", "o.ppm", dir());
        EXPECT_GE(ours, ref_psnr - 0.5);
        const double size = double(file(*d / "o.jpg").size());
        EXPECT_NEAR(size, double(ref_size), 0.1 * double(ref_size));
        if (q == 50 || q == 100) {
            // These tables are libjpeg's own at its quality 50 and 25.
            ASSERT_TRUE(pk::sh("cjpeg -quality " + std::string(q == 50 ? "50" : "25") +
                                   " -sample 2x1 -outfile plain.jpg flip.ppm && djpeg -outfile plain.ppm plain.jpg",
                               dir()));
            EXPECT_EQ(file(*d / "plain.ppm"), file(*d / "ref.ppm"));
        }
    }
}

// The header of the worked example, numbers and presets: quality factor and half-height flag.
TEST_F(PackOutputs, OwnFormatHeaderForNumbersAndPresets) {
    ASSERT_TRUE(
        pk::sh(zt::im_convert() + " -size 640x480 gradient:navy-gold ppm:- | pamtotga -norle > big.tga", dir()));
    auto r = pk::zoltpack("big.tga big.cmp /ZP /QS", dir());
    ASSERT_EQ(r.out, pk::progress("big.tga", "big.cmp"));
    Bytes f = file(*d / "big.cmp");
    ASSERT_GT(f.size(), 792u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 24),
              (Bytes{'Z', 'O', 'L', 'T', 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 2, 0xE0, 1, 0x18, 0, 0x33, 0}));
    r = pk::zoltpack("big.tga big.cmp /ZP /SQT", dir());
    f = file(*d / "big.cmp");
    EXPECT_EQ(f[6], 0x81);
    EXPECT_EQ(get_le16(&f[18]), 240);

    struct Case {
        std::string word;
        uint16_t q;
        bool half;
    } cases[] = {
        {"/1", 7, false},     {"/44", 50, false}, {"/100", 106, false}, {"/101", 50, true},  {"/255", 127, true},
        {"/PQ1", 5, false},   {"/PQ2", 5, false}, {"/QFS", 15, false},  {"/QMS", 30, false}, {"/QS", 51, false},
        {"/SQS", 110, false}, {"/SQT", 55, true}, {"/MCQ", 93, true},   {"/MC", 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        r = pk::zoltpack("big.tga o.cmp /Z " + c.word, dir());
        ASSERT_EQ(r.out, pk::progress("big.tga", "o.cmp"));
        f = file(*d / "o.cmp");
        ASSERT_GT(f.size(), 24u);
        EXPECT_EQ(get_le16(&f[22]), c.q);
        EXPECT_EQ(f[6], c.half ? 0x82 : 0x02);
        EXPECT_EQ(get_le16(&f[18]), c.half ? 240 : 480);
        EXPECT_EQ(f[5], 0);  // no palette
    }
}

// The own file's scan with JFIF markers around it (tables from its header), as libjpeg sees it;
// and the same file through ZOLTUNPK.
TEST_F(PackOutputs, OwnFormatScanAndZoltunpk) {
    auto r = pk::zoltpack("s.tga o.cmp /Z /44", dir());
    ASSERT_EQ(r.out, pk::progress("s.tga", "o.cmp"));
    Bytes f = file(*d / "o.cmp");
    ZoltHeader h;
    zolt_header_decode(&f[4], &h);
    ASSERT_EQ(h.quality, 50);
    Bytes scan(f.begin() + 24, f.end());
    zolt_scramble(scan.data(), uint32_t(scan.size()));
    uint8_t ql[64], qc[64];
    (void)jpeg_scale_qtable(STD_LUMA_QUANT, h.quality, ql);    // a quality in 1..255: it cannot fail
    (void)jpeg_scale_qtable(STD_CHROMA_QUANT, h.quality, qc);  // a quality in 1..255: it cannot fail
    auto j = ph::wrap_jfif(std::vector<uint8_t>(scan.begin(), scan.end()), h.width, h.height, ql, qc);
    put(*d / "w.jpg", Bytes(j.begin(), j.end()));
    auto dj = zt::run("djpeg -strict -outfile w.ppm w.jpg", dir());
    EXPECT_EQ(dj.status, 0);
    EXPECT_EQ(dj.err, "");
    const double ref = cjpeg_ref("flip.ppm", 50).first;
    EXPECT_GE(pk::psnr("flip.ppm", "w.ppm", dir()), ref - 0.5);
    // ZOLTUNPK turns the rows the right way up again (the TGA it writes says bottom-up).
    auto u = zt::zoltunpk("o.cmp back.tga", dir());
    ASSERT_EQ(u.out.find("ERROR"), std::string::npos);
    ASSERT_TRUE(pk::sh("tgatoppm back.tga > back.ppm 2>/dev/null", dir()));
    EXPECT_GE(pk::psnr("p.ppm", "back.ppm", dir()), cjpeg_ref("p.ppm", 50).first - 0.5);
    // the same input gives the same bytes
    r = pk::zoltpack("s.tga o2.cmp /Z /44", dir());
    EXPECT_EQ(file(*d / "o2.cmp"), f);
}

TEST_F(PackOutputs, PalettesOfTheOwnFormat) {
    ASSERT_TRUE(pk::sh("pnmquant 64 p.ppm 2>/dev/null | pamtogif > g.gif 2>/dev/null && " + zt::im_convert() +
                           " p.ppm -colorspace Gray -depth 8 g.pgm && pnmtotiff -minisblack g.pgm > grey.tif",
                       dir()));
    // an 8-bit source: its own palette, the entries past its table zero
    auto r = pk::zoltpack("g.gif g.cmp", dir());
    ASSERT_EQ(r.out, pk::progress("g.gif", "g.cmp"));
    Bytes f = file(*d / "g.cmp"), gif = file(*d / "g.gif");
    ASSERT_GT(f.size(), 792u);
    EXPECT_EQ(f[5], 1);
    ASSERT_TRUE(gif[10] & 0x80);
    size_t entries = size_t(2) << (gif[10] & 7);
    Bytes want(gif.begin() + 13, gif.begin() + 13 + long(3 * entries));
    want.resize(768, 0);
    EXPECT_EQ(Bytes(f.begin() + 24, f.begin() + 792), want);
    // a deeper source: the palette built from all its pixels, as the row source builds it
    r = pk::zoltpack("s.tga s.cmp /ZP", dir());
    f = file(*d / "s.cmp");
    int16_t w, h;
    uint8_t grey;
    ASSERT_EQ(tga_load_for_convert(*d / "s.tga", &w, &h, VBUF_ALLOC_NO_CONV, 2, &grey), 1);
    uint8_t built[768];
    ASSERT_EQ(build_palette_256(built), 1);
    rowsrc_close();
    EXPECT_EQ(Bytes(f.begin() + 24, f.begin() + 792), Bytes(built, built + 768));
    // grey: none, whatever the options ask
    for (const char* opts : {"", "/ZP", "/Z /SAVE"}) {
        r = pk::zoltpack(std::string("grey.tif grey.cmp ") + opts, dir());
        f = file(*d / "grey.cmp");
        ASSERT_GT(f.size(), 24u);
        EXPECT_EQ(f[5], 0) << opts;
        EXPECT_EQ(f[21], 0x20);  // rows top-down
    }
}

TEST_F(PackOutputs, JpegInTiffForLibtiffAndLibjpeg) {
    auto r = pk::zoltpack("s.tga o.tif /JT /50", dir());
    ASSERT_EQ(r.out, pk::progress("s.tga", "o.tif"));
    auto ti = zt::run("tiffinfo o.tif", dir());
    EXPECT_EQ(ti.status, 0);
    // only the warnings these files always give
    std::string err = ti.err;
    for (const char* w :
         {"TIFFReadDirectoryCheckOrder: Warning, Invalid TIFF directory; tags are not sorted in ascending order.\n",
          "o.tif: Warning, Nonstandard tile length 120, convert file.\n",
          "TIFFReadDirectory: Warning, Unknown field with tag 528 (0x210) encountered.\n"}) {
        size_t at = err.find(w);
        if (at != std::string::npos) err.erase(at, std::string(w).size());
    }
    EXPECT_EQ(err, "");
    EXPECT_NE(ti.out.find("Image Width: 160 Image Length: 120"), std::string::npos) << ti.out;
    EXPECT_NE(ti.out.find("Tile Width: 160 Tile Length: 120"), std::string::npos);
    auto td = zt::run("tiffdump o.tif", dir());
    EXPECT_NE(td.out.find("TileOffsets (324) LONG (4) 1<1194>"), std::string::npos) << td.out;
    EXPECT_NE(td.out.find("TileByteCounts (325) LONG (4) 1<1198>"), std::string::npos);
    EXPECT_NE(td.out.find("JPEGQTables (519) LONG (4) 3<360 424 488>"), std::string::npos);
    EXPECT_NE(td.out.find("JPEGDCTables (520) LONG (4) 3<564 592 620>"), std::string::npos);
    EXPECT_NE(td.out.find("JPEGACTables (521) LONG (4) 3<660 838 1016>"), std::string::npos);
    EXPECT_NE(td.out.find("Orientation (274) SHORT (3) 1<1>"), std::string::npos);

    // the tile with the file's own tables around it, through djpeg
    Bytes f = file(*d / "o.tif");
    ASSERT_GT(f.size(), 1202u);
    uint32_t off = get_le32(&f[1194]), count = get_le32(&f[1198]);
    ASSERT_EQ(off, 1202u);
    ASSERT_EQ(size_t(off) + count, f.size());
    std::vector<uint8_t> tile(f.begin() + off, f.end());
    auto j = ph::wrap_jfif(tile, 160, 120, &f[get_le32(&f[348])], &f[get_le32(&f[352])]);
    put(*d / "w.jpg", Bytes(j.begin(), j.end()));
    auto dj = zt::run("djpeg -strict -outfile w.ppm w.jpg", dir());
    EXPECT_EQ(dj.status, 0);
    EXPECT_EQ(dj.err, "");
    const double ref = cjpeg_ref("flip.ppm", 50).first;
    EXPECT_GE(pk::psnr("flip.ppm", "w.ppm", dir()), ref - 0.5);
    auto u = zt::zoltunpk("o.tif back.tga", dir());
    ASSERT_EQ(u.out.find("ERROR"), std::string::npos);
    ASSERT_TRUE(pk::sh("tgatoppm back.tga > back.ppm 2>/dev/null", dir()));
    EXPECT_GE(pk::psnr("p.ppm", "back.ppm", dir()), cjpeg_ref("p.ppm", 50).first - 0.5);
}

}  // namespace
