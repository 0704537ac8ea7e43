// The compress driver and the TGA job on sources made in the test: row sources filled through
// rowsrc_open from an image buffer, and TGA files of every depth and layout the driver reads
// itself. Each own-format result is decoded by the project's decoder and compared with the
// source rows it must hold (every row, or the rows half height keeps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/pack/compress_driver.hpp"
#include "apps/pack/compress_jobs.hpp"
#include "apps/pack/enc_front.hpp"
#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/enc_write.hpp"
#include "lib/codec/quality.hpp"
#include "lib/codec/zolt_format.hpp"
#include "lib/formats/detect.hpp"
#include "platform/devices/jpeg_board.hpp"
#include "platform/dos/files.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace {

using ct::Bytes;

// Rows of 3-byte B, G, R pixels, in the order the driver receives them.
struct Rows {
    int width = 0, height = 0;
    std::vector<Bytes> rows;
};

Rows picture_rows(int w, int h, unsigned seed) {
    zt::Picture p = ct::make_picture(w, h, 3, seed);
    Rows r{w, h, {}};
    for (int y = 0; y < h; ++y) {
        Bytes row(size_t(w) * 3);
        for (int x = 0; x < w; ++x)
            row[3 * x] = p.at(x, y)[2], row[3 * x + 1] = p.at(x, y)[1], row[3 * x + 2] = p.at(x, y)[0];
        r.rows.push_back(row);
    }
    return r;
}

double psnr_rows(const Bytes& decoded, const std::vector<const Bytes*>& expect) {
    zt::Picture want, got;  // the bytes of the rows, compared as one-channel samples
    for (const Bytes* e : expect) want.pixels.insert(want.pixels.end(), e->begin(), e->end());
    got.pixels.assign(decoded.begin(), decoded.begin() + long(std::min(decoded.size(), want.pixels.size())));
    return zt::psnr(got, want);
}

struct OwnFile {
    ZoltHeader header;
    bool palette = false;
    Bytes palette_bytes;
    ct::Decoded decoded;
};

OwnFile read_own(const std::string& path) {
    OwnFile o;
    Bytes f = zt::read_file(path);
    EXPECT_GE(f.size(), 24u);
    if (f.size() < 24) return o;
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{'Z', 'O', 'L', 'T'}));
    zolt_header_decode(&f[4], &o.header);
    o.palette = o.header.map_type == 1;
    if (o.palette) o.palette_bytes.assign(f.begin() + 24, f.begin() + 24 + 768);
    ct::DecodeOptions opts;
    opts.zolt = &o.header;
    o.decoded = ct::decode(f, CODEC_ZOLT, opts);
    return o;
}

// The row source filled from an image buffer made here; rows come out in buffer order.
void load_row_source(const Rows& r) {
    VBuf v{};
    ASSERT_EQ(vbuf_init(&v, static_cast<int16_t>(r.width), static_cast<int16_t>(r.height), 24), 0);
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_NO_CONV), 1);
    v.byte_order = 1;
    v.orientation = ORIENT_BOTTOM_UP;
    for (int y = 0; y < r.height; ++y)
        ASSERT_EQ(vbuf_write_row(&v, r.rows[y].data(), static_cast<int16_t>(y), uint32_t(r.width) * 3), r.width * 3);
    int16_t w, h;
    uint8_t grey;
    ASSERT_EQ(rowsrc_open(&v, &w, &h, 0, 2, &grey), 1);
}

class Driver : public ::testing::Test {
protected:
    zt::TempDir d;
    void SetUp() override { zt::fresh_machine(); }
    int16_t row_source(const Rows& r, int16_t format, int16_t quality, int16_t bits = 24) {
        EXPECT_EQ(set_compress_options(format, quality, 0), 1);
        encode_options.source_kind = PROBE_TIF;
        probe_bits = bits;
        load_row_source(r);
        uint8_t pal[768] = {};
        return compress_file("", d / "out", pal, static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), 0, 0);
    }
};

