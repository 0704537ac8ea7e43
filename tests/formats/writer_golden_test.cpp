// Every writer on tiny pictures (1x1, 3x2, 5x2), compared byte for byte with files worked out
// by hand from the layouts: headers, maps and palettes, row order, padding, run and code
// streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/buffer/status.hpp"
#include "lib/formats/bmp_write.hpp"
#include "lib/formats/gif_write.hpp"
#include "lib/formats/pcx_write.hpp"
#include "lib/formats/tga_write.hpp"
#include "lib/formats/tif_write.hpp"
#include "platform/dos/files.hpp"
#include "writer_support.hpp"

using zt::append;
using zt::hex;

namespace {

// 3x2, 24 bits: 01 02 03 | 04 05 06 | 07 08 09 on the top row, 0A 0B 0C | 0D 0E 0F | 10 11 12
// below it.
zt::BufferPicture rgb3x2(uint8_t orientation, uint8_t byte_order) {
    // px lists the top row first whatever orientation says, so a top-down and a bottom-up record
    // of this picture show the same image.
    zt::BufferPicture p;
    p.w = 3;
    p.h = 2;
    p.bits = 24;
    p.orientation = orientation;
    p.byte_order = byte_order;
    p.px = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
    return p;
}

// px holds palette indices in picture order; entries never given to set_entry stay as
// BufferPicture leaves them, zero in every map these tests expect.
zt::BufferPicture indexed(int w, int h, int bits, std::vector<uint32_t> px, uint8_t orientation = ORIENT_TOP_DOWN) {
    zt::BufferPicture p;
    p.w = w;
    p.h = h;
    p.bits = bits;
    p.orientation = orientation;
    p.px = std::move(px);
    return p;
}

// palette is 256 red, green, blue triples, entry i at bytes 3i to 3i+2.
void set_entry(zt::BufferPicture& p, int i, uint8_t r, uint8_t g, uint8_t b) {
    p.palette[3 * i] = r;
    p.palette[3 * i + 1] = g;
    p.palette[3 * i + 2] = b;
}

class WriterGolden : public ::testing::Test {
protected:
    zt::TempDir dir;
    std::string out = dir / "out";
    void SetUp() override { zt::fresh_machine(); }
    // The whole output file as bytes.
    std::vector<uint8_t> file() {
        auto f = zt::read_file(out);
        return std::vector<uint8_t>(f.begin(), f.end());
    }
    // Builds the record, runs the writer, which must return 1 and leave no handle open, frees the
    // record, then compares out with want.
    template <class F>
    void expect(const zt::BufferPicture& p, F write, const std::vector<uint8_t>& want) {
        VBuf v;
        ASSERT_TRUE(zt::make_vbuf(p, &v));
        int handles = dos_open_handle_count();
        EXPECT_EQ(write(&v), 1);
        EXPECT_EQ(dos_open_handle_count(), handles);
        vbuf_free(&v);
        expect_bytes(file(), want);
    }
    // Equal files, or the first place where they part, with the bytes around it.
    static void expect_bytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
        // A size mismatch is reported on its own, and the loop checks only the common prefix, so a
        // right but short file fails just once.
        EXPECT_EQ(got.size(), want.size());
        size_t n = std::min(got.size(), want.size());
        for (size_t i = 0; i < n; ++i) {
            if (got[i] == want[i]) continue;
            std::string g, w;
            // Two hex digits, a space and the terminator: 4 bytes.
            char b[4];
            for (size_t k = i; k < std::min(n, i + 12); ++k) {
                snprintf(b, sizeof b, "%02X ", got[k]);
                g += b;
                snprintf(b, sizeof b, "%02X ", want[k]);
                w += b;
            }
            // Only the first differing offset is reported, with up to 12 bytes of each file from
            // there.
            ADD_FAILURE() << "bytes differ from offset " << i << ": got " << g << "want " << w;
            return;
        }
    }
};

// TGA ------------------------------------------------------------------------------------

