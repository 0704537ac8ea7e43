/*
 * Builds the pictures, screens, image buffers and expected frames that the display tests compare
 * against. Outside tools (ImageMagick's convert, netpbm) write PPM files into one shared temporary
 * directory, and those files are read back as Pic values. make_image turns a Pic into a VBuf at a
 * chosen depth and orientation. device_value, frame_value and expect_picture then check a captured
 * frame pixel by pixel against the same Pic. MemoryGuard snapshots real-mode memory so a test can
 * prove that drawing wrote nowhere outside the excluded ranges.
 */
#include "display/display_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "lib/buffer/vbuf.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/hicolor.hpp"
#include "platform/bus/bus.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace dt {

namespace {

// A single directory lives for the whole test run. Helpers reuse fixed file names in it, so each
// call overwrites the files of the one before.
zt::TempDir& dir() {
    static zt::TempDir d;
    return d;
}

// Only the zt::Picture base is assigned, so index and palette stay empty.
Pic from_ppm_file(const std::string& path) {
    Pic p;
    static_cast<zt::Picture&>(p) = zt::as_rgb(zt::read_pnm_file(path));
    return p;
}

// Results are cached by name, not by the source text, so two sources given the same name share the
// first result. Later calls return a copy without running convert again.
Pic im_picture(const std::string& source, const std::string& name) {
    static std::map<std::string, Pic> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    std::string out = dir() / (name + ".ppm");
    ct::shell(zt::im_convert() + " " + source + " -depth 8 ppm:" + out);
    Pic p = from_ppm_file(out);
    cache[name] = p;
    return p;
}

}  // namespace

Pic plasma(int width, int height) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The fixed seed makes the same size give the same picture on every call. The size is part of
    // the name, so each size is cached separately.
    return im_picture("-seed 7 -size " + size + " plasma:fractal", "plasma" + size);
}

Pic rose() { return im_picture("rose:", "rose"); }

Pic reduced(const Pic& p) {
    // pnmcolormap writes the chosen colours as a small PPM image. Its pixels in row order become
    // palette entries 0, 1, 2 and so on. pnmremap then replaces each input pixel with one of those
    // colours.
    std::string in = dir() / "r_in.ppm", map = dir() / "r_map.ppm", out = dir() / "r_out.ppm";
    zt::write_pnm_file(in, p);
    ct::shell("pnmcolormap 256 " + in + " > " + map + " 2>/dev/null");
    ct::shell("pnmremap -mapfile=" + map + " " + in + " > " + out + " 2>/dev/null");
    Pic colours = from_ppm_file(map);
    Pic r = from_ppm_file(out);
    r.palette.assign(768, 0);
    std::map<uint32_t, uint8_t> code;
    int n = colours.width * colours.height;
    EXPECT_LE(n, 256);
    for (int i = 0; i < n && i < 256; ++i) {
        const uint8_t* c = &colours.pixels[3 * size_t(i)];
        std::memcpy(&r.palette[3 * size_t(i)], c, 3);
        // Each colour is packed into 24 bits as the lookup key, for example (255, 128, 0) gives
        // 0xFF8000. emplace keeps the first index when a colour appears twice.
        code.emplace((uint32_t(c[0]) << 16) | (c[1] << 8) | c[2], uint8_t(i));
    }
    r.index.resize(size_t(r.width) * r.height);
    for (size_t k = 0; k < r.index.size(); ++k) {
        const uint8_t* c = &r.pixels[3 * k];
        // A remapped colour missing from the map fails the test and falls back to index 0.
        auto f = code.find((uint32_t(c[0]) << 16) | (c[1] << 8) | c[2]);
        EXPECT_NE(f, code.end());
        r.index[k] = f == code.end() ? 0 : f->second;
    }
    return r;
}

Pic im_sample(const Pic& p, int width, int height) {
    std::string in = dir() / "s_in.ppm", out = dir() / "s_out.ppm";
    zt::write_pnm_file(in, p);
    // The trailing "!" makes ImageMagick produce exactly width x height, ignoring the aspect
    // ratio.
    ct::shell(zt::im_convert() + " " + in + " -sample " + std::to_string(width) + "x" + std::to_string(height) +
              "! ppm:" + out);
    return from_ppm_file(out);
}

