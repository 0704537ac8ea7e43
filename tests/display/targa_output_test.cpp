// Pictures on the TARGA board: every source depth on every board depth, both row orders and
// both byte orders, resizing by the resize rule, and clipping at the board's edges. The
// board's frame is compared with the picture at board precision, and real-mode memory outside
// the board's window must stay as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/display/targa_output.hpp"
#include "lib/display/targa_setup.hpp"
#include "platform/bus/bus.hpp"
#include "platform/devices/targa_board.hpp"
#include "platform/screen/frame.hpp"
#include "support/resize_model.hpp"
#include "support/test_support.hpp"
#include "targa_test_support.hpp"

namespace {

using tt::BoardPixel;

// Owns the VBuf and frees it on destruction. `rows` keeps a copy of every row as written, so
// `expected` computes pixels without reading the buffer back.
struct Source {
    VBuf v;
    std::vector<std::vector<uint8_t>> rows;  // buffer rows as stored
    ~Source() { vbuf_free(&v); }
};

// A picture of w x h at `bits`, its palette and pixels from a seed; orientation and byte order
// as given.
void make_source(Source& s, int w, int h, int bits, uint8_t orientation, uint8_t byte_order, unsigned seed = 7) {
    ASSERT_EQ(vbuf_init(&s.v, static_cast<int16_t>(w), static_cast<int16_t>(h), static_cast<int16_t>(bits)), 0);
    ASSERT_EQ(vbuf_alloc(&s.v, VBUF_ALLOC_ANY), 1);
    s.v.orientation = orientation;
    s.v.byte_order = byte_order;
    // 768 bytes are 256 entries of R, G, B. The formula, truncated to a byte, gives each entry a
    // fixed value that differs from its neighbours.
    for (int i = 0; i < 768; ++i) s.v.palette[i] = static_cast<uint8_t>((i * 73 + 11) ^ (i >> 3));
    s.v.palette_size = 256;
    unsigned x = seed;
    for (int r = 0; r < h; ++r) {
        std::vector<uint8_t> row(size_t(s.v.row_bytes));
        for (auto& b : row) {
            // Linear congruential step that keeps bits 16–23 of the state. The same seed always
            // gives the same rows.
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        ASSERT_EQ(vbuf_write_row(&s.v, row.data(), static_cast<int16_t>(r), row.size()), s.v.row_bytes);
        s.rows.push_back(row);
    }
}

// Pixel (col, picture row counted from the bottom) as the board holds it.
BoardPixel expected(const Source& s, int col, int from_bottom, int board_depth) {
    const VBuf& v = s.v;
    // Orientation 2 and above is top-down, so stored row 0 is the top. Example: with height 23,
    // from_bottom 0 reads stored row 22.
    const bool top_down = v.orientation >= 2;
    const std::vector<uint8_t>& row = s.rows[size_t(top_down ? v.height - 1 - from_bottom : from_bottom)];
    // A 16-bit pixel is a little-endian word, low byte first, and `from_word` turns it into board
    // form.
    if (v.bits == 16) return tt::from_word(static_cast<uint16_t>(row[2 * col] | (row[2 * col + 1] << 8)), board_depth);
    uint8_t r, g, b;
    if (v.bits <= 8) {
        int index;
        if (v.bits == 8) {
            index = row[col];
        } else {
            // Packed indices put the leftmost pixel in the high bits. Example: 4 bits gives per 2;
            // col 3 gives shift 8 - 4*2 = 0, so it is the low nibble of byte 1. With 1 bit, col 0
            // gives shift 7.
            int per = 8 / v.bits, shift = 8 - v.bits * (col % per + 1);
            index = (row[col / per] >> shift) & ((1 << v.bits) - 1);
        }
        r = v.palette[3 * index];
        g = v.palette[3 * index + 1];
        b = v.palette[3 * index + 2];
    } else {
        // 24 and 32 bits take bits/8 bytes per pixel. Only the first three are read, so the fourth
        // byte of a 32-bit pixel has no effect.
        const uint8_t* p = &row[size_t(col) * (v.bits / 8)];
        // byte order 1: B, G, R; 0: R, G, B
        r = v.byte_order == 1 ? p[2] : p[0];
        g = p[1];
        b = v.byte_order == 1 ? p[0] : p[2];
    }
    return tt::from_rgb(r, g, b, board_depth);
}

// Orientation is 0 (bottom-up) or 2 (top-down). Byte order 1 stores B, G, R.
struct Case {
    int bits, board;
    uint8_t orientation, byte_order;
};

class TargaImage : public ::testing::TestWithParam<Case> {};

TEST_P(TargaImage, FrameHoldsThePictureAtBoardPrecision) {
    const Case& c = GetParam();
    tt::open_board(c.board);
    Source s;
    make_source(s, 37, 23, c.bits, c.orientation, c.byte_order);
    s.v.screen_x = 5;
    s.v.screen_y = 7;
    // The snapshot is taken after the source is built, so only the writes of `targa_show_image`
    // are judged.
    tt::MemorySnapshot outside;
    // A scaled size of 0, 0 shows the picture at its own 37 x 23 size, as the checks below
    // require.
    ASSERT_EQ(targa_show_image(&s.v, 0, 0), 1);
    outside.expect_unchanged();
    tt::BoardView board;
    for (int line = 0; line < 512; ++line)
        for (int x = 0; x < 512; ++x) {
            bool inside = line >= 7 && line < 7 + 23 && x >= 5 && x < 5 + 37;
            BoardPixel want = inside ? expected(s, x - 5, line - 7, c.board) : BoardPixel{};
            ASSERT_EQ(board.at(x, line), want) << "x " << x << " line " << line;
        }
}

std::vector<Case> all_cases() {
    std::vector<Case> v;
    // Six source depths, four boards, two orientations and two byte orders make 96 cases.
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (int board : {8, 16, 24, 32})
            for (uint8_t o : {uint8_t(0), uint8_t(2)})
                for (uint8_t bo : {uint8_t(0), uint8_t(1)}) v.push_back({bits, board, o, bo});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Depths, TargaImage, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // Gives each case a unique name such as bits4_board16_topdown_order1.
                             return "bits" + std::to_string(i.param.bits) + "_board" + std::to_string(i.param.board) +
                                    (i.param.orientation ? "_topdown" : "_bottomup") + "_order" +
                                    std::to_string(i.param.byte_order);
                         });

// Byte 0x12 packs index 1 in its high nibble for pixel 0 and index 2 for pixel 1. Palette entries
// 1 and 2 are (10,20,30) and (40,50,60).
TEST(TargaImageRows, FourBitRowGivesPaletteColoursOneThenTwo) {
    tt::open_board(24);
    VBuf v;
    ASSERT_EQ(vbuf_init(&v, 2, 1, 4), 0);
    const uint8_t pal[9] = {0, 0, 0, 10, 20, 30, 40, 50, 60};
    std::memcpy(v.palette, pal, 9);
    // The row buffer is sized by `targa_row_buffer_bytes`, not by `row_bytes`.
    std::vector<uint8_t> row(targa_row_buffer_bytes(&v, 2));
    row[0] = 0x12;
    ASSERT_EQ(targa_convert_row(&v, row.data(), 2, 0), 1);
    tt::BoardView board;
    EXPECT_EQ(board.at(0, 0), tt::from_rgb(10, 20, 30, 24));
    EXPECT_EQ(board.at(1, 0), tt::from_rgb(40, 50, 60, 24));
    // The board's frame shows it: line 0 is the bottom row of the 512 lines.
    Frame f = capture_targa();
    ASSERT_EQ(f.kind, FrameKind::Board32);
    ASSERT_EQ(f.height, 512);
    const uint8_t* px = &f.rgb[(size_t(511) * 512 + 1) * 3];
    EXPECT_EQ(px[0], 40);
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[2], 60);
}