TEST_F(Driver, RowSourceToEachOutput) {
    Rows r = picture_rows(100, 60, 3);
    std::vector<const Bytes*> all;
    for (auto& row : r.rows) all.push_back(&row);
    // own format at Q 50: the header, then the rows in source order
    ASSERT_EQ(row_source(r, CF_ZOLT, 44), 1);
    OwnFile o = read_own(d / "out");
    EXPECT_EQ(o.header.quality, 50);
    EXPECT_EQ(o.header.width, 100);
    EXPECT_EQ(o.header.height, 60);
    EXPECT_EQ(o.header.image_type, 0);
    EXPECT_EQ(o.header.bits, 24);
    EXPECT_EQ(o.header.descriptor, 0);
    ASSERT_EQ(o.decoded.status, 0);
    const double own = psnr_rows(o.decoded.pixels, all);
    EXPECT_GT(own, 22);
    // JFIF and JPEG-in-TIFF: the same coded picture
    for (int16_t f : {CF_JFIF, CF_ZJT}) {
        ASSERT_EQ(row_source(r, f, 50), 1);
        auto file = zt::read_file(d / "out");
        ct::Decoded dec = ct::decode(Bytes(file.begin(), file.end()), f == CF_JFIF ? CODEC_JFIF : CODEC_JTIF);
        ASSERT_EQ(dec.status, 0);
        EXPECT_NEAR(psnr_rows(dec.pixels, all), own, 0.01);
    }
    EXPECT_EQ(RowSource.flags & VBUF_STORAGE, 0);  // released
    EXPECT_EQ(dos_open_handle_count(), 0);
}

TEST_F(Driver, EightBitSourcesAreCodedEightStepsFiner) {
    Rows r = picture_rows(32, 16, 4);
    struct Case {
        int16_t format, quality, bits;
        uint16_t header_q;
    } cases[] = {
        {CF_ZOLT, -5, 8, 59},  // /QS: 51 + 8
        {CF_ZOLT, -5, 24, 51},
        {CF_ZOLT, 241, 8, 120},  // half height: no step
        {CF_ZOLT, 100, 8, 114},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(row_source(r, c.format, c.quality, c.bits), 1);
        EXPECT_EQ(read_own(d / "out").header.quality, c.header_q) << c.quality << " " << c.bits;
    }
    // 247 would reach 255 with the step and stays
    for (int16_t bits : {8, 24}) {
        ASSERT_EQ(row_source(r, CF_JFIF, 247, bits), 1);
        uint8_t want[64];
        (void)jpeg_scale_qtable(STD_LUMA_QUANT, 247, want);  // a quality in 1..255: it cannot fail
        EXPECT_EQ(Bytes(jpeg_enc.scaled[0], jpeg_enc.scaled[0] + 64), Bytes(want, want + 64));
        ASSERT_EQ(row_source(r, CF_JFIF, 100, bits), 1);
        (void)jpeg_scale_qtable(STD_LUMA_QUANT, bits == 8 ? 108 : 100, want);  // a quality in 1..255: it cannot fail
        EXPECT_EQ(Bytes(jpeg_enc.scaled[0], jpeg_enc.scaled[0] + 64), Bytes(want, want + 64));
    }
}