Pic pattern(int width, int height) {
    Pic p;
    p.width = width;
    p.height = height;
    p.palette.resize(768);
    for (int i = 0; i < 256; ++i) {
        p.palette[3 * size_t(i)] = uint8_t((i & 7) * 32 + 4);
        p.palette[3 * size_t(i) + 1] = uint8_t(((i >> 3) & 7) * 32 + 9);
        p.palette[3 * size_t(i) + 2] = uint8_t((i >> 6) * 64 + 17);
    }
    p.index.resize(size_t(width) * height);
    p.pixels.resize(3 * p.index.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            size_t k = size_t(y) * width + x;
            // Index and RGB pixels are independent of each other: palette depths read index,
            // deeper ones read pixels. Example: pixel (2, 1) gets 6 + 7 + 0 + 1 = 14.
            p.index[k] = uint8_t((x * 3 + y * 7 + (x * y >> 5) + 1) & 0xFF);
            p.pixels[3 * k] = uint8_t(x * 5 + y);
            p.pixels[3 * k + 1] = uint8_t(y * 3 + 40);
            p.pixels[3 * k + 2] = uint8_t((x ^ y) * 2);
        }
    return p;
}

Screen screen_on(const std::string& adapter, int16_t kind, bool hicolor) {
    zt::fresh_machine({{"ADAPTER", adapter}});
    Screen s;
    display_state.display_mode = kind;
    if (hicolor) {
        // In the HiColor branch the mode call itself fills in access and size.
        EXPECT_EQ(hicolor_pick_mode(&s.access, &s.sw, &s.sh), 1) << adapter;
    } else {
        display_state.display_depth = 8;
        vga_set_mode(kind);
    }
    // The kind's size is written first, then svga_mode_query overrides the fields with what it
    // reports.
    display_kind_size(display_state.display_mode, &s.sw, &s.sh);
    svga_mode_query(&s.access, &s.sw, &s.sh);
    return s;
}

Image::~Image() { vbuf_free(&v); }

void make_image(Image& img, const Pic& p, int bits, uint8_t orientation, uint8_t byte_order, int16_t x, int16_t y) {
    VBuf& v = img.v;
    // Freeing first lets one Image be rebuilt for several depths.
    vbuf_free(&v);
    ASSERT_EQ(vbuf_init(&v, int16_t(p.width), int16_t(p.height), int16_t(bits)), 0);
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_ANY), 1);
    v.orientation = orientation;
    v.byte_order = byte_order;
    v.screen_x = x;
    v.screen_y = y;
    if (!p.palette.empty()) {
        std::memcpy(v.palette, p.palette.data(), 768);
        v.palette_size = 256;
    }
    Bytes row(size_t(v.row_bytes));
    for (int py = 0; py < p.height; ++py) {
        // The row is cleared on each pass because the 1- and 4-bit cases OR bits into it.
        std::fill(row.begin(), row.end(), 0);
        for (int px = 0; px < p.width; ++px) {
            size_t k = size_t(py) * p.width + px;
            const uint8_t* c = &p.pixels[3 * k];
            uint8_t idx = p.index.empty() ? 0 : p.index[k];
            switch (bits) {
                // The leftmost pixel takes the top bit of a byte at 1 bit, and the high nibble at
                // 4 bits.
                case 1: row[px / 8] |= uint8_t((idx & 1) << (7 - px % 8)); break;
                case 4: row[px / 2] |= uint8_t((idx & 15) << (px % 2 ? 0 : 4)); break;
                case 8: row[px] = idx; break;
                case 16: {
                    uint16_t w = word15(c[0], c[1], c[2]);
                    // The word is stored low byte first, for example 0x7FFF as FF 7F.
                    row[2 * px] = uint8_t(w & 0xFF);
                    row[2 * px + 1] = uint8_t(w >> 8);
                    break;
                }
                case 24:
                case 32: {
                    int bpp = bits / 8;
                    row[bpp * px] = byte_order ? c[2] : c[0];
                    row[bpp * px + 1] = c[1];
                    row[bpp * px + 2] = byte_order ? c[0] : c[2];
                    // The fourth byte of a 32-bit pixel is a fixed filler.
                    if (bpp == 4) row[bpp * px + 3] = 0xA5;
                    break;
                }
            }
        }
        bool top_down = orientation == ORIENT_TOP_DOWN || orientation == ORIENT_TOP_DOWN_RTL;
        // Bottom-up storage reverses rows: with height 30, picture row 0 goes to buffer row 29.
        int16_t r = int16_t(top_down ? py : p.height - 1 - py);
        ASSERT_EQ(vbuf_write_row(&v, row.data(), r, uint32_t(v.row_bytes)), v.row_bytes);
    }
}