TEST_F(WriterGolden, Tga24IsBottomRowFirstInBlueGreenRed) {
    // 18-byte header: no ID, no colour map, type 2 (uncompressed true colour), origin 0,0, width 3
    // and height 2 little-endian, 24 bits, and descriptor 0 for a bottom-left origin. Pixels
    // follow bottom row first, each blue, green, red.
    std::vector<uint8_t> want = hex("00 00 02 0000 0000 00 0000 0000 0300 0200 18 00");
    append(want, hex("0C0B0A 0F0E0D 121110  030201 060504 090807"));
    // order sets both orientation and byte_order. Tif24 below pairs them the other way, so the two
    // tests cover all four pairings.
    for (uint8_t order : {0, 1}) {
        // A top-down record and a bottom-up record of the same picture give the same file.
        zt::BufferPicture p = rgb3x2(uint8_t(order ? ORIENT_BOTTOM_UP : ORIENT_TOP_DOWN), order);
        expect(
            p, [&](VBuf* v) { return tga_write(out, v, 24); }, want);
    }
}

TEST_F(WriterGolden, Tga8CarriesAFullBlueGreenRedMap) {
    zt::BufferPicture p = indexed(1, 1, 8, {1});
    set_entry(p, 1, 10, 20, 30);
    set_entry(p, 255, 1, 2, 3);
    // Map type 1 and image type 1, map from entry 0 with 0100h = 256 entries of 24 bits, then the
    // 1x1 size and 8 bits a pixel.
    std::vector<uint8_t> want = hex("00 01 01 0000 0001 18 0000 0000 0100 0100 08 00");
    std::vector<uint8_t> map(768, 0);
    // The map is 256 blue, green, red triples, so entry 1 sits at bytes 3 to 5 and entry 255 at
    // 765 to 767. The whole map is written though only index 1 is used.
    map[3] = 30, map[4] = 20, map[5] = 10;
    map[765] = 3, map[766] = 2, map[767] = 1;
    append(want, map);
    want.push_back(1);
    expect(
        p, [&](VBuf* v) { return tga_write(out, v, 8); }, want);
}

TEST_F(WriterGolden, Tga16And32FromWhite) {
    zt::BufferPicture p = rgb3x2(ORIENT_TOP_DOWN, 0);
    p.w = 1;
    p.h = 1;
    p.px = {0xFFFFFF};
    // White at 16 bits is 31 in each 5-bit field, 0x7FFF, stored little-endian as FF 7F with the
    // top bit clear.
    expect(
        p, [&](VBuf* v) { return tga_write(out, v, 16); },
        hex("00 00 02 0000 0000 00 0000 0000 0100 0100 10 00  FF 7F"));
    // At 32 bits the pixel is blue, green, red and a fourth byte of 0, and the descriptor stays 0.
    expect(
        p, [&](VBuf* v) { return tga_write(out, v, 32); },
        hex("00 00 02 0000 0000 00 0000 0000 0100 0100 20 00  FF FF FF 00"));
}

TEST_F(WriterGolden, Tga8FromOneBitBottomUp) {
    // 5x2, 1 bit, bottom-up record: pixels 1 0 1 1 0 on top, 0 1 0 0 1 below.
    zt::BufferPicture p = indexed(5, 2, 1, {1, 0, 1, 1, 0, 0, 1, 0, 0, 1}, ORIENT_BOTTOM_UP);
    set_entry(p, 1, 255, 255, 255);
    // The same map header at 5 by 2; the 1-bit source is widened to one index byte a pixel.
    std::vector<uint8_t> want = hex("00 01 01 0000 0001 18 0000 0000 0500 0200 08 00");
    std::vector<uint8_t> map(768, 0);
    map[3] = map[4] = map[5] = 255;
    append(want, map);
    // File rows run bottom first, 0 1 0 0 1 then 1 0 1 1 0, though the record is stored bottom-up.
    append(want, hex("00 01 00 00 01  01 00 01 01 00"));
    expect(
        p, [&](VBuf* v) { return tga_write(out, v, 8); }, want);
}