TEST(TargaImageRows, SixteenBitPictureUnconvertedOn16WidenedOn24) {
    for (int board : {16, 24}) {
        tt::open_board(board);
        VBuf v;
        ASSERT_EQ(vbuf_init(&v, 3, 1, 16), 0);
        std::vector<uint8_t> row(targa_row_buffer_bytes(&v, 3));
        // 0x7FFF has every field 31, 0x001F is blue 31 only, and 0x4210 has every field 16.
        const uint16_t words[3] = {0x7FFF, 0x001F, 0x4210};
        for (int i = 0; i < 3; ++i) {
            row[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
            row[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        ASSERT_EQ(targa_convert_row(&v, row.data(), 3, 0), 1);
        tt::BoardView bv;
        TargaBoardState& b = *targa_board_state();
        if (board == 16) {
            EXPECT_EQ(std::memcmp(b.mem.data(), words, 6), 0);
        } else {
            // 5-bit fields widened: f x 8 + 7, 0 stays 0.
            const uint8_t want[12] = {255, 255, 255, 0, 255, 0, 0, 0, 135, 135, 135, 0};
            // Bytes are B, G, R, then a fourth byte of 0. 31 widens to 255 and 16 to 135.
            EXPECT_EQ(std::memcmp(b.mem.data(), want, 12), 0);
        }
    }
}

// Resizing: 300 rows to 480 give 479 resized rows and the last once more; a large picture
// squeezed to 512 x 480 follows the reference model.
TEST(TargaImageResize, FollowsTheResizeRule) {
    struct R {
        int w, h, tw, th, bits;
    };
    // Cases cover enlarging 300 rows to 480, shrinking to 512 x 480 at 24 and 32 bits, 4 bits
    // enlarged to 512 x 480, and 9 x 5 grown on both axes to 23 x 11.
    for (const R& r : {R{10, 300, 10, 480, 8}, R{700, 600, 512, 480, 24}, R{1000, 1200, 512, 480, 32},
                       R{50, 40, 512, 480, 4}, R{9, 5, 23, 11, 1}}) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " to " + std::to_string(r.tw) + "x" +
                     std::to_string(r.th));
        tt::open_board(32);
        Source s;
        make_source(s, r.w, r.h, r.bits, 0, 1);
        tt::MemorySnapshot outside;
        ASSERT_EQ(targa_show_image(&s.v, static_cast<int16_t>(r.tw), static_cast<int16_t>(r.th)), 1);
        outside.expect_unchanged();
        // `rows` maps each board line to a source row counted from the bottom. `cols` maps each
        // board column to a source column, negative past the scaled width.
        std::vector<int32_t> rows = rz::rows(r.h, r.th);
        std::vector<int32_t> cols = rz::columns(r.w, r.tw);
        if (r.h == 300) {
            EXPECT_EQ(rz::AxisModel(300, 480).out, 479);
            EXPECT_EQ(rows[479], rows[478]);
        }
        // Columns after the scaled width repeat the last source pixel used.
        int32_t last = -1;
        // Example: columns ending 8, -1, -1 become 8, 8, 8.
        for (int32_t c : cols) last = c >= 0 ? c : last;
        for (auto& c : cols)
            if (c < 0) c = last;
        tt::BoardView board;
        for (int line = 0; line < 512; ++line)
            for (int x = 0; x < 512; ++x) {
                BoardPixel want;
                // Lines and columns beyond the target size must stay zero.
                if (line < r.th && x < r.tw) want = expected(s, cols[size_t(x)], rows[size_t(line)], 32);
                ASSERT_EQ(board.at(x, line), want) << "x " << x << " line " << line;
            }
    }
}

TEST(TargaImageResize, ScaledSizeOfZeroIsRefused) {
    tt::open_board(16);
    Source s;
    make_source(s, 600, 4, 8, 0, 0);
    // A 1 x 4 target for 600 columns is refused with ERR_ROW_RANGE.
    EXPECT_EQ(targa_show_image(&s.v, 1, 4), ERR_ROW_RANGE);
}

// Clipping: columns past 511 and lines past 511 are never written.
TEST(TargaImageClip, WidePicturesAndPicturesAtTheEdges) {
    struct C {
        int w, h, x, y;
    };
    for (const C& c : {C{600, 10, 0, 0}, C{40, 30, 500, 470}, C{40, 30, 500, 495}, C{3000, 3, 0, 509}}) {
        SCOPED_TRACE(std::to_string(c.w) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        for (int board : {8, 16, 32}) {
            tt::open_board(board);
            Source s;
            make_source(s, c.w, c.h, 24, 0, 1);
            s.v.screen_x = static_cast<int16_t>(c.x);
            s.v.screen_y = static_cast<int16_t>(c.y);
            tt::MemorySnapshot outside;
            ASSERT_EQ(targa_show_image(&s.v, 0, 0), 1);
            outside.expect_unchanged();
            tt::BoardView bv;
            for (int line = 0; line < 512; ++line)
                for (int x = 0; x < 512; ++x) {
                    // No clamp is needed because x and line stop at 511, so the loop bounds do the
                    // clipping.
                    bool inside = line >= c.y && line < c.y + c.h && x >= c.x && x < c.x + c.w;
                    BoardPixel want = inside ? expected(s, x - c.x, line - c.y, board) : BoardPixel{};
                    ASSERT_EQ(bv.at(x, line), want) << "x " << x << " line " << line;
                }
        }
    }
}

}  // namespace
