// The codec run's services: the memory probe, the band's row buffers, the read callback
// and the reset.
#include <gtest/gtest.h>

#include "lib/buffer/util.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "platform/dos/memory.hpp"
#include "support/codec_test_support.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

using MemProbe = zt::MachineTest;

TEST_F(MemProbe, FixedByTheMachineNotTheHost) {
    uint32_t budget = 0;
    decode_options.targa_direct = 0;
    ASSERT_EQ(mem_probe_free(&budget), 0);
    EXPECT_EQ(budget, 511u * 1024 - 16384);  // 506,880 on the default machine
    EXPECT_EQ(dos_mem_used_bytes(), 0u);     // the probe's block is given back
    zt::fresh_machine({{"CONV_KB", "100"}});
    ASSERT_EQ(mem_probe_free(&budget), 0);
    EXPECT_EQ(budget, 100u * 1024 - 16384);
    zt::fresh_machine({{"CONV_KB", "19"}});
    EXPECT_EQ(mem_probe_free(&budget), ERR_NO_MEMORY);
    decode_options.targa_direct = 1;
    ASSERT_EQ(mem_probe_free(&budget), 0);
    EXPECT_EQ(budget, 4194304u);
    decode_options.targa_direct = 0;
}

TEST(RowsAlloc, BlocksRowsPerBlockAndSingleRows) {
    struct Case {
        uint16_t band_width, band_height;
        uint32_t budget;
        uint16_t want_r, want_blocks;
        int16_t want_single;
    } cases[] = {
        {640, 100, 400000, 34, 3, 0},  // 65280 / 1920 = 34: blocks of 34, 34 and 32
        {640, 100, 10000, 8, 13, 1},   // 10000 / 1920 = 5: one buffer a row, "blocks" of 8
        {640, 20, 400000, 20, 1, 0},   // no more rows than the band has
        {3000, 16, 400000, 8, 2, 1},   // rows too wide for 8 in a block
    };
    for (const auto& c : cases) {
        zt::fresh_machine();
        CodecParams p;
        p.band_width = c.band_width;
        p.band_height = c.band_height;
        uint8_t** table = nullptr;
        uint32_t budget = c.budget;
        uint16_t blocks = 0, r = 0;
        ASSERT_EQ(rows_alloc(&table, &p, &budget, 24, &blocks, &r), 0) << c.budget;
        EXPECT_EQ(r, c.want_r);
        EXPECT_EQ(blocks, c.want_blocks);
        EXPECT_EQ(decode_state.rows_single, c.want_single);
        for (int i = 0; i < c.band_height; ++i) {
            ASSERT_NE(table[i], nullptr);
            EXPECT_EQ(table[i][0], 0);  // buffers start zeroed
            if (!decode_state.rows_single && i % r) {
                EXPECT_EQ(table[i], table[i - 1] + 3 * c.band_width);
            }
        }
        rows_free(table, blocks, r);
        EXPECT_EQ(dos_mem_used_bytes(), 0u);
    }
}

TEST(RowsAlloc, FailuresAreReportedAndReleased) {
    CodecParams p;
    p.band_width = 640;
    p.band_height = 100;
    uint8_t** table = nullptr;
    uint16_t blocks = 0, r = 0;
    zt::fresh_machine({{"FAIL_ALLOC", "1"}});  // the row table itself
    uint32_t budget = 400000;
    EXPECT_EQ(rows_alloc(&table, &p, &budget, 24, &blocks, &r), ERR_NO_MEMORY);
    rows_free(table, blocks, r);
    zt::fresh_machine({{"FAIL_ALLOC", "3"}});  // the second block
    budget = 400000;
    EXPECT_EQ(rows_alloc(&table, &p, &budget, 24, &blocks, &r), ERR_ROW_BUFFERS);
    rows_free(table, blocks, r);
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
    // A row longer than a block can hold is refused, not wrapped.
    zt::fresh_machine();
    p.band_width = 16384;
    budget = 400000;
    EXPECT_EQ(rows_alloc(&table, &p, &budget, 32, &blocks, &r), ERR_NO_MEMORY);
    rows_free(table, blocks, r);
}

using DecReadCb = zt::MachineTest;