// TIFF -----------------------------------------------------------------------------------

const char* kTif24Head3x2 =
    "49 49 2A 00 08 00 00 00  0B 00"
    "FF 00 03 00 01 00 00 00 01 00 00 00"
    "00 01 03 00 01 00 00 00 03 00 00 00"
    "01 01 03 00 01 00 00 00 02 00 00 00"
    "02 01 03 00 03 00 00 00 92 00 00 00"
    "03 01 03 00 01 00 00 00 01 00 00 00"
    "06 01 03 00 01 00 00 00 02 00 00 00"
    "11 01 04 00 01 00 00 00 A8 00 00 00"
    "15 01 03 00 01 00 00 00 03 00 00 00"
    "1A 01 05 00 01 00 00 00 98 00 00 00"
    "1B 01 05 00 01 00 00 00 A0 00 00 00"
    "1C 01 03 00 01 00 00 00 01 00 00 00"
    "00 00 00 00  08 00 08 00 08 00  96 00 00 00 01 00 00 00  96 00 00 00 01 00 00 00";

// A 168-byte little-endian head: 8-byte header, 11 entries of 12 bytes, next-IFD 0 ending at 146.
// BitsPerSample's three 8s sit at 146 (92h), the 150/1 resolutions at 152 (98h) and 160 (A0h).
// StripOffsets A8h points at byte 168, where the pixels start; Photometric is 2, RGB.
TEST_F(WriterGolden, Tif24IsTopRowFirstInRedGreenBlue) {
    std::vector<uint8_t> want = hex(kTif24Head3x2);
    ASSERT_EQ(want.size(), 168u);
    // Pixels top row first in red, green, blue, with no row padding: 18 bytes.
    append(want, hex("010203 040506 070809 0A0B0C 0D0E0F 101112"));
    for (uint8_t order : {0, 1}) {
        zt::BufferPicture p = rgb3x2(uint8_t(order ? ORIENT_TOP_DOWN : ORIENT_BOTTOM_UP), order);
        expect(
            p, [&](VBuf* v) { return tif_write(out, v, 24); }, want);
    }
}

TEST_F(WriterGolden, Tif8HasTheColorMapForm) {
    zt::BufferPicture p = indexed(1, 1, 8, {1});
    set_entry(p, 1, 10, 20, 255);
    // Twelve entries: width and height 1, one BitsPerSample of 8 held inline, Photometric 3
    // (palette), one sample, and tag 320, ColorMap, 768 SHORTs at B4h = 180. StripOffsets 6B4h =
    // 1716 is 180 plus the 1536-byte map.
    std::vector<uint8_t> want =
        hex("49 49 2A 00 08 00 00 00  0C 00"
            "FF 00 03 00 01 00 00 00 01 00 00 00"
            "00 01 03 00 01 00 00 00 01 00 00 00"
            "01 01 03 00 01 00 00 00 01 00 00 00"
            "02 01 03 00 01 00 00 00 08 00 00 00"
            "03 01 03 00 01 00 00 00 01 00 00 00"
            "06 01 03 00 01 00 00 00 03 00 00 00"
            "11 01 04 00 01 00 00 00 B4 06 00 00"
            "15 01 03 00 01 00 00 00 01 00 00 00"
            "1A 01 05 00 01 00 00 00 A4 00 00 00"
            "1B 01 05 00 01 00 00 00 AC 00 00 00"
            "1C 01 03 00 01 00 00 00 01 00 00 00"
            "40 01 03 00 00 03 00 00 B4 00 00 00"
            "00 00 00 00  08 00 08 00 08 00  96 00 00 00 01 00 00 00  96 00 00 00 01 00 00 00");
    ASSERT_EQ(want.size(), 180u);
    // The map is 256 red shorts, then 256 green, then 256 blue. Each 8-bit value is stored times
    // 256, little-endian, so it lands on the odd byte.
    std::vector<uint8_t> map(1536, 0);
    map[2 * 1 + 1] = 10;          // red of entry 1: 0A00h
    map[512 + 2 * 1 + 1] = 20;    // green
    map[1024 + 2 * 1 + 1] = 255;  // blue: FF00h
    append(want, map);
    want.push_back(1);
    expect(
        p, [&](VBuf* v) { return tif_write(out, v, 8); }, want);
}

