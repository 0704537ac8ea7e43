/*
 * Converts pictures to and from PNM bytes and files, and compares pictures by PSNR and by largest
 * difference. It also splits a TGA file into header fields, colour map and pixel bytes. from_pnm
 * and read_tga return an empty or partial result on bad input rather than failing. Pixels are
 * stored row by row with channels interleaved, one byte each.
 */
#include "support/picture.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "support/test_support.hpp"

namespace zt {

Bytes to_pnm(const Picture& p) {
    // maxval is always 255: P5 for one channel, P6 otherwise.
    std::string head =
        (p.channels == 1 ? "P5\n" : "P6\n") + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
    return out;
}

// Returns a default Picture of size 0 on an unknown magic, a bad size or maxval, or too few data
// bytes; *maxval is written only on success.
Picture from_pnm(const Bytes& b, int* maxval) {
    Picture p;
    size_t i = 0;
    // Skips whitespace and # comments up to the line end, then reads one token that contains no
    // whitespace.
    auto token = [&]() {
        while (i < b.size() && (isspace(b[i]) || b[i] == '#')) {
            if (b[i] == '#')
                while (i < b.size() && b[i] != '\n') ++i;
            else
                ++i;
        }
        std::string t;
        while (i < b.size() && !isspace(b[i])) t += char(b[i++]);
        return t;
    };
    std::string magic = token();
    if (magic != "P4" && magic != "P5" && magic != "P6") return p;
    long w = std::atol(token().c_str()), h = std::atol(token().c_str());
    long mv = magic == "P4" ? 1 : std::atol(token().c_str());
    ++i;  // the one blank after the header
    if (w <= 0 || h <= 0 || w > 1 << 16 || h > 1 << 16 || mv <= 0 || mv > 65535) return p;
    p.channels = magic == "P6" ? 3 : 1;
    if (magic == "P4") {
        size_t line = (size_t(w) + 7) / 8;
        if (b.size() < i + line * size_t(h)) return p;
        p.pixels.resize(size_t(w) * size_t(h));
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                p.pixels[size_t(y) * size_t(w) + size_t(x)] =
                    (b[i + size_t(y) * line + size_t(x) / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    } else {
        size_t n = size_t(w) * size_t(h) * size_t(p.channels), bytes = mv > 255 ? 2 : 1;
        if (b.size() < i + n * bytes) return p;
        if (bytes == 1) {
            p.pixels.assign(b.begin() + long(i), b.begin() + long(i + n));
        } else {
            p.pixels.resize(n);
            for (size_t k = 0; k < n; ++k) {
                unsigned v = unsigned(b[i + 2 * k]) << 8 | b[i + 2 * k + 1];
                // 16-bit big-endian samples are rescaled to 0..255 with rounding: maxval 1023 and
                // value 512 give 128.
                p.pixels[k] = uint8_t((v * 255 + unsigned(mv) / 2) / unsigned(mv));
            }
            // Reported as 255, since the pixels are now 8-bit.
            mv = 255;
        }
    }
    p.width = int(w);
    p.height = int(h);
    if (maxval) *maxval = int(mv);
    return p;
}

Picture read_pnm_file(const std::string& path, int* maxval) { return from_pnm(read_file(path), maxval); }

bool write_pnm_file(const std::string& path, const Picture& p) {
    write_file(path, to_pnm(p));
    return file_exists(path);
}

Picture as_rgb(const Picture& g) {
    if (g.channels == 3) return g;
    Picture p{g.width, g.height, 3, {}};
    p.pixels.reserve(g.pixels.size() * 3);
    for (uint8_t v : g.pixels) p.pixels.insert(p.pixels.end(), {v, v, v});
    return p;
}

Picture flipped(const Picture& p) {
    Picture f = p;
    size_t line = size_t(p.width) * p.channels;
    for (int y = 0; y < p.height; ++y)
        std::copy(p.pixels.begin() + long(y * line), p.pixels.begin() + long((y + 1) * line),
                  f.pixels.begin() + long((p.height - 1 - y) * line));
    return f;
}

double psnr(const Picture& a, const Picture& b) {
    // Returns 0 for different sizes or empty pictures and 99 for identical ones.
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        double d = double(a.pixels[i]) - double(b.pixels[i]);
        se += d * d;
    }
    if (se == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(a.pixels.size()) / se);
}

int max_diff(const Picture& a, const Picture& b, int shift) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.size() != b.pixels.size())
        return 1000;
    int m = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        m = std::max(m, std::abs((a.pixels[i] >> shift) - (b.pixels[i] >> shift)));
    return m;
}

Tga read_tga(const Bytes& f) {
    Tga t;
    if (f.size() < 18) return t;
    auto le16 = [&](size_t at) { return int(f[at] | f[at + 1] << 8); };
    t.id_length = f[0];
    t.map_type = f[1];
    t.image_type = f[2];
    t.map_first = le16(3);
    t.map_length = le16(5);
    t.map_bits = f[7];
    t.width = le16(12);
    t.height = le16(14);
    t.bits = f[16];
    t.descriptor = f[17];
    // The colour map follows the ID field. Both positions are clamped to the file size, so a short
    // file gives a shorter map or no pixels instead of reading past the end.
    size_t map_at = std::min(f.size(), size_t(18) + size_t(t.id_length));
    // Map entry size in whole bytes, e.g. 24 bits give 3.
    size_t map_bytes = t.map_type ? size_t(t.map_length) * ((t.map_bits + 7) / 8) : 0;
    size_t pixels_at = std::min(f.size(), map_at + map_bytes);
    t.map.assign(f.begin() + long(map_at), f.begin() + long(pixels_at));
    t.pixels.assign(f.begin() + long(pixels_at), f.end());
    return t;
}

Tga read_tga_file(const std::string& path) { return read_tga(read_file(path)); }

}  // namespace zt
