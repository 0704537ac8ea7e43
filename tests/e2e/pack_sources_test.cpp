// Every kind of source ZOLTPACK takes, made by netpbm, ImageMagick, tiffcp and giflib, coded to
// JFIF and to the own format and judged against the source as ImageMagick reads it: djpeg
// decodes the JFIF file (flipped back when it is stored bottom row first), ZOLTUNPK the own
// file, and both come as close to the source as cjpeg does with the same tables.
#include <gtest/gtest.h>

#include <string>

#include "pack_support.hpp"
#include "support/codec_test_support.hpp"

namespace {

struct Source {
    const char* name;     // the source file made
    const char* command;  // how it is made from p.ppm (plasma) and g.pgm (grey)
    bool accepted;        // false: refused with "error opening file"
};

const Source kSources[] = {
    // TGA
    {"t24.tga", "CONVERT p.ppm -type TrueColor t24.tga", true},
    {"t24td.tga", "CONVERT p.ppm -type TrueColor -orient TopLeft t24td.tga", true},
    {"t24rle.tga", "CONVERT p.ppm -type TrueColor -compress RLE t24rle.tga", true},
    {"t32.tga", "CONVERT p.ppm -type TrueColorAlpha -alpha on t32.tga", true},
    {"n24.tga", "pamtotga -norle p.ppm > n24.tga", true},
    {"n24rle.tga", "pamtotga p.ppm > n24rle.tga", true},
    {"t8map.tga", "pnmquant 256 p.ppm | pamtotga -cmap -norle > t8map.tga", true},
    {"t8maprle.tga", "pnmquant 256 p.ppm | pamtotga -cmap > t8maprle.tga", true},
    {"t8grey.tga", "pamtotga g.pgm > t8grey.tga", true},
    // TIFF
    {"f24.tif", "pnmtotiff p.ppm > f24.tif", true},
    {"f24pb.tif", "pnmtotiff -packbits p.ppm > f24pb.tif", true},
    {"f24strips.tif", "pnmtotiff -rowsperstrip 7 p.ppm > x.tif && tiffcp -c packbits x.tif f24strips.tif", true},
    {"f8.tif", "pnmquant 256 p.ppm | pnmtotiff > f8.tif", true},
    {"f8grey.tif", "pnmtotiff -minisblack g.pgm > f8grey.tif", true},
    {"f4.tif", "CONVERT p.ppm -colors 16 -type palette -depth 4 f4.tif", false},
    {"f1.tif", "pgmtopbm g.pgm | pnmtotiff > f1.tif", false},
    // PCX
    {"x8.pcx", "pnmquant 256 p.ppm | ppmtopcx -8bit > x8.pcx", true},
    {"x24.pcx", "ppmtopcx -24bit p.ppm > x24.pcx", true},
    // GIF: every table size converts, a local table too
    {"g256.gif", "pnmquant 256 p.ppm | pamtogif > g256.gif", true},
    {"gint.gif", "pnmquant 256 p.ppm | pamtogif -interlace > gint.gif", true},
    {"g64.gif", "pnmquant 64 p.ppm | pamtogif > g64.gif", true},
    {"g16.gif", "pnmquant 16 p.ppm | pamtogif > g16.gif", true},
    {"g2.gif", "pnmquant 2 p.ppm | pamtogif > g2.gif", true},
    {"glocal.gif",
     "pnmquant 16 p.ppm | pamtogif > x.gif && gifbuild -d x.gif | awk '/^screen map/{m=1;s=\"\";next} "
     "m{if($0==\"end\"){m=0;next} s=s $0 \"\\n\";next} /^image top/{print;print \"image map\";printf \"%s\",s;"
     "print \"end\";next} {print}' > x.txt && gifbuild x.txt > glocal.gif",
     true},
    // BMP
    {"b24.bmp", "ppmtobmp -windows p.ppm > b24.bmp", true},
    {"b8.bmp", "pnmquant 256 p.ppm | ppmtobmp -windows > b8.bmp", true},
    {"o24.bmp", "ppmtobmp -os2 p.ppm > o24.bmp", true},
    {"o8.bmp", "pnmquant 256 p.ppm | ppmtobmp -os2 > o8.bmp", true},
    {"b8rle.bmp", "CONVERT p.ppm -colors 200 -type palette -compress RLE BMP3:b8rle.bmp", true},
    {"b24im.bmp", "CONVERT p.ppm -type TrueColor BMP3:b24im.bmp", true},
    {"b4.bmp", "pnmquant 16 p.ppm | ppmtobmp -windows -bpp 4 > b4.bmp", false},
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

std::string with_im(std::string cmd) {
    const std::string key = "CONVERT";
    for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), zt::im_convert());
    return cmd;
}