TEST_F(WriterGolden, Tif1PacksTheIndexThreshold) {
    // An index of 16 or more is a set pixel.
    zt::BufferPicture p = indexed(5, 2, 8, {0, 16, 15, 255, 17, 3, 200, 0, 16, 1});
    // The 24-bit head with four values changed: entry k starts at 0Ah + 12k, its count at +4 and
    // its value at +8. Bytes 146 to 167 stay as they are, and the data still starts at 168.
    std::vector<uint8_t> want = hex(kTif24Head3x2);
    want[0x0A + 12 * 1 + 8] = 5;  // width
    want[0x0A + 12 * 3 + 4] = 1;  // 258: one value, 1
    want[0x0A + 12 * 3 + 8] = 1;
    want[0x0A + 12 * 5 + 8] = 1;  // 262: 1
    want[0x0A + 12 * 7 + 8] = 1;  // 277: 1
    // Row one, 0 16 15 255 17, gives bits 0 1 0 1 1 padded to a byte: 58h. Row two, 3 200 0 16 1,
    // gives 0 1 0 1 0: 50h.
    append(want, hex("58 50"));
    expect(
        p, [&](VBuf* v) { return tif_write(out, v, 1); }, want);
}

TEST_F(WriterGolden, TifStreamRowsAreTurnedToRedGreenBlue) {
    // tif_wopen writes the whole head for a 3x2 24-bit picture and leaves the file at byte 168,
    // where the pixels go.
    int16_t f = tif_wopen(out, 3, 2, 24, nullptr);
    ASSERT_GT(f, 0);
    EXPECT_EQ(dos_seek(f, 0, DOS_SEEK_CUR), 168);
    std::vector<uint8_t> rows = hex("030201 060504 090807 0C0B0A 0F0E0D 121110");
    // The rows are handed over as blue, green, red. tif_wrows swaps them in the caller's buffer to
    // red, green, blue, and the file gets the swapped bytes.
    EXPECT_EQ(tif_wrows(f, rows.data(), 2, 24), 1);
    EXPECT_EQ(rows, hex("010203 040506 070809 0A0B0C 0D0E0F 101112"));
    (void)tif_wclose(f);  // done with the file: its close is not what is checked
    std::vector<uint8_t> want = hex(kTif24Head3x2);
    append(want, rows);
    expect_bytes(file(), want);
}

// GIF ------------------------------------------------------------------------------------

std::vector<uint8_t> gif_head(int w, int h, uint8_t flags, const uint8_t* palette) {
    // GIF87a signature, then the screen descriptor: width and height little-endian, flags,
    // background 0 and aspect 0.
    std::vector<uint8_t> g = hex("47 49 46 38 37 61");
    append(g, {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), flags, 0, 0});
    // The global table is always the picture's full 256-entry palette.
    g.insert(g.end(), palette, palette + 768);
    // Image descriptor at 0,0 with the full size and flags 0, then minimum code size 8: 6 + 7 +
    // 768 + 11 = 792 bytes.
    append(g, {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 8});
    return g;
}

TEST_F(WriterGolden, GifOnePixel) {
    zt::BufferPicture p = indexed(1, 1, 8, {0});
    set_entry(p, 0, 1, 2, 3);
    // 0xF7: global table present, colour resolution 7, table size 7, that is 256 entries.
    std::vector<uint8_t> want = gif_head(1, 1, 0xF7, p.palette);
    ASSERT_EQ(want.size(), 792u);
    // Codes 256, 0, 257 of 9 bits, least significant bit first.
    append(want, hex("04 00 01 04 04  00 3B"));
    // Code 256 fills bits 0 to 8, code 0 bits 9 to 17 and code 257 bits 18 to 26, giving 00 01 04
    // 04 after the block length 04. Then 00 ends the data and 3B the file.
    expect(
        p, [&](VBuf* v) { return gif_write(out, v, 8); }, want);
}

