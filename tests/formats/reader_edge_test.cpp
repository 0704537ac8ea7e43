// The decoders' edges, on bytes made here: packets and runs across rows and planes, PackBits
// no-ops, GIF codes that refer to themselves and a full table without a clear code, stream
// reads that start on a strip boundary, and the palette and position rules.
#include <gtest/gtest.h>

#include <map>

#include "formats/reader_support.hpp"
#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/gif_read.hpp"
#include "lib/formats/pcx_read.hpp"
#include "lib/formats/pcx_rle.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tga_rle.hpp"
#include "lib/formats/tif_read.hpp"
#include "support/machine_test.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using zt::hex;
using Loader = int16_t (*)(const std::string&, VBuf*, uint16_t, uint16_t, int16_t, int16_t);

Bytes tga_header(int type, int map_type, int first, int len, int entry, int x0, int y0, int w, int h, int depth,
                 int desc) {
    Bytes b(18, 0);
    b[1] = uint8_t(map_type), b[2] = uint8_t(type);
    put_le16(b.data() + 3, uint16_t(first));
    put_le16(b.data() + 5, uint16_t(len));
    b[7] = uint8_t(entry);
    put_le16(b.data() + 8, uint16_t(x0));
    put_le16(b.data() + 10, uint16_t(y0));
    put_le16(b.data() + 12, uint16_t(w));
    put_le16(b.data() + 14, uint16_t(h));
    b[16] = uint8_t(depth), b[17] = uint8_t(desc);
    return b;
}

// Buffer rows of an image, as stored.
std::vector<Bytes> stored_rows(VBuf* v, uint32_t n) {
    std::vector<Bytes> out;
    for (int r = 0; r < v->height; ++r) {
        Bytes row(v->row_bytes);
        vbuf_read_row(v, row.data(), int16_t(r), uint32_t(v->row_bytes));
        row.resize(n);
        out.push_back(row);
    }
    return out;
}

using ReaderEdges = zt::MachineTest;

