// ZOLTUNPK's twelve output types on JFIF files that cjpeg and ImageMagick wrote (colour and
// grey, top row first and bottom row first, odd widths), each output read back by an outside
// reader. 24-bit outputs must match djpeg's decode within 3 levels, right side up; 8-bit
// outputs must have at most 256 colours and stay close to the 24-bit output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "apps/unpack/convert.hpp"
#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/palette.hpp"
#include "lib/buffer/reduce.hpp"
#include "lib/buffer/status.hpp"
#include "platform/dos/files.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace {

using ct::Bytes;
using zt::Picture;

// A reader's PNM output as an RGB picture; width 0 when the reader failed.
Picture read_with(const std::string& reader, const std::string& path, const std::string& after = "") {
    std::string out = path + ".pnm";
    auto r = zt::run(reader + " " + zt::sh_quote(path) + after + " > " + zt::sh_quote(out) + " 2>/dev/null");
    if (r.status != 0) return Picture{};
    return zt::as_rgb(zt::read_pnm_file(out));
}

size_t colours(const Picture& p) {
    std::set<uint32_t> s;
    for (size_t i = 0; i + 2 < p.pixels.size(); i += 3)
        s.insert(p.pixels[i] << 16 | p.pixels[i + 1] << 8 | p.pixels[i + 2]);
    return s.size();
}

// A JFIF with this system's signature comment; the digit tells the row order (0: the scan
// holds the picture bottom row first).
Bytes with_signature(const Bytes& jpeg, char digit) {
    std::string text = std::string("ZOLT Graphicworks Inc. V1.0") + digit;
    Bytes com = {0xFF, 0xFE, 0, 0};
    put_be16(&com[2], static_cast<uint16_t>(text.size() + 2));
    com.insert(com.end(), text.begin(), text.end());
    Bytes out = jpeg;
    size_t app0 = 4 + get_be16(&jpeg[4]);  // after the SOI and the APP0 segment
    out.insert(out.begin() + app0, com.begin(), com.end());
    return out;
}

struct Source {
    std::string name;
    Bytes file;
    Picture expect;  // the picture right side up, as djpeg decodes it
    bool grey = false;
};

struct Type {
    const char* option;
    const char* ext;
    int bits;  // 8: palette output; 16, 24, 32: true colour
    const char* reader;
    const char* format;  // identify's name of the format, or null
};

const Type kTypes[] = {
    {"/TGA8", "tga", 8, "tgatoppm", "TGA"},     {"/TGA16", "tga", 16, "tgatoppm", "TGA"},
    {"/TGA24", "tga", 24, "tgatoppm", "TGA"},   {"/TGA32", "tga", 32, nullptr, "TGA"},
    {"/TIF24", "tif", 24, "tifftopnm", "TIFF"}, {"/TIF8", "tif", 8, "tifftopnm", "TIFF"},
    {"/BMP24", "bmp", 24, "bmptopnm", "BMP3"},  {"/BMP8", "bmp", 8, "bmptopnm", "BMP3"},
    {"/PM24", "bmp", 24, "bmptopnm", "BMP2"},   {"/PM8", "bmp", 8, "bmptopnm", "BMP2"},
    {"/PCX", "pcx", 8, "pcxtoppm", "PCX"},      {"/GIF", "gif", 8, "giftopnm", "GIF"},
};