TEST_F(WriterGolden, GifStringsRunAcrossRowEnds) {
    // Six pixels of 0 in two rows: clear, 0, "00" (258), then "000" (259) across the row
    // end, then the end code.
    zt::BufferPicture p = indexed(3, 2, 8, {0, 0, 0, 0, 0, 0}, ORIENT_BOTTOM_UP);
    std::vector<uint8_t> want = gif_head(3, 2, 0xF7, p.palette);
    // Five 9-bit codes, 256 0 258 259 257, make 45 bits: a 6-byte block.
    append(want, hex("06 00 01 08 1C 18 10  00 3B"));
    expect(
        p, [&](VBuf* v) { return gif_write(out, v, 8); }, want);
}

TEST_F(WriterGolden, GifProbeStopsAtTheSlotOfKeyZero) {
    // 16 1 0 0 5 / 156 197 144 0 0. "16 1" takes slot 0, so "0 0" (key 0) goes to slot 5002.
    // "5 156" takes slot 2501; "197 144" also starts at 2501, and its first probe meets
    // slot 5002: key 0 ends the probe and "197 144" replaces it there. The last "0 0" then
    // finds no string and is sent as two single pixels: 256 16 1 0 0 5 156 197 144 0 0 257.
    // (Were key 0 kept, the picture would end with code 260.)
    zt::BufferPicture p = indexed(5, 2, 8, {16, 1, 0, 0, 5, 156, 197, 144, 0, 0});
    std::vector<uint8_t> want = gif_head(5, 2, 0xF7, p.palette);
    // Twelve 9-bit codes make 108 bits, a block of 14 (0E) bytes.
    append(want, hex("0E 00 21 04 00 00 A0 00 A7 62 90 00 00 08 08  00 3B"));
    expect(
        p, [&](VBuf* v) { return gif_write(out, v, 8); }, want);
}

TEST_F(WriterGolden, GifFourBitSourceHasItsOwnResolutionFlags) {
    // Ten pixels of 0: clear, 0, 258, 259, 260 ("0000"), end.
    zt::BufferPicture p = indexed(5, 2, 4, std::vector<uint32_t>(10, 0));
    set_entry(p, 15, 9, 9, 9);
    // 0xE7 differs from 0xF7 only in the colour resolution field, 6 not 7. The table is still 256
    // entries and the code size still 8.
    std::vector<uint8_t> want = gif_head(5, 2, 0xE7, p.palette);
    // Six 9-bit codes: 54 bits in 7 bytes.
    append(want, hex("07 00 01 08 1C 48 30 20  00 3B"));
    expect(
        p, [&](VBuf* v) { return gif_write(out, v, 8); }, want);
}

// PCX ------------------------------------------------------------------------------------

std::vector<uint8_t> pcx_head(int bits, int w, int h, int bpl, const std::vector<uint8_t>& pal16) {
    // 128-byte header: 0Ah, version 5, RLE encoding 1, bits a pixel, window 0,0 to w-1,h-1 (low
    // bytes only, enough here), zero resolutions, and the 16-entry palette padded to 48 bytes.
    // Then reserved 0, one plane, bytes per line, palette info 1, and zeros to 128.
    std::vector<uint8_t> g = {0x0A, 5, 1, uint8_t(bits), 0, 0, 0, 0, uint8_t(w - 1), 0, uint8_t(h - 1), 0, 0, 0, 0, 0};
    std::vector<uint8_t> pal = pal16;
    pal.resize(48, 0);
    append(g, pal);
    append(g, {0, 1, uint8_t(bpl), 0, 1, 0});
    g.resize(128, 0);
    return g;
}