// Even and odd source rows from two different pictures: the decoded half-height file shows
// which rows were kept.
TEST_F(Driver, HalfHeightKeepsEvenRowsInBlocksAndOddRowsRowByRow) {
    struct Case {
        int width, height;
        bool odd_kept;
        bool halved;
    } cases[] = {
        {256, 130, false, true},   // rows back to back
        {2720, 128, false, true},  // the widest that still fits 8 rows a block
        {2736, 128, true, true},   // one row a buffer
        {300, 100, false, false},  // under 128 rows: every row is coded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // the odd rows are the even rows' negative
        Rows even = picture_rows(c.width, c.height, 5), odd = even;
        for (Bytes& row : odd.rows)
            for (uint8_t& v : row) v = static_cast<uint8_t>(255 - v);
        Rows src{c.width, c.height, {}};
        for (int y = 0; y < c.height; ++y) src.rows.push_back(y % 2 ? odd.rows[y] : even.rows[y]);
        ASSERT_EQ(row_source(src, CF_ZOLT, -7), 1);  // /SQT: Q 55, half height
        OwnFile o = read_own(d / "out");
        ASSERT_EQ(o.decoded.status, 0);
        if (!c.halved) {
            EXPECT_EQ(o.header.height, c.height);
            EXPECT_EQ(o.header.image_type & ZH_HALF_HEIGHT, 0);
            continue;
        }
        EXPECT_EQ(o.header.height, c.height / 2);
        EXPECT_EQ(o.header.image_type & ZH_HALF_HEIGHT, ZH_HALF_HEIGHT);
        std::vector<const Bytes*> evens, odds;
        for (int k = 0; k < c.height / 2; ++k) {
            evens.push_back(&src.rows[2 * k]);
            odds.push_back(&src.rows[2 * k + 1]);
        }
        double pe = psnr_rows(o.decoded.pixels, evens), po = psnr_rows(o.decoded.pixels, odds);
        if (c.odd_kept)
            EXPECT_GT(po, pe + 6) << po << " " << pe;
        else
            EXPECT_GT(pe, po + 6) << pe << " " << po;
    }
}

// ---- TGA files read by the driver itself ----

struct Tga {
    uint8_t id_length = 0, map_type = 0, image_type = 2;
    uint16_t map_first = 0, map_length = 0;
    uint8_t map_bits = 0;
    uint16_t width = 0, height = 0;
    uint8_t bits = 24, descriptor = 0;
    Bytes id, map, data;
    Bytes bytes() const {
        Bytes b;
        b.reserve(18 + id.size() + map.size() + data.size());
        b.resize(18);
        b[0] = id_length;
        b[1] = map_type;
        b[2] = image_type;
        put_le16(&b[3], map_first);
        put_le16(&b[5], map_length);
        b[7] = map_bits;
        put_le16(&b[12], width);
        put_le16(&b[14], height);
        b[16] = bits;
        b[17] = descriptor;
        b.insert(b.end(), id.begin(), id.end());
        b.insert(b.end(), map.begin(), map.end());
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

// File pixels of a picture at a depth: B, G, R (+ A) or 5-5-5 words, in the given row order.
Bytes tga_pixels(const Rows& r, int bits) {
    Bytes out;
    for (const Bytes& row : r.rows)
        for (int x = 0; x < r.width; ++x) {
            const uint8_t* p = &row[3 * x];
            if (bits == 16) {
                uint16_t v = static_cast<uint16_t>(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
                out.push_back(v & 0xFF);
                out.push_back(v >> 8);
            } else {
                out.insert(out.end(), p, p + 3);
                if (bits == 32) out.push_back(0x80);
            }
        }
    return out;
}

// Run-length packets over a pixel stream: runs of equal pixels, raw packets otherwise, both
// crossing rows freely.
Bytes rle(const Bytes& px, int bpp) {
    Bytes out;
    const size_t n = px.size() / bpp;
    auto same = [&](size_t a, size_t b) { return std::memcmp(&px[a * bpp], &px[b * bpp], bpp) == 0; };
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), px.begin() + long(i * bpp), px.begin() + long((i + 1) * bpp));
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < n && raw < 128 && !(i + raw + 1 < n && same(i + raw, i + raw + 1))) ++raw;
        out.push_back(static_cast<uint8_t>(raw - 1));
        out.insert(out.end(), px.begin() + long(i * bpp), px.begin() + long((i + raw) * bpp));
        i += raw;
    }
    return out;
}

// The rows a decoder of the own file must show: the picture with 5-bit channels for 16 bits.
Rows as_coded(const Rows& r, int bits) {
    Rows c = r;
    if (bits == 16)
        for (Bytes& row : c.rows)
            for (uint8_t& v : row) v = static_cast<uint8_t>((v >> 3) * 8 + 7);
    return c;
}

// Coarse colours, so that runs form.
Rows posterised(int w, int h, unsigned seed) {
    Rows r = picture_rows(w, h, seed);
    for (Bytes& row : r.rows)
        for (uint8_t& v : row) v &= 0xC0;
    return r;
}

