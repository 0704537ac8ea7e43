// Helpers of the writer tests: pictures built in image buffers of every depth, the colours a
// written file must show, and outside readers' output parsed from PNM.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/buffer/ems.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/buffer/xms.hpp"
#include "support/picture.hpp"
#include "support/test_support.hpp"

namespace zt {

// Bytes from a string of hexadecimal pairs; blanks and line breaks are ignored.
inline std::vector<uint8_t> hex(const std::string& s) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : s) {
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                         : -1;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline void append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

// A picture as a writer's caller holds it: pixel values top row first (palette indices for
// 8 bits or fewer, 0xRRGGBB for 24 and 32 bits, the 16-bit word for 16), and a palette.
struct BufferPicture {
    int w = 0, h = 0, bits = 8;
    uint8_t orientation = ORIENT_TOP_DOWN;
    uint8_t byte_order = 0;
    std::vector<uint32_t> px;  // w x h, top row first
    uint8_t palette[768] = {};
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

inline std::vector<uint8_t> pack_row(const BufferPicture& p, int y, uint32_t row_bytes) {
    std::vector<uint8_t> r(row_bytes, 0);
    for (int x = 0; x < p.w; ++x) {
        uint32_t v = p.at(x, y);
        switch (p.bits) {
            case 1:
                if (v & 1) r[x / 8] |= uint8_t(0x80 >> (x % 8));
                break;
            case 2: r[x / 4] |= uint8_t((v & 3) << (6 - 2 * (x % 4))); break;
            case 4: r[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: r[x] = uint8_t(v); break;
            case 16:
                r[2 * x] = uint8_t(v);
                r[2 * x + 1] = uint8_t(v >> 8);
                break;
            default: {
                int n = p.bits / 8;
                uint8_t R = uint8_t(v >> 16), G = uint8_t(v >> 8), B = uint8_t(v);
                r[n * x] = p.byte_order ? B : R;
                r[n * x + 1] = G;
                r[n * x + 2] = p.byte_order ? R : B;
                if (n == 4) r[n * x + 3] = 0x5A;  // never part of the colour
            }
        }
    }
    return r;
}

// Fills a buffer with the picture. Padding bytes of each stored row are set to a value a
// writer must never copy into its file.
inline bool make_vbuf(const BufferPicture& p, VBuf* v, uint16_t alloc = VBUF_ALLOC_ANY) {
    *v = VBuf{};
    if (vbuf_init(v, int16_t(p.w), int16_t(p.h), int16_t(p.bits)) != 0) return false;
    v->orientation = p.orientation;
    v->byte_order = p.byte_order;
    for (int i = 0; i < 768; ++i) v->palette[i] = p.palette[i];
    if (vbuf_alloc(v, alloc) != 1) return false;
    for (int y = 0; y < p.h; ++y) {
        auto row = pack_row(p, y, uint32_t(v->row_bytes));
        uint32_t used = uint32_t((int64_t(p.w) * p.bits + 7) / 8);
        for (uint32_t i = used; i < row.size(); ++i) row[i] = 0xEE;
        if (p.bits < 8 && (int64_t(p.w) * p.bits) % 8) row[used - 1] |= uint8_t(0xFF >> ((int64_t(p.w) * p.bits) % 8));
        int buffer_row = p.orientation >= ORIENT_TOP_DOWN ? y : p.h - 1 - y;
        if (vbuf_write_row(v, row.data(), int16_t(buffer_row), uint32_t(row.size())) != v->row_bytes) return false;
    }
    return true;
}

inline uint8_t widen5(uint32_t f) { return f ? uint8_t(f * 8 + 7) : 0; }

// The colour a pixel stands for. 16-bit words hold R in bits 10-14 (as the library's
// conversions read them).
inline uint32_t rgb_of(const BufferPicture& p, int x, int y) {
    uint32_t v = p.at(x, y);
    if (p.bits <= 8) return (uint32_t(p.palette[3 * v]) << 16) | (p.palette[3 * v + 1] << 8) | p.palette[3 * v + 2];
    if (p.bits == 16) return (uint32_t(widen5((v >> 10) & 31)) << 16) | (widen5((v >> 5) & 31) << 8) | widen5(v & 31);
    return v & 0xFFFFFF;
}

// An outside reader's decode as colours: one 0xRRGGBB (samples at maxval scale) per pixel, top
// row first; bit maps show 1 as black.
struct Pnm {
    int w = 0, h = 0, maxval = 0;
    std::vector<uint32_t> rgb;
    std::string err;  // the reader's messages
    bool ok = false;
};

// A PNM file of any kind (P4, P5, P6) as colours.
inline Pnm parse_pnm(const std::vector<unsigned char>& f) {
    Pnm r;
    Picture p = from_pnm(f, &r.maxval);
    if (p.width == 0) return r;
    r.w = p.width;
    r.h = p.height;
    for (size_t i = 0; i < p.pixels.size(); i += size_t(p.channels)) {
        const uint8_t* c = &p.pixels[i];
        r.rgb.push_back(p.channels == 1 ? (uint32_t(c[0]) << 16 | c[0] << 8 | c[0])
                                        : (uint32_t(c[0]) << 16 | c[1] << 8 | c[2]));
    }
    r.ok = true;
    return r;
}

// Runs a reader that writes PNM on its standard output and parses what it wrote.
inline Pnm read_pnm(const std::string& cmd) {
    TempDir d;
    std::string out = d / "out.pnm";
    auto res = run(cmd + " > " + sh_quote(out));
    Pnm r = res.status == 0 ? parse_pnm(read_file(out)) : Pnm{};
    r.err = res.err;
    return r;
}

// Runs many readers in one shell: each command's output goes to the file paired with it.
inline RunResult run_readers(const std::vector<std::pair<std::string, std::string>>& cmd_to_file) {
    std::string script;
    for (const auto& [cmd, file] : cmd_to_file) script += cmd + " > " + sh_quote(file) + "; ";
    return run(script + "true");
}

// A picture of a few colours spread in an unmistakable pattern.
inline BufferPicture pattern_picture(int w, int h, int bits, uint8_t orientation, uint8_t byte_order = 0) {
    BufferPicture p;
    p.w = w;
    p.h = h;
    p.bits = bits;
    p.orientation = orientation;
    p.byte_order = byte_order;
    p.px.resize(size_t(w) * h);
    uint32_t colours = bits <= 8 ? (1u << bits) : 0;
    for (int i = 0; i < int(colours); ++i) {
        p.palette[3 * i] = uint8_t(i * 37 + 11);
        p.palette[3 * i + 1] = uint8_t(255 - i * 53);
        p.palette[3 * i + 2] = uint8_t(i * 91 + 200);
    }
    if (bits == 1) {
        p.palette[0] = p.palette[1] = p.palette[2] = 0;
        p.palette[3] = p.palette[4] = p.palette[5] = 255;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t s = uint32_t(x * 7 + y * 13 + (x * y) % 5);
            uint32_t v;
            if (bits <= 8)
                v = s % colours;
            else if (bits == 16)
                v = ((s * 3) % 32) << 10 | ((s * 5 + y) % 32) << 5 | ((x * 11 + 31 * (y & 1)) % 32);
            else
                v = (uint32_t(x * 255 / (w > 1 ? w - 1 : 1)) << 16) | (uint32_t(y * 255 / (h > 1 ? h - 1 : 1)) << 8) |
                    ((s * 29) & 0xFF);
            p.px[size_t(y) * w + x] = v;
        }
    return p;
}

}  // namespace zt