TEST_F(WriterGolden, Pcx8EncodesEvenLinesAndAddsThePalette) {
    zt::BufferPicture p = indexed(3, 2, 8, {5, 5, 5, 0xC5, 1, 0xC5});
    set_entry(p, 5, 50, 60, 70);
    // Bytes per line is 4: three pixels rounded up to an even count.
    std::vector<uint8_t> want = pcx_head(8, 3, 2, 4, {});
    // 05 05 05 + pad 00; C5 01 C5 + pad 00.
    append(want, hex("C3 05 00  C1 C5 01 C1 C5 00"));
    // After the rows come the marker 0Ch and the 768-byte palette in red, green, blue order.
    want.push_back(0x0C);
    want.insert(want.end(), p.palette, p.palette + 768);
    expect(
        p, [&](VBuf* v) { return pcx_write(out, v, 8); }, want);
}

TEST_F(WriterGolden, Pcx1HasBlackAndWhiteInTheHeader) {
    zt::BufferPicture p = indexed(1, 1, 1, {1});
    set_entry(p, 1, 255, 255, 255);
    // One pixel packs to one byte, rounded up to 2 a line; the header palette holds black, then
    // white.
    std::vector<uint8_t> want = pcx_head(1, 1, 1, 2, {0, 0, 0, 255, 255, 255});
    // Pixel 1 is the top bit, 80h, then the pad byte.
    append(want, hex("80 00"));
    expect(
        p, [&](VBuf* v) { return pcx_write(out, v, 1); }, want);
}

