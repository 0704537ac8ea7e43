/*
 * Tests the whole-image transforms on buffers filled row by row. vbuf_flip reverses the row order,
 * vbuf_mirror reverses pixels within each row at every depth while keeping padding in place, the
 * brightness functions shift colour values with clamping, and vbuf_copy_rows copies rows between
 * buffers of different sizes. filled builds an initialised, allocated buffer from given rows, and
 * row_of reads back the first bytes of a row. The last block restarts the machine with no
 * conventional memory, so flip and mirror fail and must leave the rows as they were.
 */
#include <gtest/gtest.h>

#include <vector>

#include "buffer_support.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf_transform.hpp"
#include "support/machine_test.hpp"

using zt::fresh_machine;
using Bytes = std::vector<uint8_t>;

namespace {

// Writes only the rows given, and only as many bytes as each holds; any further rows keep the
// zeros the storage starts with.
VBuf filled(int16_t w, int16_t h, int16_t bits, const std::vector<Bytes>& rows, uint16_t mode = VBUF_ALLOC_ANY) {
    VBuf v{};
    EXPECT_EQ(vbuf_init(&v, w, h, bits), 0);
    EXPECT_EQ(vbuf_alloc(&v, mode), 1);
    for (int16_t r = 0; r < h && r < int16_t(rows.size()); ++r)
        EXPECT_EQ(vbuf_write_row(&v, rows[r].data(), r, uint32_t(rows[r].size())), int32_t(rows[r].size()));
    return v;
}

// Reads just the first n bytes of row r, so padding past them is not compared.
Bytes row_of(VBuf& v, int16_t r, uint32_t n) {
    Bytes b(n);
    EXPECT_EQ(vbuf_read_row(&v, b.data(), r, n), int32_t(n));
    return b;
}

}  // namespace

using Transforms = zt::MachineTest;

TEST_F(Transforms, Flip) {
    VBuf one = filled(2, 1, 8, {{1, 2}});
    EXPECT_EQ(vbuf_flip(&one), 1);
    EXPECT_EQ(row_of(one, 0, 2), (Bytes{1, 2}));
    // Three rows in non-conventional storage, so the flip is also checked outside conventional
    // memory.
    VBuf three = filled(2, 3, 8, {{1, 2}, {3, 4}, {5, 6}}, VBUF_ALLOC_NO_CONV);
    EXPECT_EQ(vbuf_flip(&three), 1);
    EXPECT_EQ(row_of(three, 0, 2), (Bytes{5, 6}));
    EXPECT_EQ(row_of(three, 1, 2), (Bytes{3, 4}));
    EXPECT_EQ(row_of(three, 2, 2), (Bytes{1, 2}));
    vbuf_free(&one);
    vbuf_free(&three);
}

// One row per case; bytes past the last pixel (the 0xEE padding, spare bits and nibbles) stay
// where they are.
TEST_F(Transforms, MirrorByDepth) {
    struct Case {
        int16_t w, bits;
        Bytes in, out;
    } cases[] = {
        {2, 32, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4}},
        {3, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE}, {7, 8, 9, 4, 5, 6, 1, 2, 3, 0xEE, 0xEE, 0xEE}},
        {3, 16, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE}, {5, 6, 3, 4, 1, 2, 0xEE, 0xEE}},
        {5, 8, {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}, {5, 4, 3, 2, 1, 0xEE, 0xEE, 0xEE}},
        {16, 1, {0x80, 0x00, 0, 0}, {0x00, 0x01, 0, 0}},
        {3, 1, {0xC5, 0, 0, 0}, {0x65, 0, 0, 0}},        // 110 then spare bits 00101: kept in place
        {3, 4, {0x12, 0x3F, 0, 0}, {0x32, 0x1F, 0, 0}},  // pixels 1,2,3 and a spare nibble
        {4, 2, {0x1B, 0, 0, 0}, {0xE4, 0, 0, 0}},        // pixels 0,1,2,3
    };
    // In the 16-pixel 1-bit case only pixel 0 is set (0x80 in byte 0); mirrored it becomes pixel
    // 15, the low bit of byte 1. The 2-bit case 0x1B holds pixels 0,1,2,3, which reverse to
    // 3,2,1,0, or 0xE4.
    for (const auto& c : cases) {
        VBuf v = filled(c.w, 1, c.bits, {c.in});
        EXPECT_EQ(vbuf_mirror(&v), 1);
        EXPECT_EQ(row_of(v, 0, uint32_t(c.in.size())), c.out) << c.bits << " bits";
        vbuf_free(&v);
    }
}

