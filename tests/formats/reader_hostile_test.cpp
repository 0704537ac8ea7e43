// Hostile sizes and offsets, one crafted file per kind of trusted value: each read ends in its
// status (or reads safely), holds nothing afterwards, and never runs past a buffer.
#include <gtest/gtest.h>

#include "formats/reader_support.hpp"
#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/gif_read.hpp"
#include "lib/formats/pcx_read.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tif_read.hpp"
#include "support/machine_test.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using zt::hex;
using Loader = int16_t (*)(const std::string&, VBuf*, uint16_t, uint16_t, int16_t, int16_t);

// Builds the 18-byte TGA header: byte 0 is the ID length, 1 the map type, 2 the image type, 3 to 7
// the map's first index, length and entry bits, 8 to 15 the origin and size, 16 the depth and 17
// the descriptor; every value is cut to its field's width.
Bytes tga(int id, int map_type, int type, int first, int len, int entry, int w, int h, int depth, int desc = 0,
          int x0 = 0, int y0 = 0) {
    Bytes b(18, 0);
    b[0] = uint8_t(id), b[1] = uint8_t(map_type), b[2] = uint8_t(type);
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
// a is taken by value and returned grown, so calls can nest as in with(with(header, id), pixels).
Bytes with(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes zeros(size_t n) { return Bytes(n, 0); }

// A little-endian TIFF of one directory: entries (tag, type, count, value), then data.
Bytes tiff(const std::vector<std::array<uint32_t, 4>>& entries, const Bytes& tail = {}) {
    // II marks little-endian order, 2A00 is 42, and the first directory starts at offset 8, right
    // after this header.
    Bytes f = hex("49492A00 08000000");
    // The count is written as one low byte and a zero high byte, so it only holds up to 255
    // entries; the tif_entries_65535 case writes its file by hand instead.
    f.push_back(uint8_t(entries.size()));
    f.push_back(0);
    for (auto& e : entries) {
        Bytes x(12, 0);
        put_le16(x.data(), uint16_t(e[0]));
        put_le16(x.data() + 2, uint16_t(e[1]));
        put_le32(x.data() + 4, e[2]);
        // A single SHORT value sits in the first two bytes of the 4-byte value field; every other
        // entry writes its value or offset as 32 bits.
        if (e[1] == 3 && e[2] == 1)
            put_le16(x.data() + 8, uint16_t(e[3]));
        else
            put_le32(x.data() + 8, e[3]);
        zt::append(f, x);
    }
    // A zero next-directory offset ends the chain after this one directory.
    zt::append(f, zeros(4));
    zt::append(f, tail);
    return f;
}
// A 4 x 2 grey picture whose 8 bytes stand at offset 200, with one entry replaced or added.
Bytes grey_tiff(std::vector<std::array<uint32_t, 4>> extra) {
    // Tags 256 and 257 give 4 x 2, 258 eight bits a sample, 259 compression 1, 262 photometric 1,
    // 273 the strip at offset 200, 277 one sample a pixel and 279 a strip of 8 bytes.
    std::vector<std::array<uint32_t, 4>> e = {{256, 3, 1, 4}, {257, 3, 1, 2},   {258, 3, 1, 8}, {259, 3, 1, 1},
                                              {262, 3, 1, 1}, {273, 4, 1, 200}, {277, 3, 1, 1}, {279, 4, 1, 8}};
    // An extra entry whose tag is already present replaces it in place; a new tag is appended at
    // the end, so the entries are not sorted again.
    for (auto& x : extra) {
        bool done = false;
        for (auto& y : e)
            if (y[0] == x[0]) y = x, done = true;
        if (!done) e.push_back(x);
    }
    Bytes f = tiff(e);
    // Even with ten entries the directory ends at 8 + 2 + 120 + 4 = 134, so zero padding brings
    // the pixel bytes to offset 200, where tag 273 points.
    f.resize(200, 0);
    zt::append(f, hex("0102030405060708"));
    return f;
}

// Byte 0 is the 0x0A PCX marker, 1 the version and 2 the run-length flag; 4 to 11 hold xmin, ymin,
// xmax and ymax with ymin left at 0, 65 the plane count and 66 the bytes per line, and data
// follows the 128-byte header.
Bytes pcx(int bits, int planes, int xmin, int xmax, int ymax, int bpl, const Bytes& data = hex("C0 00")) {
    Bytes f(128, 0);
    f[0] = 0x0A, f[1] = 5, f[2] = 1, f[3] = uint8_t(bits);
    put_le16(f.data() + 4, uint16_t(xmin));
    put_le16(f.data() + 8, uint16_t(xmax));
    put_le16(f.data() + 10, uint16_t(ymax));
    f[65] = uint8_t(planes);
    put_le16(f.data() + 66, uint16_t(bpl));
    return with(f, data);
}

// The header puts the pixel-data offset at 10, the info header size at 14, width and height at 18
// and 22, one plane at 26, the bits at 28, the compression at 30 and the colours used at 46; the
// file and image sizes stay 0.
Bytes bmp(uint32_t hsize, int32_t w, int32_t h, int bits, uint32_t comp, const Bytes& rest, uint32_t clr_used = 0,
          uint32_t off = 0) {
    Bytes f(54, 0);
    f[0] = 'B', f[1] = 'M';
    put_le32(f.data() + 14, hsize);
    put_le32(f.data() + 18, uint32_t(w));
    put_le32(f.data() + 22, uint32_t(h));
    put_le16(f.data() + 26, 1);
    put_le16(f.data() + 28, uint16_t(bits));
    put_le32(f.data() + 30, comp);
    put_le32(f.data() + 46, clr_used);
    put_le32(f.data() + 10, off);
    return with(f, rest);
}

struct Hostile {
    const char* name;
    Loader load;
    Bytes bytes;
    // The status expected from the loader; 1 means a successful read.
    int want;  // the status; 1 when the file reads safely
};

std::vector<Hostile> cases() {
    // Sixteen BMP palette entries, each stored as blue 10h, green 20h, red 30h and a zero byte.
    Bytes pal16;
    for (int i = 0; i < 16; ++i) zt::append(pal16, hex("10203000"));
    // In tga_map_huge a first index and length of 65535 with 32-bit entries make a map of 65535 *
    // 4 = 262140 bytes, and the one extra zero is the single pixel.
    return {
        // ID length: skipped whole, or the file is short.
        {"tga_id_255", tga_load, with(with(tga(255, 0, 3, 0, 0, 0, 2, 1, 8), zeros(255)), hex("0102")), 1},
        {"tga_id_short", tga_load, with(tga(255, 0, 3, 0, 0, 0, 2, 1, 8), zeros(10)), ERR_READ},
        // Map first index, length and entry size: 65535 entries of 4 bytes, slots below 256 only.
        {"tga_map_huge", tga_load, with(tga(0, 1, 1, 65535, 65535, 32, 1, 1, 8), zeros(262140 + 1)), 1},
        {"tga_map_short", tga_load, with(tga(0, 1, 1, 200, 65535, 32, 1, 1, 8), zeros(1000)), ERR_READ},
        {"tga_map_entry_64", tga_load, with(tga(0, 1, 1, 0, 2, 64, 1, 1, 8), zeros(17)), ERR_BAD_FORMAT},
        // Depths and sizes.
        {"tga_depth_64", tga_load, with(tga(0, 0, 2, 0, 0, 0, 1, 1, 64), zeros(8)), ERR_BAD_FORMAT},
        {"tga_depth_12", tga_load, with(tga(0, 0, 2, 0, 0, 0, 1, 1, 12), zeros(8)), ERR_BAD_FORMAT},
        {"tga_mapped_no_map", tga_load, with(tga(0, 0, 1, 0, 0, 0, 1, 1, 8), zeros(8)), ERR_BAD_FORMAT},
        {"tga_width_40000", tga_load, with(tga(0, 0, 3, 0, 0, 0, 40000, 1, 8), zeros(40000)), ERR_BAD_FORMAT},
        {"tga_height_0", tga_load, tga(0, 0, 3, 0, 0, 0, 5, 0, 8), ERR_BAD_FORMAT},
        {"tga_type_4", tga_load, with(tga(0, 0, 4, 0, 0, 0, 1, 1, 8), zeros(2)), ERR_BAD_FORMAT},
        {"tga_rle_runs_past_rows", tga_load, with(tga(0, 0, 11, 0, 0, 0, 3, 2, 8), hex("FF 05")), 1},
        // The origin at the end of the u16 range: the stored position is clamped.
        {"tga_origin_65535", tga_load_vga, with(tga(0, 0, 3, 0, 0, 0, 2, 2, 8, 0, 65535, 65535), zeros(4)), 1},
        // TIFF: directory, sizes, tables, map, planes, photometric, compression.
        {"tif_ifd_past_end", tif_load, hex("49492A00 FFFFFF00"), ERR_READ},
        {"tif_entries_65535", tif_load, hex("49492A00 08000000 FFFF 0001030001000000"), ERR_READ},
        {"tif_width_65537", tif_load, grey_tiff({{{256, 4, 1, 65537}}}), ERR_BAD_FORMAT},
        {"tif_height_0", tif_load, grey_tiff({{{257, 3, 1, 0}}}), ERR_BAD_FORMAT},
        {"tif_16_per_sample", tif_load, grey_tiff({{{258, 3, 1, 16}}}), ERR_READ},
        {"tif_strip_past_end", tif_load, grey_tiff({{{273, 4, 1, 100000}}}), ERR_READ},
        {"tif_count_short", tif_load, grey_tiff({{{279, 4, 1, 5}}}), ERR_READ},
        {"tif_no_strips", tif_load, tiff({{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}}), ERR_READ},
        {"tif_colormap_65535", tif_load, grey_tiff({{{262, 3, 1, 3}}, {{320, 3, 65535, 200}}}), ERR_READ},
        {"tif_colormap_past_end", tif_load, grey_tiff({{{262, 3, 1, 3}}, {{320, 3, 768, 0x7FFFFF00}}}), ERR_READ},
        {"tif_planar_2", tif_load, grey_tiff({{{262, 3, 1, 2}}, {{277, 3, 1, 3}}, {{284, 3, 1, 2}}}), ERR_BAD_FORMAT},
        {"tif_photometric_6", tif_load, grey_tiff({{{262, 3, 1, 6}}}), ERR_BAD_FORMAT},
        {"tif_lzw", tif_load, grey_tiff({{{259, 3, 1, 5}}}), ERR_TIF_COMPRESSION},
        {"tif_jpeg", tif_load, grey_tiff({{{259, 3, 1, 7}}}), ERR_TIF_COMPRESSION},
        // PackBits: a no-op byte at the end of the file, a run past the row, a literal past the end.
        {"tif_packbits_80_at_end", tif_load, grey_tiff({{{259, 3, 1, 32773}}, {{279, 4, 1, 1}}, {{273, 4, 1, 207}}}),
         ERR_READ},
        {"tif_packbits_run_past_row", tif_load,
         [] {
             // A strip of 4 bytes at offset 200 holding 81 07 81 09: 81h is -127 as a PackBits
             // header, asking for 1 + 127 = 128 copies of 07, far past the 4-byte row.
             Bytes f = grey_tiff({{{259, 3, 1, 32773}}, {{279, 4, 1, 4}}});
             // Cutting back to 200 drops the 8 pixel bytes grey_tiff wrote, so the run bytes stand
             // at the strip offset.
             f.resize(200);
             zt::append(f, hex("81 07 81 09"));
             return f;
         }(),
         1},
        // GIF: sizes, code sizes, codes that make no sense, an extension.
        {"gif_width_0", gif_load, hex("474946383761 0000 0000 00 00 00 2C 00000000 0000 0100 00 02 02 44 01 00 3B"),
         ERR_BAD_FORMAT},
        {"gif_code_size_12", gif_load,
         hex("474946383761 0100 0100 00 00 00 2C 00000000 0100 0100 00 0C 02 44 01 00 3B"), ERR_BAD_FORMAT},
        {"gif_code_size_0", gif_load, hex("474946383761 0100 0100 00 00 00 2C 00000000 0100 0100 00 00 02 44 01 00 3B"),
         ERR_BAD_FORMAT},
        {"gif_garbage_codes", gif_load,
         hex("474946383761 0500 0500 00 00 00 2C 00000000 2000 2000 00 02 08 FF FF FF FF FF FF FF FF 00 3B"), ERR_READ},
        {"gif_table_short", gif_load, hex("474946383761 0500 0500 87 00 00 102030"), ERR_READ},
        // PCX: negative sizes, layouts, bytes per line, colour counts of 16 bits and more.
        {"pcx_xmax_below_xmin", pcx_load, pcx(8, 1, 10, 5, 0, 8), ERR_BAD_FORMAT},
        {"pcx_bits_3", pcx_load, pcx(3, 1, 0, 7, 0, 4), ERR_BAD_FORMAT},
        {"pcx_planes_5", pcx_load, pcx(1, 5, 0, 7, 0, 2), ERR_BAD_FORMAT},
        {"pcx_planes_2_of_8", pcx_load, pcx(8, 2, 0, 7, 0, 8), ERR_BAD_FORMAT},
        {"pcx_bpl_short", pcx_load, pcx(8, 1, 0, 99, 0, 50), ERR_BAD_FORMAT},
        {"pcx_bpl_0", pcx_load, pcx(1, 4, 0, 7, 0, 0), ERR_BAD_FORMAT},
        {"pcx_bpl_huge", pcx_load, pcx(1, 4, 0, 7, 0, 65535), ERR_READ},
        {"pcx_width_65536", pcx_load, pcx(1, 1, 0, 65535, 0, 8192), ERR_BAD_FORMAT},
        // BMP: header sizes, sizes, depths, compressions, masks, run-length escapes.
        {"bmp_header_5", bmp_load, bmp(5, 1, 1, 24, 0, zeros(4)), ERR_BAD_FORMAT},
        {"bmp_header_huge", bmp_load, bmp(0x7FFFFFF0, 1, 1, 8, 0, zeros(4)), ERR_BAD_FORMAT},
        {"bmp_width_negative", bmp_load, bmp(40, -5, 1, 24, 0, zeros(16)), ERR_BAD_FORMAT},
        {"bmp_height_min", bmp_load, bmp(40, 1, INT32_MIN, 24, 0, zeros(16)), ERR_BAD_FORMAT},
        {"bmp_width_40000", bmp_load, bmp(40, 40000, 1, 24, 0, zeros(16)), ERR_BAD_FORMAT},
        {"bmp_bits_7", bmp_load, bmp(40, 1, 1, 7, 0, zeros(16)), ERR_BAD_FORMAT},
        {"bmp_compression_high", bmp_load, bmp(40, 1, 1, 8, 0x80000001u, zeros(1024 + 4)), ERR_BAD_FORMAT},
        {"bmp_rle8_on_24", bmp_load, bmp(40, 1, 1, 24, 1, zeros(16)), ERR_BAD_FORMAT},
        {"bmp_masks_565", bmp_load, bmp(40, 1, 1, 16, 3, hex("00F80000 E0070000 1F000000 0000")), ERR_BAD_FORMAT},
        {"bmp_clr_used_huge", bmp_load, bmp(40, 2, 1, 4, 0, with(pal16, zeros(4)), 0xFFFFFFFF), 1},
        {"bmp_offbits_past_end", bmp_load, bmp(40, 2, 1, 4, 0, with(pal16, zeros(4)), 0, 0xFFFFFF00), 1},
        {"bmp_rle8_escapes_past_edges", bmp_load,
         bmp(40, 3, 2, 8, 1, with(zeros(1024), hex("FF 01  00 02 FF FF  00 05 0102030405 00  00 00  00 01"))), 1},
        {"bmp_rle8_cut", bmp_load, bmp(40, 3, 2, 8, 1, with(zeros(1024), hex("03 01 00 00 02"))), ERR_READ},
    };
}

using ReaderHostile = zt::MachineTest;

TEST_F(ReaderHostile, EveryTrustedValue) {
    zt::TempDir d;
    for (auto& c : cases()) {
        zt::write_file(d / "f", c.bytes);
        zt::Held held;
        display_reset();
        VBuf v{};
        // Both targets are asked for, so every case also runs the display path; display_reset
        // before each read keeps one case's display state from reaching the next.
        int16_t r = c.load(d / "f", &v, READ_TO_VBUF | READ_TO_VGA, VBUF_ALLOC_ANY, 0, 0);
        EXPECT_EQ(r, c.want) << c.name;
        // Only a read that succeeds holds a buffer to free, and its screen position must not be
        // negative even for the origin at 65535; a failing read must already have let go of
        // everything, which expect_nothing_held checks.
        if (r == 1) {
            EXPECT_GE(v.screen_x, 0) << c.name;
            EXPECT_GE(v.screen_y, 0) << c.name;
            vbuf_free(&v);
        }
        zt::expect_nothing_held(held, c.name);
    }
}

}  // namespace