uint16_t device_value(const Pic& p, int bits, int px, int py, bool hicolor) {
    size_t k = size_t(py) * p.width + px;
    int idx = p.index.empty() ? 0 : p.index[k];
    if (bits == 1) idx &= 1;
    if (bits == 4) idx &= 15;
    if (bits <= 8) {
        // At 8 bits or fewer, HiColor shows the palette entry's colour rather than the index.
        if (!hicolor) return uint16_t(idx);
        const uint8_t* e = &p.palette[3 * size_t(idx)];
        return word15(e[0], e[1], e[2]);
    }
    // At 16 bits or more the value comes from the RGB pixels, matching what make_image stored.
    const uint8_t* c = &p.pixels[3 * k];
    return word15(c[0], c[1], c[2]);
}

uint16_t frame_value(const Frame& f, int x, int line) {
    size_t k = size_t(line) * f.width + x;
    // Bit 15 of a HiColor word carries no colour.
    if (f.kind == FrameKind::Rgb15) return f.words[k] & 0x7FFF;
    return f.index[k];
}

void expect_picture(const Frame& f, const Pic& p, int bits, int x, int y, const std::string& what) {
    bool hicolor = f.kind == FrameKind::Rgb15;
    ASSERT_TRUE(hicolor || f.kind == FrameKind::Indexed8) << what;
    // The bottom row sits y lines above the frame's last line. With a 480-line frame, y 0 and a
    // 30-row picture, top is 450.
    int top = f.height - y - p.height;
    long wrong = 0;
    for (int line = 0; line < f.height; ++line)
        for (int X = 0; X < f.width; ++X) {
            int px = X - x, py = line - top;
            bool inside = px >= 0 && px < p.width && py >= 0 && py < p.height;
            uint16_t want = inside ? device_value(p, bits, px, py, hicolor) : 0;
            // Every mismatch is counted, but only the first three are reported in detail.
            if (frame_value(f, X, line) != want && wrong++ < 3) {
                ADD_FAILURE() << what << " at " << X << "," << line << ": " << frame_value(f, X, line) << " not "
                              << want;
            }
        }
    EXPECT_EQ(wrong, 0) << what;
    if (!hicolor) {
        // The DAC holds 6 bits per channel, so 255 is expected as 63.
        for (int i = 0; i < 768; ++i) ASSERT_EQ(f.dac6[size_t(i)], p.palette[size_t(i)] >> 2) << what << " DAC " << i;
    }
}

// The whole real-mode memory is copied once, when the guard is created.
MemoryGuard::MemoryGuard() : before(real_mem(), real_mem() + REAL_MEM_SIZE) {}

long MemoryGuard::first_change() const {
    const uint8_t* now = real_mem();
    // Everything but the adapter's window (A000h), the BIOS data area and the expanded
    // memory page frame (E000h).
    const uint32_t ranges[][2] = {{0, 0x400}, {0x500, 0xA0000}, {0xB0000, 0xE0000}, {0xF0000, REAL_MEM_SIZE}};
    for (const auto& r : ranges) {
        // A whole range that compares equal skips the byte-by-byte scan. Ranges are ascending, so
        // the first hit is the lowest changed address.
        if (std::memcmp(now + r[0], before.data() + r[0], r[1] - r[0]) == 0) continue;
        for (uint32_t a = r[0]; a < r[1]; ++a)
            if (now[a] != before[a]) return long(a);
    }
    return -1;
}

}  // namespace dt