// Each channel moves by the step and is clamped to 0..255: 100 + 10 is 110, while 255 + 10 stays
// 255. In 16-bit pixels each 5-bit field is widened, shifted and narrowed again, so a small step
// can leave the field unchanged.
TEST_F(Transforms, Brightness) {
    struct Case {
        Bytes px;
        int16_t step, bits, order;
        Bytes want;
    } cases[] = {
        {{100, 100, 100}, 10, 24, 0, {110, 110, 110}},
        {{255, 255, 255}, 10, 24, 0, {255, 255, 255}},
        {{255, 0, 0}, 0, 24, 0, {255, 0, 0}},
        {{0, 0, 255}, 0, 24, 1, {0, 0, 255}},
        {{255, 0, 0, 77}, 0, 32, 0, {255, 0, 0, 77}},
        {{100, 100, 100}, -30000, 24, 0, {0, 0, 0}},  // far out of range: no overflow
        {{100, 100, 100}, 30000, 24, 1, {255, 255, 255}},
        {{0x00, 0x7C}, 0, 16, 1, {0x00, 0x7C}},   // pure red (order 1: bits 10-14) stays
        {{0x00, 0xFC}, 0, 16, 0, {0x00, 0xFC}},   // pure blue (order 0), bit 15 kept
        {{0x8C, 0x31}, 5, 16, 1, {0x8C, 0x31}},   // grey 96 + 5 = 101 stays in field 12
        {{0x8C, 0x31}, 10, 16, 1, {0xAD, 0x35}},  // grey 96 + 10 = 106: field 13
    };
    for (const auto& c : cases) {
        Bytes px = c.px;
        EXPECT_EQ(pixels_brightness(px.data(), c.step, 1, c.bits, c.order), 1);
        EXPECT_EQ(px, c.want) << c.bits << " bits, step " << c.step;
    }
    fresh_machine();
    // amounts from -3 to 3 are step 0: grey keeps its value.
    for (int16_t amount : {-3, 0, 3}) {
        VBuf v = filled(1, 1, 24, {{100, 100, 100, 0}});
        EXPECT_EQ(vbuf_brightness(&v, amount), 1);
        EXPECT_EQ(row_of(v, 0, 3), (Bytes{100, 100, 100}));
        vbuf_free(&v);
    }
    // Amount 40 raises grey 100 to 110; only the first pixel is read back.
    VBuf v = filled(2, 1, 24, {{100, 100, 100, 200, 0, 0}});
    v.byte_order = 1;
    EXPECT_EQ(vbuf_brightness(&v, 40), 1);
    EXPECT_EQ(row_of(v, 0, 3), (Bytes{110, 110, 110}));
    vbuf_free(&v);
    // A palette image changes its palette, read as R, G, B whatever the pixels' order.
    VBuf p = filled(2, 1, 8, {{0, 1}});
    p.byte_order = 1;
    p.palette[0] = 255;  // entry 0 pure red
    p.palette[3] = p.palette[4] = p.palette[5] = 100;
    EXPECT_EQ(vbuf_brightness(&p, 40), 1);
    EXPECT_EQ((Bytes{p.palette[0], p.palette[1], p.palette[2]}), (Bytes{255, 10, 10}));
    EXPECT_EQ((Bytes{p.palette[3], p.palette[4], p.palette[5]}), (Bytes{110, 110, 110}));
    EXPECT_EQ(row_of(p, 0, 2), (Bytes{0, 1}));
    vbuf_free(&p);
}

// Into a narrower buffer, each row keeps the first row-length bytes of the source: narrow is one
// 24-bit pixel, a 4-byte row. Its third row has no source row and stays zero.
TEST_F(Transforms, CopyRowsAndPosition) {
    VBuf wide =
        filled(3, 2, 24, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}});
    VBuf narrow{};
    ASSERT_EQ(vbuf_init(&narrow, 1, 3, 24), 0);
    ASSERT_EQ(vbuf_alloc(&narrow, VBUF_ALLOC_NO_CONV), 1);
    EXPECT_EQ(vbuf_copy_rows(&narrow, &wide), 1);
    EXPECT_EQ(row_of(narrow, 1, 4), (Bytes{13, 14, 15, 16}));
    EXPECT_EQ(row_of(narrow, 2, 4), (Bytes{0, 0, 0, 0}));
    // Into a wider buffer only the source's row length is written.
    VBuf big{};
    ASSERT_EQ(vbuf_init(&big, 8, 1, 24), 0);
    ASSERT_EQ(vbuf_alloc(&big, VBUF_ALLOC_ANY), 1);
    EXPECT_EQ(vbuf_copy_rows(&big, &narrow), 1);
    EXPECT_EQ(row_of(big, 0, 8), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
    vbuf_set_position(&big, 12, -3);
    EXPECT_EQ(big.screen_x, 12);
    EXPECT_EQ(big.screen_y, -3);
    vbuf_free(&wide);
    vbuf_free(&narrow);
    vbuf_free(&big);
    // No row buffer: nothing changes.
    fresh_machine({{"CONV_KB", "0"}});
    VBuf e = filled(2, 2, 8, {{1, 2}, {3, 4}}, VBUF_ALLOC_NO_CONV);
    EXPECT_EQ(vbuf_flip(&e), ERR_NO_MEMORY);
    EXPECT_EQ(vbuf_mirror(&e), ERR_NO_MEMORY);
    EXPECT_EQ(row_of(e, 0, 2), (Bytes{1, 2}));
    vbuf_free(&e);
}