TEST_F(ReaderEdges, TgaPacketsRunAcrossRows) {
    zt::TempDir d;
    // Grey, 4 x 2: a run of 7 fives crosses into row 1, then one raw 9.
    Bytes f = tga_header(11, 0, 0, 0, 0, 0, 0, 4, 2, 8, 0);
    zt::append(f, hex("86 05  00 09"));
    zt::write_file(d / "a.tga", f);
    VBuf v{};
    ASSERT_EQ(tga_load(d / "a.tga", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(stored_rows(&v, 4), (std::vector<Bytes>{hex("05050505"), hex("05050509")}));
    vbuf_free(&v);
    // The decoder by itself: a packet of 128 pixels that starts 3 pixels before a row's end
    // gives the next row its first 125; a short decode tells how many it produced.
    Bytes data = hex("02 01 02 03  FF 07");
    zt::write_file(d / "p.bin", data);
    int16_t h = dos_open(d / "p.bin", DOS_RDONLY);
    ASSERT_EQ(tga_rle_open(h, 1), 0);
    Bytes row(130, 0xEE);
    EXPECT_EQ(tga_rle_read_row(row.data(), 6), 6u);
    EXPECT_EQ(Bytes(row.begin(), row.begin() + 6), hex("010203070707"));
    EXPECT_EQ(tga_rle_read_row(row.data(), 125), 125u);
    EXPECT_EQ(row[124], 7);
    EXPECT_EQ(tga_rle_read_row(row.data(), 10), 0u);  // the data has ended: all zero
    EXPECT_EQ(row[0], 0);
    tga_rle_close();
    (void)dos_close(h);  // done with the file: its close is not what is checked
}

TEST_F(ReaderEdges, TgaMapsPositionsAndNarrowEntries) {
    zt::TempDir d;
    // A map of 3 entries whose first index is 254: entry j goes to colour 254 + j, the third is
    // past the palette. 15-bit entries are 5-5-5 words widened as the buffer's pixels are.
    Bytes f = tga_header(1, 1, 254, 3, 15, 100, 50, 2, 1, 8, 0);
    zt::append(f, hex("1F 00  E0 7F  FF 7F"));  // blue; red + green; white (not kept)
    zt::append(f, hex("FE FF"));
    zt::write_file(d / "m.tga", f);
    VBuf v{};
    ASSERT_EQ(tga_load(d / "m.tga", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(Bytes(v.palette + 3 * 254, v.palette + 768), hex("0000FF  FFFF00"));
    EXPECT_EQ(Bytes(v.palette, v.palette + 3), hex("000000"));
    EXPECT_EQ(v.byte_order, 0);
    EXPECT_EQ(v.screen_x, 100);
    EXPECT_EQ(v.screen_y, 50);
    vbuf_free(&v);
    ASSERT_EQ(tga_load(d / "m.tga", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 10, 0), 1);
    EXPECT_EQ(v.screen_x, 10);
    EXPECT_EQ(v.screen_y, 0);
    vbuf_free(&v);
    // 32-bit entries give the palette 24-bit ones give; an 8-bit true-colour picture the ramp.
    Bytes a = tga_header(1, 1, 0, 2, 24, 0, 0, 1, 1, 8, 0), b = tga_header(1, 1, 0, 2, 32, 0, 0, 1, 1, 8, 0);
    zt::append(a, hex("102030 405060 01"));
    zt::append(b, hex("10203099 40506099 01"));
    zt::write_file(d / "a.tga", a);
    zt::write_file(d / "b.tga", b);
    VBuf va{}, vb{};
    ASSERT_EQ(tga_load(d / "a.tga", &va, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    ASSERT_EQ(tga_load(d / "b.tga", &vb, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(Bytes(va.palette, va.palette + 768), Bytes(vb.palette, vb.palette + 768));
    EXPECT_EQ(Bytes(va.palette, va.palette + 6), hex("302010 605040"));
    vbuf_free(&va);
    vbuf_free(&vb);
    Bytes g = tga_header(2, 0, 0, 0, 0, 0, 0, 1, 1, 8, 0x20);
    g.push_back(77);
    zt::write_file(d / "g.tga", g);
    ASSERT_EQ(tga_load(d / "g.tga", &va, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(va.palette[3 * 77], 77);
    EXPECT_EQ(va.byte_order, 1);
    EXPECT_EQ(va.orientation, ORIENT_TOP_DOWN);
    vbuf_free(&va);
}

TEST_F(ReaderEdges, PcxRunsCrossRowsAndPlanes) {
    zt::TempDir d;
    // C1 C0 is one byte C0; C0 followed by any byte is nothing; a run carries to the next call.
    zt::write_file(d / "r.bin", hex("C3 05  C1 C0  C0 77  41  C5 09"));
    int16_t h = dos_open(d / "r.bin", DOS_RDONLY);
    pcx_rle_open();
    Bytes out(6, 0xEE);
    EXPECT_EQ(pcx_rle_read(out.data(), h, 6), 6u);
    EXPECT_EQ(out, hex("050505C04109"));
    EXPECT_EQ(pcx_rle_read(out.data(), h, 6), 4u);  // four nines, then the data ends
    EXPECT_EQ(out, hex("090909090000"));
    pcx_rle_close();
    (void)dos_close(h);  // done with the file: its close is not what is checked
    // Two planes of 1 bit, 8 x 2, one run of 4 bytes FFh for both rows and planes: colour 3.
    Bytes f(128, 0);
    f[0] = 0x0A, f[1] = 5, f[2] = 1, f[3] = 1;
    put_le16(f.data() + 8, 7);
    put_le16(f.data() + 10, 1);
    f[65] = 2;
    put_le16(f.data() + 66, 1);
    for (int i = 0; i < 12; ++i) f[16 + i] = uint8_t(i * 20);
    zt::append(f, hex("C4 FF"));
    zt::write_file(d / "p.pcx", f);
    VBuf v{};
    ASSERT_EQ(pcx_load(d / "p.pcx", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(v.bits, 4);
    EXPECT_EQ(stored_rows(&v, 4), (std::vector<Bytes>{hex("33333333"), hex("33333333")}));
    EXPECT_EQ(v.palette_size, 4);
    vbuf_free(&v);
    // Two equal header colours at 1 bit: the second becomes its complement.
    Bytes m(128, 0);
    m[0] = 0x0A, m[3] = 1, m[65] = 1;
    put_le16(m.data() + 66, 2);
    zt::append(m, hex("80 00"));
    zt::write_file(d / "m.pcx", m);
    ASSERT_EQ(pcx_load(d / "m.pcx", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(Bytes(v.palette, v.palette + 6), hex("000000 FFFFFF"));
    vbuf_free(&v);
}

TEST_F(ReaderEdges, PackBitsNoOpsAndCutPackets) {
    zt::TempDir d;
    zt::write_file(d / "p.bin", hex("80 00 41  FE 07 02 0A 0B 0C"));
    int16_t h = dos_open(d / "p.bin", DOS_RDONLY);
    Bytes out(4, 0xEE);
    uint32_t produced = 0;
    EXPECT_EQ(tif_packbits_row(out.data(), h, 1, &produced), 3u);
    EXPECT_EQ(out[0], 0x41);
    // A run of 3 into a row of 2 is cut, its input consumed; a literal past the end of file.
    EXPECT_EQ(tif_packbits_row(out.data(), h, 2, &produced), 2u);
    EXPECT_EQ(produced, 2u);
    EXPECT_EQ(tif_packbits_row(out.data(), h, 4, &produced), 4u);
    EXPECT_EQ(produced, 3u);
    EXPECT_EQ(out, hex("0A0B0C00"));
    (void)dos_close(h);  // done with the file: its close is not what is checked
}

// A GIF of the pixels, coded here without ever clearing the table, so that codes reach 4096
// and go on at 12 bits; runs of one value make codes that refer to the entry being defined.
Bytes gif_no_clear(const Bytes& px, int w, int h) {
    const int root = 8, clear = 256;
    std::map<std::pair<int, int>, int> dict;
    int enext = clear + 2, dnext = clear + 2, width = root + 1, limit = 2 * clear;
    std::vector<std::pair<int, int>> codes;  // code, width
    codes.push_back({clear, width});
    int prefix = px[0];
    int emitted = 0;
    auto emit = [&](int code) {
        codes.push_back({code, width});
        if (emitted++ > 0 && dnext < 4096) {
            ++dnext;
            if (dnext >= limit && limit < 4096) limit *= 2, ++width;
        }
    };
    for (size_t i = 1; i < px.size(); ++i) {
        auto it = dict.find({prefix, px[i]});
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        emit(prefix);
        if (enext < 4096) dict[{prefix, px[i]}] = enext++;
        prefix = px[i];
    }
    emit(prefix);
    codes.push_back({clear + 1, width});
    Bytes data;
    uint32_t acc = 0;
    int bits = 0;
    for (auto [c, n] : codes) {
        acc |= uint32_t(c) << bits;
        bits += n;
        while (bits >= 8) data.push_back(uint8_t(acc)), acc >>= 8, bits -= 8;
    }
    if (bits) data.push_back(uint8_t(acc));
    Bytes f = hex("474946383761");
    f.resize(13, 0);
    put_le16(f.data() + 6, uint16_t(w));
    put_le16(f.data() + 8, uint16_t(h));
    f[10] = 0xF7;
    for (int i = 0; i < 256; ++i) f.push_back(uint8_t(i)), f.push_back(uint8_t(255 - i)), f.push_back(uint8_t(i * 7));
    Bytes desc = hex("2C 0000 0000 0000 0000 00");
    put_le16(desc.data() + 5, uint16_t(w));
    put_le16(desc.data() + 7, uint16_t(h));
    zt::append(f, desc);
    f.push_back(root);
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = std::min<size_t>(255, data.size() - i);
        f.push_back(uint8_t(n));
        f.insert(f.end(), data.begin() + i, data.begin() + i + n);
    }
    f.push_back(0);
    f.push_back(0x3B);
    return f;
}

TEST_F(ReaderEdges, GifSelfReferringCodesAndAFullTableWithoutClear) {
    zt::TempDir d;
    const int w = 120, h = 90;
    Bytes px(size_t(w) * h);
    uint32_t s = 12345;
    for (size_t i = 0; i < px.size(); ++i) {
        s = s * 1103515245 + 12345;
        // Noise, with long runs of one value in between.
        px[i] = (i / 300) % 3 == 0 ? uint8_t(40) : uint8_t((s >> 16) & 0xFF);
    }
    zt::write_file(d / "n.gif", gif_no_clear(px, w, h));
    // giftopnm agrees that the file holds these pixels.
    auto ref = zt::read_pnm("giftopnm " + zt::sh_quote(d / "n.gif"));
    ASSERT_TRUE(ref.ok) << ref.err;
    VBuf v{};
    ASSERT_EQ(gif_load(d / "n.gif", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(zt::vbuf_colours(&v), zt::pnm_colours(ref));
    Bytes top(v.row_bytes);
    vbuf_read_row(&v, top.data(), int16_t(h - 1), uint32_t(v.row_bytes));
    EXPECT_EQ(Bytes(top.begin(), top.begin() + w), Bytes(px.begin(), px.begin() + w));
    vbuf_free(&v);
    // The same data cut before its last codes: the picture is short, the read fails.
    Bytes cut = gif_no_clear(px, w, h);
    cut.resize(cut.size() - 40);
    zt::write_file(d / "c.gif", cut);
    zt::Held held;
    EXPECT_EQ(gif_load(d / "c.gif", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), ERR_READ);
    zt::expect_nothing_held(held);
}

TEST_F(ReaderEdges, GifExtensionsAndVersions) {
    zt::TempDir d;
    // One pixel of colour 0: 04 00 01 04 04 as the writer codes it.
    Bytes body = hex("2C 00000000 0100 0100 00  02 02 44 01 00 3B");
    Bytes g87 = hex("474946383761 0100 0100 80 00 00  102030 405060");
    Bytes g89 = hex("474946383961 0100 0100 80 00 00  102030 405060");
    Bytes ext = g89;
    zt::append(ext, hex("21 F9 04 00 00 00 00 00"));
    zt::append(g87, body), zt::append(g89, body), zt::append(ext, body);
    for (auto& [name, bytes, want] :
         std::vector<std::tuple<std::string, Bytes, int>>{{"87", g87, 1}, {"89", g89, 1}, {"ext", ext, ERR_READ}}) {
        zt::write_file(d / "f.gif", bytes);
        zt::Held held;
        VBuf v{};
        EXPECT_EQ(gif_load(d / "f.gif", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), want) << name;
        if (want == 1) {
            EXPECT_EQ(zt::vbuf_colours(&v), std::vector<uint32_t>{0x102030}) << name;
            EXPECT_EQ(v.palette_size, 2);
        }
        vbuf_free(&v);
        zt::expect_nothing_held(held, name.c_str());
    }
}

TEST_F(ReaderEdges, TiffStreamReadsFromAStripBoundaryAndPalettes) {
    zt::TempDir d;
    zt::make_from_base(d,
                       "pnmtotiff -truecolor x.ppm > a.tif && tiffcp -c none -r 1 a.tif r.tif && "
                       "$IM g.pgm -colorspace gray -depth 4 -compress none g4.tif");
    VBuf s{}, b{};
    s.source_format = 3;
    ASSERT_EQ(tif_load(d / "r.tif", &s, READ_TO_VBUF, VBUF_ALLOC_STREAM, 0, 0), 1);
    ASSERT_NE(s.flags & VBUF_STREAM, 0);
    ASSERT_EQ(tif_load(d / "r.tif", &b, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    const uint32_t row = 3 * 37;
    // Straight through the callback: from the start of strip 5 across three strips.
    Bytes got(3 * row), want;
    EXPECT_EQ(tif_stream_read(s.handle, 5 * row, got.data(), uint16_t(3 * row), s.stream.state), 3 * row);
    for (int r = 5; r < 8; ++r) {
        Bytes one(b.row_bytes);
        vbuf_read_row(&b, one.data(), int16_t(r), uint32_t(b.row_bytes));
        want.insert(want.end(), one.begin(), one.begin() + row);
    }
    EXPECT_EQ(got, want);
    // Rows through the window, backwards and forwards.
    for (int r : {22, 0, 11, 12, 3}) {
        Bytes x(row), y(b.row_bytes);
        EXPECT_EQ(vbuf_read_row(&s, x.data(), int16_t(r), row), int32_t(row));
        vbuf_read_row(&b, y.data(), int16_t(r), uint32_t(b.row_bytes));
        EXPECT_EQ(x, Bytes(y.begin(), y.begin() + row)) << r;
    }
    vbuf_free(&s);
    vbuf_free(&b);
    // A 4-bit BlackIsZero file without a map: 16 levels i x 17 and the grey mark.
    ASSERT_EQ(tif_load(d / "g4.tif", &b, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(b.bits, 4);
    EXPECT_EQ(b.palette[3 * 15], 255);
    EXPECT_EQ(b.palette[3 * 1], 17);
    EXPECT_NE(b.flags & VBUF_GREY, 0);
    vbuf_free(&b);
}

}  // namespace

namespace {

// Streams against the buffered read of the same file: rows in any order, a PCX run carried
// across calls, restarts behind what was decoded.
TEST_F(ReaderEdges, StreamsGiveTheRowsABufferedReadGives) {
    zt::TempDir d;
    zt::make_from_base(
        d, "ppmtopcx -8bit c16.ppm > a.pcx && pamtotga -norle x.ppm > a.tga && ppmtobmp -bpp 24 x.ppm > a.bmp");
    struct {
        const char* file;
        Loader load;
        int16_t format;
    } cases[] = {{"a.pcx", pcx_load, 1}, {"a.tga", tga_load, 4}, {"a.bmp", bmp_load, 6}};
    for (auto& c : cases) {
        zt::Held held;
        VBuf s{}, b{};
        s.source_format = c.format;
        ASSERT_EQ(c.load(d / c.file, &s, READ_TO_VBUF, VBUF_ALLOC_STREAM, 0, 0), 1) << c.file;
        ASSERT_NE(s.flags & VBUF_STREAM, 0) << c.file;
        ASSERT_EQ(c.load(d / c.file, &b, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1) << c.file;
        const uint32_t n = uint32_t(b.width) * (b.bits / 8);
        for (int r : {0, 1, 2, 22, 5, 6, 21, 0, 13, 14, 15, 3}) {
            Bytes x(s.row_bytes, 0), y(b.row_bytes, 0);
            EXPECT_EQ(vbuf_read_row(&s, x.data(), int16_t(r), n), int32_t(n)) << c.file << " row " << r;
            // A BMP stream keeps the file's row order: its row r is picture row h - 1 - r.
            int br = c.format == 6 ? b.height - 1 - r : r;
            vbuf_read_row(&b, y.data(), int16_t(br), uint32_t(b.row_bytes));
            EXPECT_EQ(Bytes(x.begin(), x.begin() + n), Bytes(y.begin(), y.begin() + n)) << c.file << " row " << r;
        }
        vbuf_free(&s);
        vbuf_free(&b);
        zt::expect_nothing_held(held, c.file);
    }
    // A PCX run that spans the end of a call carries into the next: 3 x 2, one run of 6.
    Bytes f(128, 0);
    f[0] = 0x0A, f[3] = 8, f[65] = 1;
    put_le16(f.data() + 8, 2);
    put_le16(f.data() + 10, 1);
    put_le16(f.data() + 66, 3);
    zt::append(f, hex("C6 2A"));
    f.push_back(0x0C);
    f.resize(f.size() + 768, 0);
    zt::write_file(d / "r.pcx", f);
    int16_t h = dos_open(d / "r.pcx", DOS_RDONLY);
    PcxStreamState st;
    st.data_offset = st.file_pos = 128;
    st.chunk = 3;
    Bytes out(8, 0);
    EXPECT_EQ(pcx_stream_read(uint16_t(h), 0, out.data(), 2, &st), 2);
    EXPECT_EQ(pcx_stream_read(uint16_t(h), 2, out.data() + 2, 4, &st), 4);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), hex("2A2A2A2A2A2A"));
    EXPECT_EQ(pcx_stream_read(uint16_t(h), 1, out.data(), 3, &st), 3);  // behind: starts again
    (void)dos_close(h);  // done with the file: its close is not what is checked
}

}  // namespace

namespace {

TEST_F(ReaderEdges, StripRunLengthReadAcrossStrips) {
    zt::TempDir d;
    // Strip 1 at offset 1 (an offset of 0 ends a table), strip 2 at offset 11.
    Bytes f = hex("00  C3 07 41");
    f.resize(11, 0xEE);
    zt::append(f, hex("C2 09"));
    zt::write_file(d / "s.bin", f);
    int16_t h = dos_open(d / "s.bin", DOS_RDONLY);
    uint32_t offsets[] = {1, 11, 0}, counts[] = {3, 2, 0};
    TifStripCursor c;
    c.offsets = offsets;
    c.counts = counts;
    Bytes out(8, 0xEE);
    EXPECT_EQ(tif_strip_rle_read(out.data(), h, 6, &c), 6u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), hex("070707410909"));
    EXPECT_EQ(tif_strip_rle_read(out.data(), h, 2, &c), 0u);  // the strips have run out
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), hex("0000"));
    (void)dos_close(h);  // done with the file: its close is not what is checked
}

}  // namespace
