// ZOLTUNPK's first road: own-format, JFIF and JPEG-in-TIFF files to 16, 24 and 32-bit TGA,
// read back by ImageMagick and compared with djpeg's decode of the same scan.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "lib/buffer/byte_order.hpp"
#include "platform/dos/files.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace {

using ct::Bytes;
using zt::Picture;

// A TGA file as ImageMagick reads it (rows top first, the fourth byte not taken as alpha).
Picture im_read(const std::string& path) {
    std::string out = path + ".ppm";
    zt::run(zt::im_convert() + " " + zt::sh_quote(path) + " -alpha off -depth 8 " + zt::sh_quote("ppm:" + out));
    return zt::read_pnm_file(out);
}

struct Source {
    std::string name;
    Bytes file;
    Picture reference;  // djpeg of the JFIF the file was made from
};

class UnpackTga : public ::testing::Test {
protected:
    static std::vector<Source>* sources;
    static void SetUpTestSuite() {
        sources = new std::vector<Source>;
        Picture pic = ct::make_picture(61, 37, 3, 4);
        Picture grey = ct::make_picture(45, 29, 1, 5);
        auto add = [](const std::string& name, const Bytes& file, const Bytes& jfif) {
            sources->push_back({name, file, zt::as_rgb(ct::djpeg(jfif))});
        };
        for (auto [name, opts] :
             std::vector<std::pair<std::string, std::string>>{{"s21.jpg", "-sample 2x1"},
                                                              {"s11.jpg", "-sample 1x1"},
                                                              {"s22.jpg", "-sample 2x2"},
                                                              {"restart.jpg", "-sample 2x1 -restart 1"},
                                                              {"optimised.jpg", "-sample 2x1 -optimize"}}) {
            Bytes j = ct::cjpeg(pic, opts);
            add(name, j, j);
        }
        Bytes g = ct::cjpeg(grey, "-grayscale");
        add("grey.jpg", g, g);
        // A picture small enough that its whole file is shorter than 1000 bytes.
        Bytes tiny = ct::cjpeg(ct::make_picture(8, 8, 3, 6), "-quality 30 -sample 2x1");
        EXPECT_LT(tiny.size(), 1000u);
        add("tiny.jpg", tiny, tiny);
        // A comment of 2000 bytes before the frame.
        Bytes c = ct::cjpeg(pic, "-sample 2x1");
        Bytes com = {0xFF, 0xFE, 0x07, 0xD2};
        com.resize(4 + 2000, 'c');
        c.insert(c.begin() + 2, com.begin(), com.end());
        add("comment.jpg", c, c);
        // Own-format files made from cjpeg scans with the own format's tables.
        for (auto [name, sampling, flags] : std::vector<std::tuple<std::string, std::string, uint8_t>>{
                 {"own21.cmp", "2x1", 0}, {"own11.cmp", "1x1", ZH_FULL_CHROMA}}) {
            Bytes j = ct::cjpeg(pic, ct::own_tables_options(60) + " -sample " + sampling);
            add(name, ct::own_file(ct::scan_of(j), 61, 37, 60, flags), j);
        }
        Bytes og = ct::cjpeg(grey, ct::own_tables_options(40) + " -grayscale");
        add("owngrey.cmp", ct::own_file(ct::scan_of(og), 45, 29, 40, ZH_GREY), og);
        // JPEG-in-TIFF in the system's layout, one tile.
        {
            Bytes j = ct::cjpeg(pic, ct::own_tables_options(50) + " -sample 2x1");
            ct::JfifTables t = ct::tables_of(j);
            ct::JtifPieces s = ct::jtif_pieces(t, 61, 37, 61, 37);
            s.tiles.push_back(ct::scan_of(j));
            add("tiled.tif", ct::jtif_file(s), j);
        }
    }
    static void TearDownTestSuite() {
        delete sources;
        sources = nullptr;
    }
};
std::vector<Source>* UnpackTga::sources = nullptr;

TEST_F(UnpackTga, EveryKindToEveryDepthRightSideUp) {
    zt::TempDir d;
    mkdir((d / "in").c_str(), 0755);
    mkdir((d / "out").c_str(), 0755);
    for (const auto& s : *sources) zt::write_file(d / ("in/" + s.name), s.file);
    for (auto [option, bits] :
         std::vector<std::pair<std::string, int>>{{"/TGA16", 16}, {"/TGA24", 24}, {"/TGA32", 32}}) {
        SCOPED_TRACE(option);
        auto r = zt::zoltunpk("'in/*' 'out/*.tga' " + option, d.path);
        EXPECT_EQ(r.status, DOSERR_NO_MORE);
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        for (const auto& s : *sources) {
            SCOPED_TRACE(s.name);
            std::string base = s.name.substr(0, s.name.rfind('.'));
            std::string out = d / ("out/" + base + ".tga");
            Bytes tga = zt::read_file(out);
            ASSERT_GE(tga.size(), 18u);
            EXPECT_EQ(tga[2], 2);  // uncompressed true colour
            EXPECT_EQ(tga[16], bits);
            EXPECT_EQ(get_le16(&tga[12]), s.reference.width);
            EXPECT_EQ(get_le16(&tga[14]), s.reference.height);
            EXPECT_EQ(tga.size(), 18u + size_t(s.reference.width) * s.reference.height * (bits / 8));
            if (bits == 32) {
                bool pad_zero = true;  // the fourth byte of every pixel is 0
                for (size_t i = 18 + 3; i < tga.size(); i += 4) pad_zero = pad_zero && tga[i] == 0;
                EXPECT_TRUE(pad_zero);
            }
            Picture ours = im_read(out);
            if (bits == 16)
                EXPECT_LE(zt::max_diff(ours, s.reference, 3), 1);
            else
                EXPECT_LE(zt::max_diff(ours, s.reference), 3);
        }
    }
}

}  // namespace