// A picture as outside programs read it, the right way up, into a PPM. TGA files go through
// netpbm: this ImageMagick reads (and writes) the rows of a bottom-up TGA in the wrong order.
bool to_ppm(const std::string& dir, const std::string& name, const std::string& out) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tga")
        return pk::sh("tgatoppm " + zt::sh_quote(name) + " > " + zt::sh_quote(out) + " 2>/dev/null", dir);
    return pk::sh(
        zt::im_convert() + " " + zt::sh_quote(name) + " -flatten -type TrueColor -depth 8 " + zt::sh_quote(out), dir);
}

// The PSNR cjpeg reaches on the reference picture with the own tables at quality q.
double cjpeg_psnr(const std::string& dir, uint16_t q) {
    const std::string cmd =
        "cjpeg " + ct::own_tables_options(q) + " -sample 2x1 -outfile cj.jpg ref.ppm && djpeg -outfile cj.ppm cj.jpg";
    if (!pk::sh(cmd, dir)) return -1;
    return pk::psnr("ref.ppm", "cj.ppm", dir);
}

class PackSources : public ::testing::TestWithParam<Source> {};

TEST_P(PackSources, JfifAndOwnFormatShowTheSource) {
    const Source& s = GetParam();
    zt::TempDir d;
    ASSERT_TRUE(pk::plasma(d.path, "p.ppm", 90, 60, 11));
    ASSERT_TRUE(pk::sh(zt::im_convert() + " p.ppm -colorspace Gray -depth 8 g.pgm", d.path));
    auto made = zt::run(with_im(s.command), d.path);
    ASSERT_EQ(made.status, 0) << made.err;

    auto r = pk::zoltpack(std::string(s.name) + " out.jpg /JF /50", d.path);
    if (!s.accepted) {
        EXPECT_EQ(r.out, "\nZOLTPACK: error opening file " + std::string(s.name) + "\n\a");
        EXPECT_FALSE(zt::file_exists(d / "out.jpg"));
        return;
    }
    ASSERT_EQ(r.out, pk::progress(s.name, "out.jpg"));
    // The source as ImageMagick reads it, the right way up.
    ASSERT_TRUE(to_ppm(d.path, s.name, "ref.ppm"));
    // Sources of 8 bits or fewer are coded 8 steps finer.
    const bool deep =
        std::string(s.name).find("24") != std::string::npos || std::string(s.name).find("32") != std::string::npos;
    const uint16_t q = deep ? 50 : 58;
    const double ref = cjpeg_psnr(d.path, q);
    ASSERT_GT(ref, 10);

    auto dj = zt::run("djpeg -strict -outfile out.ppm out.jpg", d.path);
    EXPECT_EQ(dj.status, 0);
    EXPECT_EQ(dj.err, "");
    auto jf = zt::read_file(d / "out.jpg");
    ASSERT_GT(jf.size(), 52u);
    // "V1.00": stored bottom row first, which other programs show upside down.
    if (jf[51] == '0') {
        ASSERT_TRUE(pk::sh(zt::im_convert() + " out.ppm -flip out.ppm", d.path));
    }
    const double ours = pk::psnr("ref.ppm", "out.ppm", d.path);
    EXPECT_GE(ours, ref - 0.5) << "JFIF at Q " << q;

    r = pk::zoltpack(std::string(s.name) + " out.cmp /Z /44", d.path);
    ASSERT_EQ(r.out, pk::progress(s.name, "out.cmp"));
    auto u = zt::zoltunpk("out.cmp back.tga", d.path);
    ASSERT_EQ(u.out.find("ERROR"), std::string::npos) << u.out;
    ASSERT_TRUE(to_ppm(d.path, "back.tga", "back.ppm"));
    const double own = pk::psnr("ref.ppm", "back.ppm", d.path);
    EXPECT_GE(own, ref - 0.5) << "own format at Q " << q;
}

INSTANTIATE_TEST_SUITE_P(Each, PackSources, ::testing::ValuesIn(kSources), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

}  // namespace