class TgaSource : public Driver {
protected:
    int16_t job(const Tga& t, const char* name, int16_t format = CF_ZOLT, int16_t quality = 44, int16_t save = 0) {
        Bytes b = t.bytes();
        zt::write_file(d / name, std::vector<unsigned char>(b.begin(), b.end()));
        return compress_tga(d / name, d / "out", format, quality, save);
    }
    void expect_rows(const Rows& coded) {
        OwnFile o = read_own(d / "out");
        ASSERT_EQ(o.decoded.status, 0);
        ASSERT_EQ(o.decoded.width, coded.width);
        ASSERT_EQ(o.decoded.height, coded.height);
        std::vector<const Bytes*> all;
        for (auto& row : coded.rows) all.push_back(&row);
        EXPECT_GT(psnr_rows(o.decoded.pixels, all), 20);  // a picture read from the wrong offset falls far below
    }
};

TEST_F(TgaSource, DepthsLayoutsAndRowOrders) {
    Rows pic = posterised(90, 40, 9);
    struct Case {
        const char* what;
        uint8_t type, bits, descriptor;
        uint8_t id_length, map_type;
        uint16_t map_length;
        uint8_t map_bits;
        int16_t top_down;
    } cases[] = {
        {"24 bottom-up", 2, 24, 0x00, 0, 0, 0, 0, 0},
        {"24 top-down", 2, 24, 0x20, 0, 0, 0, 0, 1},
        {"32 with alpha bits", 2, 32, 0x08, 0, 0, 0, 0, 0},
        {"16", 2, 16, 0x20, 0, 0, 0, 0, 1},
        {"id field", 2, 24, 0x00, 200, 0, 0, 0, 0},
        {"map of 24-bit entries", 2, 24, 0x00, 0, 1, 256, 24, 0},
        {"map of 15-bit entries", 2, 24, 0x00, 0, 1, 256, 15, 0},
        {"run-length 24", 10, 24, 0x00, 0, 0, 0, 0, 0},
        {"run-length 32 top-down", 10, 32, 0x28, 7, 0, 0, 0, 1},
        {"run-length 16", 10, 16, 0x00, 0, 0, 0, 0, 0},
        // Origin on the right: stored rows start at the right edge; coded ones at the left.
        {"24 bottom-right", 2, 24, 0x10, 0, 0, 0, 0, 0},
        {"run-length 32 top-right", 10, 32, 0x38, 0, 0, 0, 0, 1},
        // 15 bits: the 16-bit layout, coded as 16 bits.
        {"15", 2, 15, 0x00, 0, 0, 0, 0, 0},
        {"run-length 15 top-right", 10, 15, 0x30, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tga t;
        t.image_type = c.type;
        t.bits = c.bits;
        t.descriptor = c.descriptor;
        t.width = static_cast<uint16_t>(pic.width);
        t.height = static_cast<uint16_t>(pic.height);
        t.id_length = c.id_length;
        t.id.assign(c.id_length, 'i');
        t.map_type = c.map_type;
        t.map_length = c.map_length;
        t.map_bits = c.map_bits;
        t.map.assign(size_t(c.map_length) * ((c.map_bits + 7) / 8), 0x33);
        const int bits = c.bits == 15 ? 16 : c.bits;
        Rows stored = pic;
        if (c.descriptor & 0x10)
            for (Bytes& row : stored.rows)
                for (int a = 0, z = stored.width - 1; a < z; ++a, --z)
                    std::swap_ranges(row.begin() + 3 * a, row.begin() + 3 * a + 3, row.begin() + 3 * z);
        Bytes px = tga_pixels(stored, bits);
        t.data = c.type > 8 ? rle(px, bits / 8) : px;
        ASSERT_EQ(job(t, "s.tga"), 1);
        EXPECT_EQ(encode_options.top_down, c.top_down);
        OwnFile o = read_own(d / "out");
        EXPECT_EQ(o.header.descriptor, c.descriptor & ~0x10);
        EXPECT_EQ(o.header.image_type, c.type);
        EXPECT_EQ(o.header.bits, bits);
        EXPECT_EQ(o.header.quality, 50);
        expect_rows(as_coded(pic, bits));
        EXPECT_EQ(dos_open_handle_count(), 0);
    }
}

TEST_F(TgaSource, PaletteFromTheWholePicture) {
    Rows pic = posterised(64, 32, 10);
    Tga t;
    t.width = 64;
    t.height = 32;
    t.image_type = 10;
    t.data = rle(tga_pixels(pic, 24), 3);
    ASSERT_EQ(job(t, "p.tga", CF_ZOLT, -1, 1), 1);
    OwnFile o = read_own(d / "out");
    ASSERT_TRUE(o.palette);
    EXPECT_EQ(o.header.image_type, 1);  // (10 AND F0h) + 1
    EXPECT_EQ(o.header.map_type, 1);
    // the palette build_palette_256 makes for the same picture in the row source
    load_row_source(pic);
    uint8_t want[768];
    std::memset(want, 0xEE, sizeof want);
    ASSERT_EQ(build_palette_256(want), 1);
    rowsrc_close();
    EXPECT_EQ(o.palette_bytes, Bytes(want, want + 768));
    expect_rows(pic);
    // the same input gives the same bytes
    auto first = zt::read_file(d / "out");
    ASSERT_EQ(job(t, "p.tga", CF_ZOLT, -1, 1), 1);
    EXPECT_EQ(zt::read_file(d / "out"), first);
}

TEST_F(TgaSource, TruncatedAndHostileFiles) {
    Rows pic = posterised(40, 24, 11);
    Tga t;
    t.width = 40;
    t.height = 24;
    t.data = tga_pixels(pic, 24);
    Tga r = t;
    r.image_type = 10;
    r.data = rle(t.data, 3);
    const Bytes tb = t.bytes(), rb = r.bytes();
    Tga zero = t, wide = t;
    zero.width = 0;
    wide.width = 30000;  // 90000 bytes a row
    const Bytes zb = zero.bytes(), wb = wide.bytes();
    struct Case {
        const char* what;
        Bytes file;
        int16_t status;
    } cases[] = {
        {"pixels cut", Bytes(tb.begin(), tb.end() - 100), ERR_READ},
        {"run-length data cut", Bytes(rb.begin(), rb.end() - 50), ERR_READ},
        {"header cut", Bytes(tb.begin(), tb.begin() + 17), ERR_READ},
        {"no width", zb, ERR_SRC_OPEN},
        {"rows too long", wb, ERR_SRC_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt::write_file(d / "h.tga", std::vector<unsigned char>(c.file.begin(), c.file.end()));
        encode_options = EncodeOptions{};
        ASSERT_EQ(set_compress_options(CF_ZOLT, 44, 0), 1);
        encode_options.source_kind = PROBE_TGA;
        probe_bits = 24;
        uint8_t pal[768] = {};
        EXPECT_EQ(compress_file(d / "h.tga", d / "out", pal, 0, 0, 0, 0), c.status);
        EXPECT_EQ(dos_open_handle_count(), 0);
        EXPECT_EQ(codec_busy, CODEC_IDLE);
    }
    // Absurd id and map lengths: the pixels are looked for past the end of the file.
    Tga a = t;
    a.id_length = 255;
    a.map_type = 1;
    a.map_length = 65535;
    a.map_bits = 32;
    a.data.resize(100);
    int16_t st = job(a, "a.tga");
    EXPECT_TRUE(st == ERR_READ || st == ERR_BAD_FORMAT) << st;
    EXPECT_EQ(dos_open_handle_count(), 0);
    // 15 bits: the pixels are the 16-bit layout (5-5-5, the top bit unused), coded as the
    // same file marked 16 bits is.
    Tga f = t;
    f.bits = 15;
    f.data = tga_pixels(pic, 16);
    ASSERT_EQ(job(f, "f.tga"), 1);
    const auto fifteen = zt::read_file(d / "out");
    f.bits = 16;
    ASSERT_EQ(job(f, "g.tga"), 1);
    EXPECT_EQ(zt::read_file(d / "out"), fifteen);
}

TEST_F(Driver, EscAndFullDisk) {
    Rows r = picture_rows(64, 32, 12);
    zt::fresh_machine({{"KEYS", "ESC@1"}});
    EXPECT_EQ(row_source(r, CF_JFIF, 50), ERR_ESC);
    EXPECT_EQ(codec_busy, CODEC_IDLE);
    zt::fresh_machine({{"KEYS", "ESC@2"}});
    EXPECT_EQ(row_source(r, CF_JFIF, 50), ERR_ESC);  // after the band: the file is complete
    zt::fresh_machine({{"DISK_FULL", "700"}});
    EXPECT_EQ(row_source(r, CF_JFIF, 50), ERR_WRITE);
    zt::fresh_machine({{"DISK_FULL", "10"}});
    EXPECT_EQ(row_source(r, CF_ZOLT, 44), ERR_WRITE);  // the header
    EXPECT_EQ(RowSource.flags & VBUF_STORAGE, 0);
    EXPECT_EQ(dos_open_handle_count(), 0);
    zt::fresh_machine({{"JPEG", "none"}});
    EXPECT_EQ(row_source(r, CF_JFIF, 50), ERR_NO_MEMORY);
    EXPECT_EQ(RowSource.flags & VBUF_STORAGE, 0);
}

// ---- The board's coder: its fast form gives the bytes of its plain form ----

// A picture from integer arithmetic only (the same pixels on every host): smooth ramps, noise,
// a checkerboard and hard stripes (the largest coefficients), and a flat patch.
Rows integer_picture(int w, int h, unsigned seed) {
    Rows r{w, h, {}};
    uint32_t rng = seed * 2654435761u + 7;
    for (int y = 0; y < h; ++y) {
        Bytes row(size_t(w) * 3);
        for (int x = 0; x < w; ++x) {
            rng = rng * 1664525u + 1013904223u;
            int n = int(rng >> 27) - 16;
            int v[3] = {255 * x / (w > 1 ? w - 1 : 1), (x * x + 3 * y * y) / (w + h) % 256,
                        255 - 255 * y / (h > 1 ? h - 1 : 1)};
            if (x > w / 3 && x < w / 2) v[0] = v[1] = v[2] = ((x ^ y) & 1) * 255;
            if (y > h / 2 && y < 3 * h / 4) v[1] = (x / 2 % 2) ? 255 : 0, v[2] = (y % 2) ? 0 : 255;
            if (x > 3 * w / 4) v[0] = v[1] = v[2] = 77;
            for (int c = 0; c < 3; ++c) {
                int t = v[c] + (x > 3 * w / 4 ? 0 : n);
                row[3 * x + c] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
            }
        }
        r.rows.push_back(row);
    }
    return r;
}

uint64_t fnv1a(const std::vector<unsigned char>& b) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Every picture of the table through every output at several qualities, with each form of the
// board's coder: the files are the same byte for byte, and their hash over each source is the
// one recorded from the coder before its fast form existed.
TEST_F(TgaSource, CoderFormsGiveTheRecordedBytes) {
    struct Job {
        int16_t format, quality;
    } jobs[] = {{CF_ZOLT, 44}, {CF_ZOLT, 1},   {CF_ZOLT, 255}, {CF_ZOLT, -5}, {CF_JFIF, 50},
                {CF_JFIF, 1},  {CF_JFIF, 100}, {CF_JFIF, 255}, {CF_JTIF, 50}, {CF_JTIF, 75}};
    struct Case {
        int w, h;
        int bits;  // 8: grey
        bool top_down;
        uint64_t golden;
    } cases[] = {
        {16, 8, 24, true, 0xfa25cef0cab78d7cull},
        {16, 8, 8, false, 0x184e22d32ab27ec7ull},
        {37, 19, 24, false, 0xf0962d07e6812dc6ull},
        {37, 19, 8, true, 0xdc5d7d504101f5b8ull},
        {160, 130, 24, true, 0x88c50a205f58266aull},
        {160, 130, 24, false, 0xd13e65f3d5939150ull},
        {160, 130, 8, true, 0xa4b06fa8ea4840f8ull},
        {160, 130, 8, false, 0x2fca9f07dfa30546ull},
        {1100, 24, 24, true, 0xe6792f618e31508cull},
        {1100, 24, 8, false, 0x737ec4738c7540f8ull},
        {90, 40, 16, true, 0x4c5902e7495291ddull},
        {90, 40, 32, false, 0x0c6ab805d3d4f863ull},
        {512, 256, 24, true, 0x7930d0ec58aaa828ull},
        // 67 MCUs across, a prime: slices of one MCU, each coded and read out on its own
        {1072, 16, 24, false, 0x39464f0b557e4b38ull},
    };
    const bool print = std::getenv("ZOLT_PRINT_GOLDEN") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.bits) + " bits" +
                     (c.top_down ? " top-down" : " bottom-up"));
        Rows pic = integer_picture(c.w, c.h, unsigned(c.w * 3 + c.h));
        Tga t;
        t.width = static_cast<uint16_t>(c.w);
        t.height = static_cast<uint16_t>(c.h);
        t.descriptor = c.top_down ? 0x20 : 0x00;
        t.bits = static_cast<uint8_t>(c.bits);
        if (c.bits == 8) {
            t.image_type = 3;
            for (const Bytes& row : pic.rows)
                for (int x = 0; x < c.w; ++x)
                    t.data.push_back(static_cast<uint8_t>((row[3 * x] + 2 * row[3 * x + 1] + row[3 * x + 2]) / 4));
        } else {
            t.data = tga_pixels(pic, c.bits);
        }
        uint64_t all = 1469598103934665603ull;
        for (const Job& j : jobs) {
            SCOPED_TRACE(std::to_string(j.format) + " " + std::to_string(j.quality));
            const uint16_t forms[4] = {JB_CODER_PLAIN, JB_CODER_SSE2, JB_CODER_AVX2, JB_CODER_FAST};
            std::vector<unsigned char> out[4];
            for (int f = 0; f < 4; ++f) {
                zt::fresh_machine();
                JpegBoardKnobs k = jpeg_board_knobs();
                k.coder = forms[f];
                jpeg_board_attach(k);
                ASSERT_EQ(job(t, "c.tga", j.format, j.quality), 1);
                out[f] = zt::read_file(d / "out");
            }
            EXPECT_TRUE(out[1] == out[0]) << "SSE2 form";
            EXPECT_TRUE(out[2] == out[0]) << "AVX2 form";
            EXPECT_TRUE(out[3] == out[0]) << "fast form";
            all = (all ^ fnv1a(out[0])) * 1099511628211ull;
        }
        if (print)
            std::printf("0x%016llxull\n", static_cast<unsigned long long>(all));
        else
            EXPECT_EQ(all, c.golden);
    }
}

}  // namespace

