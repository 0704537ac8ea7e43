// Helpers of the reader tests: an image buffer's pixels as colours in picture order, outside
// tools that make the fixtures, and the check that a failed read holds nothing.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/writer_support.hpp"
#include "lib/buffer/vbuf.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "platform/screen/frame.hpp"

namespace zt {

// A colour at the DAC's 6 bits or HiColor's 5, widened back as the frame capture shows it (the
// capture's own widening, not the writers' zt::widen5).
inline uint32_t at_precision(uint32_t c, int bits) {
    uint32_t out = 0;
    for (int s = 16; s >= 0; s -= 8) {
        uint8_t v = uint8_t(c >> s);
        out = out << 8 | (bits == 6 ? ::widen6(v >> 2) : ::widen5(v >> 3));
    }
    return out;
}

// The colour of every pixel, 0xRRGGBB, top row of the picture first (empty when a row cannot
// be read whole; a stream delivers the file's row, which may be shorter than row_bytes).
inline std::vector<uint32_t> vbuf_colours(VBuf* v) {
    std::vector<uint32_t> out;
    std::vector<uint8_t> row(size_t(v->row_bytes) + 8);
    const int32_t need = int32_t((int64_t(v->width) * v->bits + 7) / 8);
    for (int t = 0; t < v->height; ++t) {
        int br = v->orientation >= ORIENT_TOP_DOWN ? t : v->height - 1 - t;
        if (vbuf_read_row(v, row.data(), int16_t(br), uint32_t(v->row_bytes)) < need) return {};
        for (int x = 0; x < v->width; ++x) {
            uint32_t c = 0;
            switch (v->bits) {
                case 1:
                case 2:
                case 4:
                case 8: {
                    unsigned i;
                    if (v->bits == 8)
                        i = row[x];
                    else if (v->bits == 4)
                        i = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
                    else if (v->bits == 2)
                        i = (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
                    else
                        i = (row[x / 8] >> (7 - x % 8)) & 1;
                    c = uint32_t(v->palette[3 * i]) << 16 | v->palette[3 * i + 1] << 8 | v->palette[3 * i + 2];
                    break;
                }
                case 16: {
                    unsigned w = row[2 * x] | row[2 * x + 1] << 8;
                    c = uint32_t(widen5((w >> 10) & 31)) << 16 | widen5((w >> 5) & 31) << 8 | widen5(w & 31);
                    break;
                }
                default: {
                    const uint8_t* p = row.data() + size_t(x) * (v->bits / 8);
                    c = v->byte_order ? (uint32_t(p[2]) << 16 | p[1] << 8 | p[0])
                                      : (uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
                }
            }
            out.push_back(c);
        }
    }
    return out;
}

// A PNM decode's colours at 8 bits a sample (maxval 15 and 1 scaled as netpbm scales).
inline std::vector<uint32_t> pnm_colours(const Pnm& p) {
    if (p.maxval == 255 || p.maxval == 1) return p.rgb;
    std::vector<uint32_t> out;
    for (uint32_t c : p.rgb) {
        uint32_t r = 0;
        for (int s = 16; s >= 0; s -= 8) r = r << 8 | (((c >> s) & 0xFF) * 255 + p.maxval / 2) / p.maxval;
        out.push_back(r);
    }
    return out;
}

// Colours cut to 5 bits a channel (15- and 16-bit pixels).
inline std::vector<uint32_t> five_bits(std::vector<uint32_t> c) {
    for (auto& v : c) v &= 0xF8F8F8;
    return c;
}

// Counts of what a read may leave behind.
struct Held {
    int handles = dos_open_handle_count();
    uint32_t mem = dos_mem_used_bytes();
};
inline void expect_nothing_held(const Held& before, const char* what = "") {
    EXPECT_EQ(dos_open_handle_count(), before.handles) << what;
    EXPECT_EQ(dos_mem_used_bytes(), before.mem) << what;
}

// Runs a shell command in dir; fails the test when it fails.
inline void make_fixtures(const std::string& dir, const std::string& script) {
    auto r = run(script, dir);
    ASSERT_EQ(r.status, 0) << script << "\n" << r.err;
}

// The pictures the outside writers start from: x.ppm (37 x 23 plasma), p.ppm (13 colours),
// g.pgm (grey), b.pbm (bi-level), c2, c4, c8, c16, c200.ppm (that many colours at most). They
// are made once a test process, in a folder of its own.
inline const std::string& base_pictures() {
    static std::string path;
    if (!path.empty()) return path;
    static TempDir dir;
    std::string im = im_convert();
    std::string s = im + " -size 37x23 -seed 5 plasma: -depth 8 x.ppm && " + im + " x.ppm -colors 13 -depth 8 p.ppm && " +
                    im + " x.ppm -colorspace gray -depth 8 g.pgm && pgmtopbm -threshold g.pgm > b.pbm 2>/dev/null";
    for (int n : {2, 4, 8, 16, 200})
        s += " && " + im + " x.ppm -colors " + std::to_string(n) + " -depth 8 c" + std::to_string(n) + ".ppm";
    auto r = run(s, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    path = dir.path;
    return path;
}

// A fresh folder holding copies of the base pictures, with the shell script run in it
// (IM names ImageMagick's convert).
inline void make_from_base(const TempDir& d, const std::string& script) {
    make_fixtures(d.path,
                  "cp " + sh_quote(base_pictures()) + "/* . && export IM=" + sh_quote(im_convert()) + " && " + script);
}

}  // namespace zt
