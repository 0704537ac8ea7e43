// The viewer tests' pictures: one photograph-like picture written by outside tools in every
// kind of file the viewer shows, each with the outside decode that its frame is judged by.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/codec/zolt_format.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace vt_view {

using ct::Bytes;
using zt::Picture;

// How a file's frame is judged.
enum class Kind {
    Mapped,      // a raster file of 8 bits or fewer: the file's own colours
    Deep,        // a raster file of more than 8 bits: its colours, reduced on 256-colour screens
    Compressed,  // a colour compressed file: djpeg's decode
    GreyJpeg,    // a grey compressed file: djpeg's decode through the grey palette
};

struct Fixture {
    std::string name;
    Kind kind = Kind::Mapped;
    int depth = 8;             // bits of each channel the file holds (5 for 16-bit files)
    Picture want;              // the outside decode, rows from the top, R, G, B
    bool sink_top = false;     // drawn by the screen sink top row first (placed from the top)
    bool own_colour = false;   // an own-format colour file (drawn by the sink in HiColor)
    bool own_palette = false;  // an own-format file with a palette (always drawn by the sink)
    Picture want_board;        // the board's picture when it differs (half height)
    bool bottom_up = false;    // a compressed file that delivers its bottom row first
};

// An outside tool's decode of a file (a command writing PNM on its standard output).
inline Picture outside_decode(const std::string& cmd) {
    zt::TempDir t;
    auto r = zt::run(cmd + " > " + zt::sh_quote(t / "o.pnm"));
    EXPECT_EQ(r.status, 0) << cmd << ": " << r.err;
    return as_rgb(zt::read_pnm_file(t / "o.pnm"));
}

inline void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A 16-bit TGA (5-5-5) of a picture, bottom row first, written field by field.
inline Bytes tga16(const Picture& p) {
    Bytes b(18, 0);
    b[2] = 2;
    put16(b, 12, uint16_t(p.width));
    put16(b, 14, uint16_t(p.height));
    b[16] = 16;
    for (int y = p.height - 1; y >= 0; --y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.at(x, y);
            uint16_t w = uint16_t((c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3));
            b.push_back(uint8_t(w));
            b.push_back(uint8_t(w >> 8));
        }
    return b;
}

// The same TGA file with its rows stored top row first.
// (An uncompressed true-colour file: header, ID field, no colour map.)
inline Bytes tga_top_down(const Bytes& bottom_up, int width, int height, int bytes_per_pixel) {
    size_t data = 18 + bottom_up[0];
    Bytes b(bottom_up.begin(), bottom_up.begin() + long(data));
    b[17] |= 0x20;
    size_t row = size_t(width) * bytes_per_pixel;
    for (int y = height - 1; y >= 0; --y)
        b.insert(b.end(), bottom_up.begin() + long(data + y * row), bottom_up.begin() + long(data + (y + 1) * row));
    return b;
}

// A half-height picture doubled as the decode driver does it: each coded row, then the mean of
// it and the next one; the last row repeated.
inline Picture doubled(const Picture& p) {
    Picture d{p.width, 2 * p.height, p.channels, {}};
    d.pixels.resize(p.pixels.size() * 2);
    for (int y = 0; y < d.height; ++y) {
        int k = y / 2, k2 = (y % 2 == 1 && k + 1 < p.height) ? k + 1 : k;
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < p.channels; ++c) d.at(x, y)[c] = uint8_t((p.at(x, k)[c] + p.at(x, k2)[c]) >> 1);
    }
    return d;
}

// The same on the board, where doubling stays within each MCU row of 16 output rows: odd rows
// are the mean of their neighbours, the last row of each MCU row repeats the one before.
inline Picture doubled_on_board(const Picture& p) {
    Picture d{p.width, 2 * p.height, p.channels, {}};
    d.pixels.resize(p.pixels.size() * 2);
    for (int o = 0; o < d.height; ++o) {
        int r = o % 16, coded = (o / 16) * 8 + std::min(r, 14) / 2;
        int next = (r % 2 == 1 && r != 15) ? std::min(coded + 1, p.height - 1) : coded;
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < p.channels; ++c) d.at(x, o)[c] = uint8_t((p.at(x, coded)[c] + p.at(x, next)[c]) >> 1);
    }
    return d;
}

inline Picture held_at(const Picture& p, int depth) {
    Picture q = p;
    if (depth < 8)
        for (auto& v : q.pixels) v = uint8_t(v >> (8 - depth) << (8 - depth));
    return q;
}