std::string subdir(const Type& t) {
    std::string s = t.option + 1;
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

TEST(UnpackTypes, EveryOutputTypeOfForeignJfifs) {
    std::vector<Source> sources;
    Picture photo = ct::make_picture(61, 37, 3, 11);
    Picture grey = ct::make_picture(45, 29, 1, 12);
    Picture narrow = ct::make_picture(13, 21, 3, 13);
    Bytes c = ct::cjpeg(photo, "-sample 2x2");
    sources.push_back({"colour.jpg", c, zt::as_rgb(ct::djpeg(c))});
    sources.push_back({"bottomup.jpg", with_signature(c, '0'), zt::flipped(zt::as_rgb(ct::djpeg(c)))});
    sources.push_back({"topdown.jpg", with_signature(c, '1'), zt::as_rgb(ct::djpeg(c))});
    Bytes g = ct::cjpeg(grey, "-grayscale");
    sources.push_back({"grey.jpg", g, zt::as_rgb(ct::djpeg(g)), true});
    Bytes gb = with_signature(g, '0');
    sources.push_back({"greyup.jpg", gb, zt::flipped(zt::as_rgb(ct::djpeg(g))), true});
    Bytes im = ct::im_jpeg(photo, "-quality 80 -sampling-factor 2x1");
    sources.push_back({"magick.jpg", im, zt::as_rgb(ct::djpeg(im))});
    Bytes n = ct::cjpeg(narrow, "-sample 1x1 -quality 95");
    sources.push_back({"narrow.jpg", n, zt::as_rgb(ct::djpeg(n))});

    zt::TempDir d;
    mkdir((d / "in").c_str(), 0755);
    for (const auto& s : sources) zt::write_file(d / ("in/" + s.name), s.file);

    for (const Type& t : kTypes) {
        SCOPED_TRACE(t.option);
        std::string sub = subdir(t);
        mkdir((d / sub).c_str(), 0755);
        auto r = zt::zoltunpk(std::string("'in/*' '") + sub + "/*." + t.ext + "' " + t.option, d.path);
        EXPECT_EQ(r.status, DOSERR_NO_MORE);
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    }
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        std::string base = s.name.substr(0, s.name.rfind('.'));
        Picture deep;  // the 24-bit TIFF output, which the 8-bit outputs are held against
        std::vector<Picture> eights;
        for (const Type& t : kTypes) {
            SCOPED_TRACE(t.option);
            std::string f = d / (subdir(t) + "/" + base + "." + t.ext);
            // ImageMagick leaves a bottom-up TGA's rows as stored unless asked to turn them.
            Picture got = t.reader ? read_with(t.reader, f)
                                   : read_with(zt::im_convert(), f, " -auto-orient -alpha off -depth 8 ppm:-");
            ASSERT_EQ(got.width, s.expect.width);
            ASSERT_EQ(got.height, s.expect.height);
            if (t.bits == 16) {
                // tgatoppm gives the 5-bit channels as they are stored.
                Picture ref = s.expect;
                for (auto& v : ref.pixels) v = uint8_t(v >> 3);
                EXPECT_LE(zt::max_diff(got, ref), 1);
            } else if (t.bits > 8) {
                EXPECT_LE(zt::max_diff(got, s.expect), 3);
                if (std::string(t.option) == "/TIF24") deep = got;
            } else {
                EXPECT_LE(colours(got), 256u);
                eights.push_back(got);
            }
            if (t.format) {
                auto id = zt::run(zt::im_identify() + " -format '%m %w %h' " + zt::sh_quote(f) + " 2>/dev/null");
                EXPECT_EQ(id.out, std::string(t.format) + " " + std::to_string(s.expect.width) + " " +
                                      std::to_string(s.expect.height));
            }
            std::string ext = t.ext;
            if (ext == "tif") {
                auto info = zt::run("tiffinfo " + zt::sh_quote(f));
                EXPECT_EQ(info.status, 0);
                // The one message: the strip's byte count is left to the reader.
                EXPECT_NE(info.err.find("StripByteCounts"), std::string::npos) << info.err;
                EXPECT_EQ(std::count(info.err.begin(), info.err.end(), '\n'), 1) << info.err;
            }
            if (ext == "gif") {
                auto text = zt::run("giftext " + zt::sh_quote(f));
                EXPECT_NE(text.out.find("terminated normally"), std::string::npos) << text.out;
            }
            if (s.grey && ext == "pcx") {
                // A grey picture keeps the grey palette: entry i is i, i, i.
                Bytes pcx = zt::read_file(f);
                ASSERT_GT(pcx.size(), 769u);
                for (int i = 0; i < 256; ++i) ASSERT_EQ(pcx[pcx.size() - 768 + 3 * i], i) << "entry " << i;
            }
        }
        ASSERT_GT(deep.width, 0);
        for (const Picture& e : eights) {
            EXPECT_GT(zt::psnr(e, deep), s.grey ? 30.0 : 20.0);
            // One reduction (or one mapping to the grey palette) serves every 8-bit type.
            EXPECT_EQ(e.pixels, eights[0].pixels);
        }
    }
}