TEST_F(WriterGolden, Pcx4KeepsTheFirstSixteenEntries) {
    zt::BufferPicture p = indexed(5, 2, 4, {1, 2, 3, 4, 5, 15, 15, 15, 15, 15});
    std::vector<uint8_t> pal16;
    for (int i = 0; i < 16; ++i) {
        set_entry(p, i, uint8_t(i), uint8_t(2 * i), uint8_t(3 * i));
        append(pal16, {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    }
    // Five 4-bit pixels need 3 bytes, rounded up to 4 a line; the header carries entries 0 to 15.
    std::vector<uint8_t> want = pcx_head(4, 5, 2, 4, pal16);
    // Row one is 12 34 50 00, all single bytes below C0h. Row two, FF FF F0 00, becomes C2 FF,
    // then C1 F0 since F0 is at least C0h, then 00.
    append(want, hex("12 34 50 00  C2 FF C1 F0 00"));
    expect(
        p, [&](VBuf* v) { return pcx_write(out, v, 4); }, want);
}

// BMP ------------------------------------------------------------------------------------

zt::BufferPicture bmp5x2() {
    zt::BufferPicture p = indexed(5, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Entry i is red i, green i XOR 55h, blue 255 - i, so the file's blue, green, red order shows.
    for (int i = 0; i < 256; ++i) set_entry(p, i, uint8_t(i), uint8_t(i ^ 0x55), uint8_t(255 - i));
    return p;
}

TEST_F(WriterGolden, Bmp8Windows5x2) {
    zt::BufferPicture p = bmp5x2();
    // Size 446h = 1094: 14-byte file header, 40-byte info header, 1024 bytes of palette and 16 of
    // pixels, which start at 436h = 1078.
    std::vector<uint8_t> want = hex("42 4D 46 04 00 00 0000 0000 36 04 00 00");
    // Size 40, width 5, height 2, one plane, 8 bits, no compression, image size 16, then zero
    // resolutions and colour counts.
    append(want, hex("28000000 05000000 02000000 0100 0800 00000000 10000000 00000000 00000000 00000000 00000000"));
    // Each palette entry is blue, green, red and a zero byte.
    for (int i = 0; i < 256; ++i) append(want, {uint8_t(255 - i), uint8_t(i ^ 0x55), uint8_t(i), 0});
    ASSERT_EQ(want.size(), 1078u);
    // Rows bottom first, each 5 bytes padded with zeros to 8, a multiple of 4.
    append(want, hex("06 07 08 09 0A 00 00 00  01 02 03 04 05 00 00 00"));
    expect(
        p, [&](VBuf* v) { return bmp_write(out, v, 8, BMP_STYLE_WINDOWS); }, want);
}

TEST_F(WriterGolden, Bmp8Os2FiveByTwo) {
    zt::BufferPicture p = bmp5x2();
    // OS/2 form: a 12-byte core header with 16-bit width and height, and 3-byte palette entries.
    // Size 32Ah = 810 = 14 + 12 + 768 + 16, pixels at 31Ah = 794.
    std::vector<uint8_t> want = hex("42 4D 2A 03 00 00 0000 0000 1A 03 00 00  0C000000 0500 0200 0100 0800");
    for (int i = 0; i < 256; ++i) append(want, {uint8_t(255 - i), uint8_t(i ^ 0x55), uint8_t(i)});
    ASSERT_EQ(want.size(), 794u);
    append(want, hex("06 07 08 09 0A 00 00 00  01 02 03 04 05 00 00 00"));
    expect(
        p, [&](VBuf* v) { return bmp_write(out, v, 8, BMP_STYLE_OS2); }, want);
}

TEST_F(WriterGolden, Bmp24OnePixel) {
    zt::BufferPicture p = rgb3x2(ORIENT_TOP_DOWN, 0);
    p.w = p.h = 1;
    p.px = {0x102030};
    // Size 3Ah = 58: 54 bytes of headers and one 4-byte row.
    std::vector<uint8_t> want = hex("42 4D 3A 00 00 00 0000 0000 36 00 00 00");
    append(want, hex("28000000 01000000 01000000 0100 1800 00000000 04000000 00000000 00000000 00000000 00000000"));
    // The pixel 10 20 30 goes out as blue, green, red plus one pad byte.
    append(want, hex("30 20 10 00"));
    expect(
        p, [&](VBuf* v) { return bmp_write(out, v, 24, BMP_STYLE_WINDOWS); }, want);
}

TEST_F(WriterGolden, Bmp4FromOneBitGetsBlackThenWhites) {
    zt::BufferPicture p = indexed(3, 2, 1, {1, 0, 1, 0, 1, 1});
    // Size 52h = 82 = 14 + 12 + 48 + 8, pixels at 4Ah = 74, 4 bits a pixel.
    std::vector<uint8_t> want = hex("42 4D 52 00 00 00 0000 0000 4A 00 00 00  0C000000 0300 0200 0100 0400");
    append(want, hex("000000"));
    // The 16-entry map is black then fifteen whites, though the source palette was never set.
    for (int i = 1; i < 16; ++i) append(want, hex("FFFFFF"));
    // Bottom row 0 1 1 packs to 01 10, top row 1 0 1 to 10 10, each padded to 4 bytes.
    append(want, hex("01 10 00 00  10 10 00 00"));
    expect(
        p, [&](VBuf* v) { return bmp_write(out, v, 4, BMP_STYLE_OS2); }, want);
}

TEST_F(WriterGolden, BmpStreamPadsEachRowWithZeros) {
    // bmp_wopen writes the 26 bytes of headers for a 1x2 24-bit OS/2 file and leaves the file
    // after them.
    int16_t f = bmp_wopen(out, 1, 2, BMP_STYLE_OS2);
    ASSERT_GT(f, 0);
    EXPECT_EQ(dos_seek(f, 0, DOS_SEEK_CUR), 26);
    std::vector<uint8_t> rows = hex("010203 040506");
    // Rows are written as given, bytes unswapped, each 3-byte row padded to 4, for a total of 22h
    // = 34 bytes.
    EXPECT_EQ(bmp_wrows(f, rows.data(), 2), 1);
    // The stream close gives 0 on success, where the whole-file writers give 1.
    EXPECT_EQ(bmp_wclose(f), 0);
    EXPECT_EQ(file(), hex("42 4D 22 00 00 00 0000 0000 1A 00 00 00  0C000000 0100 0200 0100 1800"
                          "01 02 03 00  04 05 06 00"));
}

}  // namespace