// Writes every fixture into `dir` (names sort in the order of the list) and returns the list.
// The pictures are w x h; grey and palette versions are made from the same photograph.
inline std::vector<Fixture> make_fixtures(const std::string& dir, int w = 61, int h = 37, bool compressed = true,
                                          bool raster = true) {
    std::vector<Fixture> out;
    Picture pic = ct::make_picture(w, h, 3, 5);
    Picture grey = ct::make_picture(w, h, 1, 5);
    zt::write_pnm_file(dir + "/src.ppm", pic);
    std::string q = zt::sh_quote(dir);
    auto r = zt::run("cd " + q + " && pnmquant 256 src.ppm > q256.ppm && pnmquant 16 src.ppm > q16.ppm" +
                     " && ppmtopgm src.ppm | pgmtopbm > q1.pbm && pamdepth 255 q1.pbm | pgmtoppm white > q2.ppm");
    EXPECT_EQ(r.status, 0) << r.err;
    auto add_raster = [&](const std::string& name, const std::string& make, Kind kind, int depth = 8,
                          bool by_pil = false) {
        auto rr = zt::run("cd " + q + " && " + make);
        EXPECT_EQ(rr.status, 0) << name << ": " << rr.err;
        Fixture f;
        f.name = name;
        f.kind = kind;
        f.depth = depth;
        // ImageMagick 6, but netpbm for TGA and PCX files: ImageMagick 6 misreads TGA files
        // with an ID field and 1-bit PCX files. PIL for TGA files whose origin is on the
        // right, which netpbm mirrors.
        std::string ext = name.substr(name.rfind('.') + 1);
        std::string path = zt::sh_quote(dir + "/" + name);
        std::string cmd = by_pil         ? zt::pil_to_ppm(dir + "/" + name)
                          : ext == "tga" ? "tgatoppm " + path
                          : ext == "pcx" ? "pcxtoppm " + path
                                         : zt::im_convert() + " " + path + "[0] -alpha off -depth 8 ppm:-";
        f.want = held_at(outside_decode(cmd + " 2>/dev/null"), depth);
        out.push_back(f);
    };
    if (raster) {
        const std::string c = zt::im_convert();
        add_raster("b01.bmp", "ppmtobmp -bpp 1 q1.pbm > b01.bmp 2>/dev/null", Kind::Mapped);
        add_raster("b04.bmp", "ppmtobmp -bpp 4 q16.ppm > b04.bmp 2>/dev/null", Kind::Mapped);
        add_raster("b08.bmp", "ppmtobmp -bpp 8 q256.ppm > b08.bmp 2>/dev/null", Kind::Mapped);
        add_raster("b24.bmp", "ppmtobmp -bpp 24 src.ppm > b24.bmp 2>/dev/null", Kind::Deep);
        add_raster("b2os.bmp", "ppmtobmp -os2 -bpp 8 q256.ppm > b2os.bmp 2>/dev/null", Kind::Mapped);
        add_raster("b3rle.bmp", c + " q256.ppm -type palette -compress RLE bmp3:b3rle.bmp", Kind::Mapped);
        add_raster("g04.gif", "ppmtogif q16.ppm > g04.gif 2>/dev/null", Kind::Mapped);
        add_raster("g08i.gif", "ppmtogif -interlace q256.ppm > g08i.gif 2>/dev/null", Kind::Mapped);
        add_raster("p01.pcx", "ppmtopcx -packed q2.ppm > p01.pcx 2>/dev/null", Kind::Mapped);
        add_raster("p04.pcx", "ppmtopcx q16.ppm > p04.pcx 2>/dev/null", Kind::Mapped);
        add_raster("p08.pcx", "ppmtopcx q256.ppm > p08.pcx 2>/dev/null", Kind::Mapped);
        add_raster("p24.pcx", "ppmtopcx -24bit src.ppm > p24.pcx 2>/dev/null", Kind::Deep);
        add_raster("t08.tga", "ppmtotga -cmap q256.ppm > t08.tga 2>/dev/null", Kind::Mapped);
        zt::write_file(dir + "/t16.tga", tga16(pic));
        add_raster("t16.tga", "true", Kind::Deep, 5);
        out.back().want = held_at(pic, 5);  // the file was written here from the picture
        add_raster("t24.tga", "ppmtotga -rgb -norle src.ppm > t24.tga 2>/dev/null", Kind::Deep);
        add_raster("t24r.tga", "ppmtotga -rgb src.ppm > t24r.tga 2>/dev/null", Kind::Deep);
        zt::write_file(dir + "/t24t.tga", tga_top_down(zt::read_file(dir + "/t24.tga"), w, h, 3));
        add_raster("t24t.tga", "true", Kind::Deep);
        add_raster("t32.tga", c + " src.ppm -alpha on -channel A -evaluate set 100% +channel t32.tga", Kind::Deep);
        add_raster("t24br.tga", c + " src.ppm -orient BottomRight -compress none t24br.tga", Kind::Deep, 8, true);
        add_raster("f01.tif", "pnmtotiff -indexbits=1 q1.pbm > f01.tif 2>/dev/null", Kind::Mapped);
        add_raster("f04.tif", "pnmtotiff -indexbits=4 q16.ppm > f04.tif 2>/dev/null", Kind::Mapped);
        add_raster("f08.tif", "pnmtotiff q256.ppm > f08.tif 2>/dev/null", Kind::Mapped);
        add_raster("f24.tif", "pnmtotiff -truecolor src.ppm > f24.tif 2>/dev/null", Kind::Deep);
        add_raster("f24p.tif", "tiffcp -c packbits -r 7 f24.tif f24p.tif", Kind::Deep);
        // StripByteCounts FFFFFFFFh over complete data.
        add_raster("f24ff.tif",
                   "pnmtotiff -truecolor -rowsperstrip 1000 src.ppm > ff.tif 2>/dev/null && " ZT_TIFF_COUNT_UNKNOWN(
                       "ff.tif", "f24ff.tif") " && rm ff.tif",
                   Kind::Deep);
    }
    if (compressed) {
        // A file that says its rows come bottom row first, made from a scan coded top row
        // first, shows djpeg's picture upside down.
        auto add_jpeg = [&](const std::string& name, const Bytes& file, const Bytes& jpeg, Kind kind, bool sink_top,
                            bool own_colour = false, bool upside_down = false) {
            zt::write_file(dir + "/" + name, file);
            Fixture f;
            f.name = name;
            f.kind = kind;
            f.want = as_rgb(ct::djpeg(jpeg));
            if (upside_down) f.want = flipped(f.want);
            f.sink_top = sink_top;
            f.own_colour = own_colour;
            out.push_back(f);
        };
        Bytes j420 = ct::cjpeg(pic, "-sample 2x2");
        add_jpeg("j420.jpg", j420, j420, Kind::Compressed, false);
        Bytes j211 = ct::cjpeg(pic, "-sample 2x1 -restart 1");
        add_jpeg("j211r.jpg", j211, j211, Kind::Compressed, false);
        Bytes j111 = ct::cjpeg(pic, "-sample 1x1");
        add_jpeg("j111.jpg", j111, j111, Kind::Compressed, false);
        Bytes jg = ct::cjpeg(grey, "-grayscale");
        add_jpeg("jgrey.jpg", jg, jg, Kind::GreyJpeg, true);
        // The own format: scans that cjpeg coded with the own format's tables.
        Bytes o21 = ct::cjpeg(pic, ct::own_tables_options(60) + " -sample 2x1");
        add_jpeg("o21top.cmp", ct::own_file(ct::scan_of(o21), uint16_t(w), uint16_t(h), 60, 0, 0x20), o21,
                 Kind::Compressed, true, true);
        add_jpeg("o21bot.cmp", ct::own_file(ct::scan_of(o21), uint16_t(w), uint16_t(h), 60, 0, 0x00), o21,
                 Kind::Compressed, false, true, true);
        out.back().bottom_up = true;
        add_jpeg("ohalf.cmp", ct::own_file(ct::scan_of(o21), uint16_t(w), uint16_t(h), 60, ZH_HALF_HEIGHT, 0x20), o21,
                 Kind::Compressed, true, true);
        out.back().want_board = doubled_on_board(out.back().want);
        out.back().want = doubled(out.back().want);
        // A palette of 6 x 6 x 6 colours and 40 greys.
        uint8_t pal[768] = {};
        for (int i = 0; i < 216; ++i) {
            pal[3 * i] = uint8_t(i / 36 * 51);
            pal[3 * i + 1] = uint8_t(i / 6 % 6 * 51);
            pal[3 * i + 2] = uint8_t(i % 6 * 51);
        }
        for (int i = 216; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t((i - 216) * 255 / 39);
        add_jpeg("opal.cmp", ct::own_file(ct::scan_of(o21), uint16_t(w), uint16_t(h), 60, 0, 0x20, pal), o21,
                 Kind::Compressed, true);
        out.back().own_palette = true;
        Bytes o11 = ct::cjpeg(pic, ct::own_tables_options(60) + " -sample 1x1");
        add_jpeg("o11.cmp", ct::own_file(ct::scan_of(o11), uint16_t(w), uint16_t(h), 60, ZH_FULL_CHROMA, 0x20), o11,
                 Kind::Compressed, true, true);
        Bytes og = ct::cjpeg(grey, ct::own_tables_options(60) + " -grayscale");
        add_jpeg("ogrey.cmp", ct::own_file(ct::scan_of(og), uint16_t(w), uint16_t(h), 60, ZH_GREY, 0x20), og,
                 Kind::GreyJpeg, true);
        // JPEG-in-TIFF, one tile.
        ct::JfifTables t = ct::tables_of(o21);
        ct::JtifPieces s = ct::jtif_pieces(t, uint16_t(w), uint16_t(h), uint16_t(w), uint16_t(h));
        s.tiles = {ct::scan_of(o21)};
        add_jpeg("tjpeg.tif", ct::jtif_file(s), o21, Kind::Compressed, false);
    }
    // In the order the directory search delivers them.
    std::sort(out.begin(), out.end(), [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
    return out;
}

}  // namespace vt_view