// An own-format file with a palette keeps it, byte for byte, in every 8-bit type; the index
// rows are the decoder's rows mapped to their nearest palette colours.
TEST(UnpackTypes, OwnFormatPaletteIsKeptByEveryEightBitType) {
    Picture pic = ct::make_picture(37, 19, 3, 21);
    Bytes j = ct::cjpeg(pic, ct::own_tables_options(70) + " -sample 2x1");
    uint8_t pal[768];
    for (int i = 0; i < 256; ++i) {
        pal[3 * i] = uint8_t((i * 53) ^ 0x3C);
        pal[3 * i + 1] = uint8_t(i * 29 + 7);
        pal[3 * i + 2] = uint8_t(255 - i);
    }
    zt::TempDir d;
    for (uint8_t descriptor : {uint8_t(0x20), uint8_t(0x00)}) {
        SCOPED_TRACE(int(descriptor));
        zt::write_file(d / "pal.cmp", ct::own_file(ct::scan_of(j), 37, 19, 70, 0, descriptor, pal));
        // The decoder's 24-bit rows, as the TGA road writes them, mapped by the library's own
        // nearest-colour table: the index picture every 8-bit type must hold, top row first.
        auto r = zt::zoltunpk("pal.cmp deep.tga /TGA24", d.path);
        ASSERT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        Bytes tga = zt::read_file(d / "deep.tga");
        ASSERT_EQ(tga.size(), 18u + 37 * 19 * 3);
        bool top_first = (tga[17] & 0x20) != 0;
        pal_table_build(pal, 256);
        std::vector<uint8_t> index(37 * 19);
        for (int row = 0; row < 19; ++row) {
            int y = top_first ? row : 18 - row;
            pal_map_row(&tga[18 + size_t(row) * 37 * 3], 37, 24, &index[size_t(y) * 37], 256, 1);
        }
        for (const char* option : {"/GIF", "/PCX", "/BMP8", "/PM8", "/TIF8", "/TGA8"}) {
            SCOPED_TRACE(option);
            std::string o = option;
            r = zt::zoltunpk("pal.cmp out.bin " + o, d.path);
            ASSERT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
            Bytes f = zt::read_file(d / "out.bin");
            std::vector<uint8_t> idx;  // top row first
            auto rows = [&](size_t at, size_t line, bool bottom_first) {
                idx.assign(37 * 19, 0);
                for (int k = 0; k < 19; ++k) {
                    int y = bottom_first ? 18 - k : k;
                    ASSERT_LE(at + size_t(k) * line + 37, f.size());
                    std::copy_n(&f[at + size_t(k) * line], 37, &idx[size_t(y) * 37]);
                }
            };
            if (o == "/GIF") {
                ASSERT_GT(f.size(), 781u);
                EXPECT_TRUE(std::equal(pal, pal + 768, &f[13]));
                auto p = read_with("giftopnm", d / "out.bin");
                ASSERT_EQ(p.width, 37);
                for (int i = 0; i < 37 * 19; ++i)
                    ASSERT_TRUE(std::equal(&pal[3 * index[i]], &pal[3 * index[i]] + 3, &p.pixels[3 * i])) << i;
            } else if (o == "/PCX") {
                ASSERT_GT(f.size(), 769u);
                EXPECT_EQ(f[f.size() - 769], 0x0C);
                EXPECT_TRUE(std::equal(pal, pal + 768, &f[f.size() - 768]));
                auto p = read_with("pcxtoppm", d / "out.bin");
                ASSERT_EQ(p.width, 37);
                for (int i = 0; i < 37 * 19; ++i)
                    ASSERT_TRUE(std::equal(&pal[3 * index[i]], &pal[3 * index[i]] + 3, &p.pixels[3 * i])) << i;
            } else if (o == "/BMP8" || o == "/PM8") {
                size_t step = o == "/BMP8" ? 4 : 3, at = o == "/BMP8" ? 54 : 26;
                for (int i = 0; i < 256; ++i) {
                    EXPECT_EQ(f[at + step * i], pal[3 * i + 2]);
                    EXPECT_EQ(f[at + step * i + 1], pal[3 * i + 1]);
                    EXPECT_EQ(f[at + step * i + 2], pal[3 * i]);
                }
                rows(at + 256 * step, 40, true);
                EXPECT_EQ(idx, index);
            } else if (o == "/TIF8") {
                for (int c = 0; c < 3; ++c)
                    for (int i = 0; i < 256; ++i) EXPECT_EQ(get_le16(&f[180 + 2 * (256 * c + i)]), pal[3 * i + c] << 8);
                rows(1716, 37, false);
                EXPECT_EQ(idx, index);
            } else {
                for (int i = 0; i < 256; ++i) {
                    EXPECT_EQ(f[18 + 3 * i], pal[3 * i + 2]);
                    EXPECT_EQ(f[18 + 3 * i + 2], pal[3 * i]);
                }
                rows(18 + 768, 37, true);
                EXPECT_EQ(idx, index);
            }
        }
    }
}