TEST_F(DecReadCb, ClampsSeeksAndNeverShrinks) {
    zt::TempDir d;
    ct::Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    zt::write_file(d / "f", data);
    src_handle = file_open(d / "f", DOS_RDONLY, 0);
    ASSERT_GE(src_handle, 5);
    std::vector<uint8_t> buf(65504);
    codec_buffer = buf.data();
    codec_buffer_size = 65504;
    decode_state.zolt_input = 0;
    decode_state.stream_start = 100;
    uint8_t* out = nullptr;
    uint16_t count = 65535, flag = 9;
    ASSERT_EQ(dec_read_cb(&out, 0, &count, &flag), 0);
    EXPECT_EQ(count, 65504);  // lowered to the buffer
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(out[0], data[100]);
    count = 1200;
    ASSERT_EQ(dec_read_cb(&out, 69000 - 100, &count, &flag), 0);
    EXPECT_EQ(count, 1000);  // a short read at the end of the file
    count = 500;
    ASSERT_EQ(dec_read_cb(&out, 0, &count, &flag), 0);
    EXPECT_EQ(count, 500);  // ... does not shorten later requests
    EXPECT_EQ(out[499], data[599]);
    count = 10;
    EXPECT_EQ(dec_read_cb(&out, 0x7FFFFFF0u, &count, &flag), ERR_READ);  // a seek that fails
    // The own format's bytes are unscrambled on the way in.
    decode_state.zolt_input = 1;
    count = 4;
    ASSERT_EQ(dec_read_cb(&out, 0, &count, &flag), 0);
    EXPECT_EQ(out[0], static_cast<uint8_t>(data[100] ^ ZOLT_SCRAMBLE_KEY));
    decode_state.zolt_input = 0;
    (void)dos_close(src_handle);  // done with the file: its close is not what is checked
    src_handle = 0;
    codec_buffer = nullptr;
    codec_buffer_size = 0;
}

using DecReset = zt::MachineTest;

TEST_F(DecReset, ClassifiesTheThreeCompressedKinds) {
    zt::TempDir d;
    ct::Bytes j = ct::cjpeg(ct::make_picture(16, 8, 3, 1), "-sample 2x1");
    zt::write_file(d / "a.jpg", j);
    zt::write_file(d / "a.cmp", ct::own_file(ct::scan_of(j), 16, 8, 50, 0));
    zt::write_file(d / "a.tga", ct::Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 8, 0, 24, 0});
    // What a previous decode leaves behind is cleared; the screen position is kept.
    decode_options.out_bytes_per_pixel = 2;
    decode_options.to_vbuf = decode_options.palette_image = decode_options.vbuf_filled = 1;
    decode_options.rows_top_down = decode_options.targa_direct = 1;
    decode_state.frame_components = 1;
    decode_state.half_height_input = decode_state.rows_single = decode_state.prev_row_kept = 1;
    decode_state.screen_sink_mode = 5;
    decode_x = 12;
    decode_y = 34;
    EXPECT_EQ(dec_reset(d / "a.jpg"), 1);
    EXPECT_EQ(decode_state.zolt_input, 0);
    EXPECT_EQ(decode_options.out_bytes_per_pixel, 3);
    EXPECT_EQ(decode_options.to_vbuf, 0);
    EXPECT_EQ(decode_options.palette_image + decode_options.vbuf_filled + decode_options.rows_top_down, 0);
    EXPECT_EQ(decode_options.targa_direct, 0);
    EXPECT_EQ(decode_state.frame_components, 3);
    EXPECT_EQ(decode_state.half_height_input + decode_state.rows_single + decode_state.prev_row_kept, 0);
    EXPECT_EQ(decode_state.screen_sink_mode, 0);
    EXPECT_EQ(decode_x, 12);
    EXPECT_EQ(decode_y, 34);
    decode_x = decode_y = 0;
    EXPECT_EQ(dec_reset(d / "a.cmp"), 1);
    EXPECT_EQ(decode_state.zolt_input, 1);
    EXPECT_EQ(dec_reset(d / "a.tga"), ERR_BAD_FORMAT);
    EXPECT_EQ(dec_reset(d / "missing"), ERR_BAD_FORMAT);
}

}  // namespace