namespace {

// A move that misses its position writes nothing; positioned and plain writes land where asked.
TEST(EncWrite, MovesThatMissWriteNothing) {
    zt::TempDir d;
    zt::fresh_machine({{"FAIL_SEEK", "2"}});
    encode_options = EncodeOptions{};
    uint8_t buf[200];
    codec_buffer = buf;
    codec_buffer_size = 200;
    dst_handle = dos_open(d / "w", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    ASSERT_GT(dst_handle, 0);
    std::memset(buf, 'a', sizeof buf);
    uint8_t* out = buf;
    uint16_t count = 10;
    EXPECT_EQ(enc_write_cb(&out, CODEC_NO_POSITION, &count, 0), 0);
    EXPECT_EQ(count, 120);
    EXPECT_EQ(out, buf);
    std::memset(buf, 'b', sizeof buf);
    count = 2;
    EXPECT_EQ(enc_write_cb(&out, 4, &count, 0), 0);  // the first move
    count = 3;
    EXPECT_EQ(enc_write_cb(&out, 1, &count, 0), ERR_WRITE);  // the second fails
    (void)dos_close(dst_handle);                             // done with the file: its close is not what is checked
    dst_handle = 0;
    codec_buffer = nullptr;
    codec_buffer_size = 0;
    auto f = zt::read_file(d / "w");
    EXPECT_EQ(std::string(f.begin(), f.end()), "aaaabbaaaa");
}

}  // namespace
