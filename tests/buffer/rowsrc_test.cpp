/*
 * Checks that rowsrc_read turns the rows held in the global RowSource buffer into B, G, R rows,
 * the picture's bottom row first. load_rowsource fills RowSource from a Picture at a chosen depth,
 * byte order and orientation, and points rowsrc_row at the buffer row that holds the bottom
 * picture row. read_all then pulls rows in bands, and the result is compared with bgr_bottom_up of
 * the same picture. RowSource and rowsrc_row are shared by every test, so each case starts from
 * fresh_machine or a reset VBuf and ends with rowsrc_close. Further cases cover 16-bit words,
 * palette pass-through, truncated stream sources, palettes built from deep sources and the start
 * row that rowsrc_open picks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "buffer_support.hpp"
#include "lib/buffer/palette.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf.hpp"
#include "platform/dos/memory.hpp"
#include "support/picture.hpp"

using zt::fresh_machine;
using Bytes = std::vector<uint8_t>;

namespace {

using zt::Picture;

// What the row source must hand out: B, G, R, the picture's bottom row first.
Bytes bgr_bottom_up(const Picture& p) {
    Bytes out;
    // Picture rows are numbered from the top, so y runs down from height - 1, and each pixel's
    // bytes are pushed in reverse: (10, 20, 30) becomes 30, 20, 10.
    for (int y = p.height - 1; y >= 0; --y)
        for (int x = 0; x < p.width; ++x) out.insert(out.end(), {p.at(x, y)[2], p.at(x, y)[1], p.at(x, y)[0]});
    return out;
}

// Fills RowSource with the picture at the given depth, byte order and orientation, and sets
// the first row as the loaders do (row 0 for orientation 0, the last row for 2).
void load_rowsource(const Picture& p, int16_t bits, uint8_t order, uint8_t orientation,
                    const std::map<uint32_t, int>* index = nullptr, const uint8_t* palette = nullptr) {
    VBuf& v = RowSource;
    // Reset before vbuf_init so that fields set by an earlier case do not carry over.
    v = VBuf{};
    ASSERT_EQ(vbuf_init(&v, int16_t(p.width), int16_t(p.height), bits), 0);
    v.byte_order = order;
    v.orientation = orientation;
    if (palette) std::memcpy(v.palette, palette, 768);
    // VBUF_ALLOC_NO_CONV keeps the rows out of conventional memory, so each case's machine
    // settings decide between EMS, XMS and a file.
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_NO_CONV), 1);
    for (int r = 0; r < p.height; ++r) {
        // Orientations 0 and 1 store the picture bottom row first: with height 3, buffer row 0
        // holds picture row 2. Other orientations store it top row first.
        int y = orientation <= 1 ? p.height - 1 - r : r;  // buffer row r holds picture row y
        // Zero-filled so that the padding stays zero and the 4-bit and 1-bit cases can OR their
        // fields in.
        Bytes row(v.row_bytes, 0);
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.at(x, y);
            // Byte order 0 stores R, G, B and byte order 1 stores B, G, R. Green is always the
            // middle byte.
            uint8_t first = order ? c[2] : c[0], last = order ? c[0] : c[2];
            switch (bits) {
                case 1:
                case 4:
                case 8: {
                    // Packs R, G, B into one key, as palette_of does. at() throws for a colour
                    // that is not in the index, so the palette depths need an index.
                    int e = index->at(uint32_t(c[0]) << 16 | c[1] << 8 | c[2]);
                    if (bits == 8) row[x] = uint8_t(e);
                    // Two pixels per byte, with the even pixel in the high nibble: x = 3 puts its
                    // entry in the low nibble of byte 1.
                    if (bits == 4) row[x / 2] |= uint8_t(x % 2 ? e : e << 4);
                    // Eight pixels per byte, leftmost in bit 7: x = 10 goes to bit 5 of byte 1.
                    if (bits == 1) row[x / 8] |= uint8_t(e << (7 - x % 8));
                    break;
                }
                case 16: {
                    // 5-bit fields; bits 10-14 hold red for byte order 1
                    unsigned hi = (order ? c[0] : c[2]) >> 3, lo = (order ? c[2] : c[0]) >> 3;
                    // Each channel keeps its top five bits, and bit 15 is set so the reader has to
                    // ignore it. For order 1 and colour (255, 0, 8): hi = 31, lo = 1, giving
                    // 0xFC01.
                    unsigned w = (hi << 10) | ((c[1] >> 3) << 5) | lo | 0x8000;
                    row[2 * x] = uint8_t(w), row[2 * x + 1] = uint8_t(w >> 8);
                    break;
                }
                case 24: row[3 * x] = first, row[3 * x + 1] = c[1], row[3 * x + 2] = last; break;
                // The fourth byte is a non-zero filler that must not appear in the output.
                case 32: row[4 * x] = first, row[4 * x + 1] = c[1], row[4 * x + 2] = last, row[4 * x + 3] = 0x5A; break;
            }
        }
        ASSERT_EQ(vbuf_write_row(&v, row.data(), int16_t(r), v.row_bytes), v.row_bytes);
    }
    // The reader starts at the buffer row that holds the bottom picture row: row 0 for
    // orientations 0 and 1, the last row otherwise.
    rowsrc_row = orientation <= 1 ? 0 : int16_t(p.height - 1);
}

// Reads the picture band rows at a time, each band placed after the previous one. With height 23
// and band 5 the calls ask for 5, 5, 5, 5 and 3 rows, and each call must deliver all it asks for.
Bytes read_all(const Picture& p, uint16_t band) {
    Bytes out(size_t(p.width) * 3 * p.height);
    uint16_t done = 0;
    while (done < p.height) {
        uint16_t n = std::min<uint16_t>(band, uint16_t(p.height - done));
        EXPECT_EQ(rowsrc_read(out.data() + size_t(done) * 3 * p.width, n), n);
        done = uint16_t(done + n);
    }
    return out;
}

// 5-bit channels widened as the row source widens them.
Picture as_15bit(const Picture& p) {
    Picture q = p;
    // A 5-bit value v comes back as v * 8 + 7, except that v = 0 stays 0. For example, 200 gives v
    // = 25 and becomes 207, while 5 gives v = 0 and becomes 0.
    for (auto& c : q.pixels) c = (c >> 3) ? uint8_t((c >> 3) * 8 + 7) : 0;
    return q;
}

}  // namespace

TEST(RowSource, PicturesFromOutsideToolsComeOutBgrBottomRowFirst) {
    // Skips the test unless ImageMagick and netpbm's pnmquant can be run.
    ZT_REQUIRE(zt::have_tool(zt::im_convert()) && zt::have_tool("pnmquant"), "ImageMagick or netpbm missing");
    zt::TempDir dir;
    std::string ppm = dir / "p.ppm", q16 = dir / "q16.ppm", q2 = dir / "q2.ppm";
    // A seeded plasma gives a reproducible 37 x 23 picture. pnmquant cuts it to at most 16 and at
    // most 2 colours for the palette depths.
    ASSERT_EQ(
        zt::run(zt::im_convert() + " -seed 7 -size 37x23 plasma:fractal -depth 8 " + zt::sh_quote("ppm:" + ppm)).status,
        0);
    ASSERT_EQ(zt::run("pnmquant 16 " + zt::sh_quote(ppm) + " > " + zt::sh_quote(q16)).status, 0);
    ASSERT_EQ(zt::run("pnmquant 2 " + zt::sh_quote(ppm) + " > " + zt::sh_quote(q2)).status, 0);
    Picture deep = zt::read_pnm_file(ppm), few = zt::read_pnm_file(q16), two = zt::read_pnm_file(q2);
    ASSERT_EQ(deep.width, 37);
    ASSERT_EQ(few.width, 37);
    ASSERT_EQ(two.width, 37);
    // Gives each new colour the next entry, in order of first appearance, and writes its R, G, B
    // into pal. The index map is what load_rowsource uses to turn colours into entries.
    auto palette_of = [](const Picture& p, std::map<uint32_t, int>& index, uint8_t* pal) {
        for (size_t i = 0; i < p.pixels.size(); i += 3) {
            uint32_t key = uint32_t(p.pixels[i]) << 16 | p.pixels[i + 1] << 8 | p.pixels[i + 2];
            if (index.count(key)) continue;
            int e = int(index.size());
            index[key] = e;
            pal[3 * e] = p.pixels[i], pal[3 * e + 1] = p.pixels[i + 1], pal[3 * e + 2] = p.pixels[i + 2];
        }
    };
    std::map<uint32_t, int> idx16, idx2;
    uint8_t pal16[768] = {}, pal2[768] = {};
    palette_of(few, idx16, pal16);
    palette_of(two, idx2, pal2);
    ASSERT_LE(idx16.size(), 16u);
    ASSERT_LE(idx2.size(), 2u);

    // The machine settings choose the storage by switching EMS, or EMS and XMS, off. The other
    // fields set the depth, byte order and orientation of the stored rows.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> machine;
        int16_t bits;
        uint8_t order, orientation;
    } cases[] = {
        {"24-bit R,G,B top-down in EMS", {}, 24, 0, 2},
        {"24-bit B,G,R bottom-up in EMS", {}, 24, 1, 0},
        {"24-bit R,G,B bottom-up in XMS", {{"EMS", "off"}}, 24, 0, 0},
        {"24-bit B,G,R top-down in a file", {{"EMS", "off"}, {"XMS", "off"}}, 24, 1, 2},
        {"32-bit R,G,B top-down", {}, 32, 0, 2},
        {"32-bit B,G,R bottom-up in XMS", {{"EMS", "off"}}, 32, 1, 0},
        {"16-bit, red high (order 1)", {}, 16, 1, 2},
        {"16-bit, red low (order 0), in XMS", {{"EMS", "off"}}, 16, 0, 0},
        {"8-bit palette", {}, 8, 0, 0},
        {"4-bit palette in XMS", {{"EMS", "off"}}, 4, 0, 2},
        {"1-bit palette", {}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_machine(c.machine);
        // 1-bit rows use the two-colour picture, 4-bit and 8-bit rows the 16-colour one, and
        // deeper rows the original.
        const Picture& pic = c.bits == 1 ? two : c.bits <= 8 ? few : deep;
        const auto* index = c.bits == 1 ? &idx2 : &idx16;
        const uint8_t* pal = c.bits == 1 ? pal2 : pal16;
        load_rowsource(pic, c.bits, c.order, c.orientation, index, pal);
        Bytes got = read_all(pic, 5);
        // 16-bit rows keep five bits per channel, so the expected picture is widened the way the
        // reader widens it.
        Bytes want = bgr_bottom_up(c.bits == 16 ? as_15bit(pic) : pic);
        EXPECT_EQ(got, want);
        // After the last row, rowsrc_row has stepped one past the end: up to the height for
        // bottom-first storage, down to -1 otherwise.
        EXPECT_EQ(rowsrc_row, c.orientation <= 1 ? pic.height : -1);
        EXPECT_EQ(rowsrc_read(got.data(), 1), 0);  // nothing left
        rowsrc_close();
        // Closing resets the row index to 0.
        EXPECT_EQ(rowsrc_row, 0);
    }
}

TEST(RowSource, EdgeCasesOfTheRowSource) {
    fresh_machine();
    // A top-down 24-bit R, G, B source of 2 x 3 starting at its last row.
    Picture p;
    p.width = 2, p.height = 3;
    for (int i = 0; i < 18; ++i) p.pixels.push_back(uint8_t(i + 1));
    // Orientation 2 keeps buffer row r as picture row r, so reading starts at buffer row 2, which
    // holds bytes 13 to 18.
    load_rowsource(p, 24, 0, 2);
    Bytes out(18, 0xEE);
    EXPECT_EQ(rowsrc_read(out.data(), 3), 3);
    // Rows 2, 1 and 0 in turn, each with its channels reversed: (13, 14, 15) becomes 15, 14, 13.
    EXPECT_EQ(out, (Bytes{15, 14, 13, 18, 17, 16, 9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(rowsrc_row, -1);
    EXPECT_EQ(rowsrc_read(out.data(), 1), 0);
    rowsrc_close();

    // 16-bit pixels with byte order 1.
    struct Case {
        uint16_t word;
        Bytes bgr;
    } words[] = {{0x7FFF, {0xFF, 0xFF, 0xFF}}, {0x0000, {0, 0, 0}}, {0x0001, {0x0F, 0, 0}}, {0xFC00, {0, 0, 0xFF}}};
    for (const auto& c : words) {
        VBuf& v = RowSource;
        v = VBuf{};
        ASSERT_EQ(vbuf_init(&v, 1, 1, 16), 0);
        v.byte_order = 1;
        ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_ANY), 1);
        uint8_t w[4] = {uint8_t(c.word), uint8_t(c.word >> 8), 0, 0};
        vbuf_write_row(&v, w, 0, 4);
        // Set by hand, since no loader ran to set the start row.
        rowsrc_row = 0;
        Bytes o(3, 0xEE);
        EXPECT_EQ(rowsrc_read(o.data(), 1), 1);
        EXPECT_EQ(o, c.bgr) << std::hex << c.word;
        rowsrc_close();
    }

    // A palette source hands its own palette over unchanged.
    VBuf& v = RowSource;
    v = VBuf{};
    ASSERT_EQ(vbuf_init(&v, 4, 4, 8), 0);
    for (int i = 0; i < 768; ++i) v.palette[i] = uint8_t(i * 7);
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_ANY), 1);
    uint8_t pal[768];
    // For an 8-bit source, build_palette_256 returns 1 and hands over the buffer's own palette
    // byte for byte.
    EXPECT_EQ(build_palette_256(pal), 1);
    EXPECT_EQ(0, std::memcmp(pal, v.palette, 768));
    rowsrc_close();

    // Unsupported depths deliver nothing and leave the row index.
    v = VBuf{};
    // 2 bits per pixel passes vbuf_init and vbuf_alloc, but the reader delivers no rows for it.
    ASSERT_EQ(vbuf_init(&v, 4, 4, 2), 0);
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_ANY), 1);
    rowsrc_row = 2;
    EXPECT_EQ(rowsrc_read(out.data(), 1), 0);
    EXPECT_EQ(rowsrc_row, 2);
    rowsrc_close();
}

namespace {
struct Src {
    Bytes bytes;
};
// Copies up to count bytes from off and returns how many it copied, or 0 once off is at or past
// the end. The handle argument is not used.
uint16_t src_read(uint16_t, uint32_t off, void* buf, uint16_t count, void* state) {
    auto* s = static_cast<Src*>(state);
    if (off >= s->bytes.size()) return 0;
    uint32_t n = std::min<uint32_t>(count, uint32_t(s->bytes.size() - off));
    std::memcpy(buf, s->bytes.data() + off, n);
    return uint16_t(n);
}
}  // namespace

TEST(RowSource, RowsThatCannotBeReadAreCountedOutAndZeroed) {
    fresh_machine();
    // A truncated stream source of 5 x 4 pixels, 24 bits, rows of 15 bytes; the last row is
    // cut after 6 bytes, so two of its pixels arrive.
    Src s;
    // Bytes 1 to 51: three full rows and 6 bytes of the fourth.
    for (int i = 0; i < 15 * 3 + 6; ++i) s.bytes.push_back(uint8_t(i + 1));
    VBuf& v = RowSource;
    v = VBuf{};
    ASSERT_EQ(vbuf_init(&v, 5, 4, 24), 0);
    v.source_format = 3;
    // Byte order 1 means the stored bytes are already B, G, R, so they come out unchanged.
    v.byte_order = 1;
    v.orientation = 0;
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_STREAM), 1);
    v.handle = 9;
    v.stream.read = src_read;
    v.stream.state = &s;
    v.stream.source_row_bytes = 15;
    rowsrc_row = 0;
    Bytes out(15 * 4, 0xEE);
    // Only the three complete rows are counted. The fourth delivers its 6 bytes, and the rest of
    // its 15 bytes are zeroed.
    EXPECT_EQ(rowsrc_read(out.data(), 4), 3);
    Bytes last(out.begin() + 45, out.end());
    EXPECT_EQ(last, (Bytes{46, 47, 48, 49, 50, 51, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Past the image's end: nothing read, zeros delivered.
    Bytes more(30, 0xEE);
    // 2 rows of 5 pixels is 30 bytes, all set to zero although no row is counted.
    EXPECT_EQ(rowsrc_read(more.data(), 2), 0);
    EXPECT_EQ(more, Bytes(30, 0));
    // A palette built from a source that cannot be read all through says so.
    uint8_t pal[768];
    std::memset(pal, 0xEE, sizeof pal);
    EXPECT_EQ(build_palette_256(pal), ERR_READ);
    // The state points at the local Src, so it is cleared before closing.
    v.stream.state = nullptr;
    rowsrc_close();
}

TEST(RowSource, PaletteOfADeepSourceEndsInZeros) {
    fresh_machine();
    // A TIFF-like stream of 7 pixels a row without padding: rows of 21 bytes, stored rows of 24.
    Src s;
    for (int r = 0; r < 6; ++r)
        for (int x = 0; x < 7; ++x) s.bytes.insert(s.bytes.end(), {0, 0, uint8_t(x % 2 ? 8 : 0)});
    VBuf& v = RowSource;
    v = VBuf{};
    ASSERT_EQ(vbuf_init(&v, 7, 6, 24), 0);
    v.source_format = 3;
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_STREAM), 1);
    v.handle = 9;
    v.stream.read = src_read;
    v.stream.state = &s;
    // Source rows lie 21 bytes apart, not at the 24-byte stored spacing.
    v.stream.source_row_bytes = 21;
    uint8_t pal[768];
    std::memset(pal, 0xEE, sizeof pal);
    EXPECT_EQ(build_palette_256(pal), 1);
    // Black and (0, 0, 8): nine blues from 0 to 8, then zeros.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pal[3 * i + 2], i) << i;
        EXPECT_EQ(pal[3 * i], 0);
    }
    // Entries 9 to 255 (bytes 27 onward) must be overwritten with zeros, not left at 0xEE.
    for (int i = 27; i < 768; ++i) ASSERT_EQ(pal[i], 0) << i;
    v.stream.state = nullptr;
    rowsrc_close();
    // No DOS memory stays allocated once the source is closed.
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
}

TEST(RowSource, OpenStartsWhereTheWholePictureComesOut) {
    fresh_machine();
    Picture p;
    p.width = 1, p.height = 4;
    for (int y = 0; y < 4; ++y) {  // red = 10 x picture row
        p.pixels.push_back(uint8_t(10 * y));
        p.pixels.push_back(0);
        p.pixels.push_back(0);
    }
    // order is rowsrc_open's fifth argument. With 2, the bottom picture row (red 30) comes first;
    // with 0, and with 1 on orientation 3, the top row (red 0) comes first, whatever the stored
    // orientation.
    struct Case {
        uint8_t orientation;
        int16_t order;
        Bytes reds;  // in delivery order
    } cases[] = {
        {0, 2, {30, 20, 10, 0}}, {2, 2, {30, 20, 10, 0}}, {0, 0, {0, 10, 20, 30}},
        {2, 0, {0, 10, 20, 30}}, {1, 2, {30, 20, 10, 0}}, {3, 1, {0, 10, 20, 30}},
    };
    for (const auto& c : cases) {
        load_rowsource(p, 24, 0, c.orientation);
        // The filled buffer is copied out and RowSource is emptied, so the rows read next depend
        // on what rowsrc_open sets up from src.
        VBuf src = RowSource;
        RowSource = VBuf{};
        // With VBUF_GREY set, rowsrc_open must report grey = 1.
        src.flags |= VBUF_GREY;
        int16_t w = 0, h = 0;
        uint8_t grey = 0;
        EXPECT_EQ(rowsrc_open(&src, &w, &h, 0, c.order, &grey), 1);
        EXPECT_EQ(w, 1);
        EXPECT_EQ(h, 4);
        EXPECT_EQ(grey, 1);
        Bytes out(12);
        EXPECT_EQ(rowsrc_read(out.data(), 4), 4);
        // Red is the third byte of each B, G, R triple.
        Bytes reds = {out[2], out[5], out[8], out[11]};
        EXPECT_EQ(reds, c.reds) << int(c.orientation) << "/" << c.order;
        rowsrc_close();
    }
}