// Own-format files of either row order, half height or grey: the streamed 24-bit types show
// exactly the picture the TGA road writes.
TEST(UnpackTypes, StreamedTypesMatchTheTgaRoadForOwnFormatFiles) {
    Picture pic = ct::make_picture(29, 13, 3, 31);
    Picture grey = ct::make_picture(29, 13, 1, 32);
    Bytes scan = ct::scan_of(ct::cjpeg(pic, ct::own_tables_options(60) + " -sample 2x1"));
    Bytes gscan = ct::scan_of(ct::cjpeg(grey, ct::own_tables_options(60) + " -grayscale"));
    zt::TempDir d;
    mkdir((d / "in").c_str(), 0755);
    zt::write_file(d / "in/top.cmp", ct::own_file(scan, 29, 13, 60, 0, 0x20));
    zt::write_file(d / "in/bottom.cmp", ct::own_file(scan, 29, 13, 60, 0, 0x00));
    zt::write_file(d / "in/half.cmp", ct::own_file(scan, 29, 13, 60, ZH_HALF_HEIGHT, 0x00));
    zt::write_file(d / "in/halftop.cmp", ct::own_file(scan, 29, 13, 60, ZH_HALF_HEIGHT, 0x20));
    zt::write_file(d / "in/grey.cmp", ct::own_file(gscan, 29, 13, 60, ZH_GREY, 0x00));
    struct Road {
        const char* option;
        const char* ext;
        const char* reader;
    } roads[] = {{"/TGA24", "tga", "tgatoppm"},
                 {"/BMP24", "bmp", "bmptopnm"},
                 {"/PM24", "pmb", "bmptopnm"},
                 {"/TIF24", "tif", "tifftopnm"}};
    for (const Road& r : roads) {
        auto res = zt::zoltunpk(std::string("'in/*' '*.") + r.ext + "' " + r.option, d.path);
        ASSERT_EQ(res.out.find("ERROR"), std::string::npos) << res.out;
    }
    for (const char* name : {"top", "bottom", "half", "halftop", "grey"}) {
        SCOPED_TRACE(name);
        Picture tga = read_with("tgatoppm", d / (std::string(name) + ".tga"));
        ASSERT_EQ(tga.width, 29);
        ASSERT_EQ(tga.height, std::string(name).rfind("half", 0) == 0 ? 26 : 13);
        for (const Road& r : roads) {
            Picture p = read_with(r.reader, d / (std::string(name) + "." + r.ext));
            EXPECT_EQ(zt::max_diff(p, tga), 0) << r.option;
        }
    }
}

// A disk that fills while a target is written ends the file with -5 and its error line; the
// next file is still converted.
TEST(UnpackTypes, FullDiskGivesWriteErrorLines) {
    zt::TempDir d;
    Bytes j = ct::cjpeg(ct::make_picture(64, 48, 3, 5), "-sample 2x2");
    zt::write_file(d / "a.jpg", j);
    for (const Type& t : kTypes) {
        std::string o = t.option;
        if (o == "/TGA16" || o == "/TGA24" || o == "/TGA32") continue;  // the decode driver's own
        SCOPED_TRACE(o);
        for (const char* full : {"100", "1500", "3000"}) {
            auto r = zt::zoltunpk("a.jpg out.bin " + o, d.path,
                                  {"ZOLT_EMU_CLOCK=virtual", std::string("ZOLT_EMU_DISK_FULL=") + full});
            EXPECT_NE(r.out.find("\nERROR -5 DECOMPRESSING IMAGE FILE a.jpg\n"), std::string::npos) << full << r.out;
        }
    }
}

// In the same process: the converters leave no file open and no memory held on a full disk.
TEST(UnpackTypes, ConvertersCloseTheirTargetsOnAFullDisk) {
    zt::TempDir d;
    Bytes j = ct::cjpeg(ct::make_picture(64, 48, 3, 5), "-sample 2x2");
    zt::write_file(d / "a.jpg", j);
    struct Case {
        int16_t (*convert)(const std::string&, const std::string&, int16_t);
        int16_t type;
    } cases[] = {{convert_to_tga, OUT_TGA8}, {convert_to_tif, OUT_TIF8},  {convert_to_tif, OUT_TIF24},
                 {convert_to_bmp, OUT_BMP8}, {convert_to_bmp, OUT_BMP24}, {convert_to_bmp, OUT_PM24},
                 {convert_to_pcx, OUT_PCX},  {convert_to_gif, OUT_GIF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        zt::fresh_machine();
        int handles = dos_open_handle_count();
        EXPECT_EQ(c.convert(d / "a.jpg", d / "ok.bin", c.type), 1);
        EXPECT_EQ(dos_open_handle_count(), handles);
        for (int64_t full : {0, 200, 2000}) {
            dos_file_faults().written = 0;
            dos_file_faults().disk_full_after = full;
            EXPECT_EQ(c.convert(d / "a.jpg", d / "out.bin", c.type), ERR_WRITE) << full;
            dos_file_faults().disk_full_after = -1;
            EXPECT_EQ(dos_open_handle_count(), handles);
        }
    }
}

TEST(UnpackTypes, ADriverRefusesTypesNotItsOwn) {
    zt::TempDir d;
    zt::write_file(d / "a.jpg", ct::cjpeg(ct::make_picture(16, 16, 3, 5), "-sample 2x2"));
    zt::fresh_machine();
    EXPECT_EQ(convert_to_tif(d / "a.jpg", d / "x", OUT_BMP8), ERR_OUTPUT_TYPE);
    EXPECT_EQ(convert_to_bmp(d / "a.jpg", d / "x", OUT_TIF8), ERR_OUTPUT_TYPE);
    EXPECT_EQ(convert_to_gif(d / "a.jpg", d / "x", OUT_PCX), ERR_OUTPUT_TYPE);
    EXPECT_EQ(convert_to_pcx(d / "a.jpg", d / "x", OUT_GIF), ERR_OUTPUT_TYPE);
    EXPECT_EQ(convert_to_tga(d / "a.jpg", d / "x", OUT_GIF), ERR_OUTPUT_TYPE);
    EXPECT_FALSE(zt::file_exists(d / "x"));
}

}  // namespace
