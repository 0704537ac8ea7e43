// The own format's header, its byte scramble, the row halving and doubling, the quality
// mapping and the compressor's write callback.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/util.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/enc_write.hpp"
#include "lib/codec/quality.hpp"
#include "lib/codec/row_doubling.hpp"
#include "lib/codec/zolt_format.hpp"
#include "platform/dos/files.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

// Exhaustive over all 256 byte values, so the two properties it checks hold for every byte:
// scrambling twice restores the input, and scrambling once changes it; a count of 0 must leave the
// buffer alone.
TEST(ZoltFormat, ScrambleIsAFixedInvolutionWithoutFixedPoints) {
    // Golden: stored files depend on these values.
    uint8_t golden[4] = {0x00, 0xFF, 0x5C, 0xA3};
    zolt_scramble(golden, 4);
    EXPECT_EQ(golden[0], 0x5C);
    EXPECT_EQ(golden[1], 0xA3);
    EXPECT_EQ(golden[2], 0x00);
    EXPECT_EQ(golden[3], 0xFF);
    for (int v = 0; v < 256; ++v) {
        uint8_t b = static_cast<uint8_t>(v);
        zolt_scramble(&b, 1);
        EXPECT_NE(b, v) << "no byte is left as it is";
        zolt_scramble(&b, 1);
        EXPECT_EQ(b, v);
    }
    uint8_t none = 7;
    zolt_scramble(&none, 0);
    EXPECT_EQ(none, 7);
}

// The 20 bytes follow the 18-byte TGA header layout, with multi-byte fields little-endian, plus
// two trailing bytes of quality: 640 = 0x0280 is stored as 0x80 0x02 at offsets 12-13, 480 =
// 0x01E0 as 0xE0 0x01 at 14-15, 24 bits as 0x18 at 16, and quality 51 = 0x33 at 18-19.
TEST(ZoltFormat, HeaderBytesOfTheWorkedExample) {
    // 640 x 480 bottom-up 24-bit TGA with a palette at quality factor 51
    ZoltHeader h;
    h.id_length = 0;
    h.map_type = 1;
    h.image_type = 1;
    h.width = 640;
    h.height = 480;
    h.bits = 24;
    h.descriptor = 0;
    h.quality = 51;
    uint8_t b[20];
    zolt_header_encode(h, b);
    const uint8_t want[20] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x18, 0x00, 0x33, 0x00};
    EXPECT_EQ(0, std::memcmp(b, want, 20));
    ZoltHeader back;
    zolt_header_decode(b, &back);
    EXPECT_EQ(back.map_type, 1);
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 480);
    EXPECT_EQ(back.quality, 51);
    // with a half-height preset
    h.image_type = 0x81;
    h.height = 240;
    zolt_header_encode(h, b);
    EXPECT_EQ(b[2], 0x81);
    EXPECT_EQ(b[14], 0xF0);
    EXPECT_EQ(b[15], 0x00);
}

// Only the 0x20 bit decides the row order: 0x30 and 0x28 still read top-down, while 0x10 and 0x08
// alone read bottom-up.
TEST(ZoltFormat, RowOrderFromTheDescriptor) {
    ZoltHeader h;
    struct {
        uint8_t d;
        int16_t top;
    } cases[] = {{0x20, 1}, {0x30, 1}, {0x08, 0}, {0x10, 0}, {0x00, 0}, {0x28, 1}};
    for (auto c : cases) {
        h.descriptor = c.d;
        EXPECT_EQ(zolt_rows_top_down(h), c.top) << int(c.d);
    }
}

TEST(ZoltFormat, HeaderFileRoundTripAndShortFiles) {
    zt::fresh_machine();
    zt::TempDir dir;
    std::string path = dir / "a.zlt";
    ZoltHeader h;
    h.map_type = 1;
    h.image_type = 0x81;
    h.width = 33;
    h.height = 17;
    h.quality = 200;
    h.descriptor = 0x20;
    uint8_t pal[768];
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i * 7);
    int16_t fh = file_open(path, DOS_WRONLY | DOS_CREAT | DOS_TRUNC | DOS_BINARY, DOS_S_IWRITE);
    ASSERT_GT(fh, 0);
    ASSERT_EQ(zolt_header_write(fh, h, pal), 0);
    (void)dos_close(fh);  // done with the file: its close is not what is checked
    auto bytes = zt::read_file(path);
    // The layout on disk is a 4-byte "ZOLT" magic, the 20-byte header, then 768 palette bytes;
    // palette byte 5 therefore sits at offset 29.
    ASSERT_EQ(bytes.size(), 24u + 768u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "ZOLT", 4));
    EXPECT_EQ(bytes[24 + 5], pal[5]);

    fh = file_open(path, DOS_RDONLY | DOS_BINARY, DOS_S_IREAD);
    uint8_t magic[4];
    // zolt_header_read expects the magic to have been consumed already, so each read first takes
    // those 4 bytes off the handle.
    ASSERT_EQ(file_read(fh, magic, 4), 4);
    ZoltHeader r;
    uint8_t pal2[768] = {};
    int16_t has = 0;
    ASSERT_EQ(zolt_header_read(fh, &r, pal2, &has), 0);
    (void)dos_close(fh);  // done with the file: its close is not what is checked
    EXPECT_EQ(has, 1);
    EXPECT_EQ(r.width, 33);
    EXPECT_EQ(r.height, 17);
    EXPECT_EQ(r.quality, 200);
    EXPECT_EQ(r.image_type, 0x81);
    EXPECT_EQ(0, std::memcmp(pal, pal2, 768));

    // a header cut short, or a palette cut short, is a read failure
    for (size_t keep : {size_t(10), size_t(23), size_t(24 + 700)}) {
        zt::write_file(path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + keep));
        fh = file_open(path, DOS_RDONLY | DOS_BINARY, DOS_S_IREAD);
        file_read(fh, magic, 4);
        EXPECT_EQ(zolt_header_read(fh, &r, pal2, &has), ERR_READ) << keep;
        (void)dos_close(fh);  // done with the file: its close is not what is checked
    }
    // map type 2 reads no palette
    bytes[5] = 2;
    zt::write_file(path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 24));
    fh = file_open(path, DOS_RDONLY | DOS_BINARY, DOS_S_IREAD);
    file_read(fh, magic, 4);
    EXPECT_EQ(zolt_header_read(fh, &r, pal2, &has), 0);
    EXPECT_EQ(has, 0);
    (void)dos_close(fh);  // done with the file: its close is not what is checked
}

// Quality must lie in 1 to 255, as 0 and 256 are both rejected. The expected table values are the
// standard JPEG tables at scale 100 in zig-zag order: luminance entry 2 is row 1, column 0, which
// is 12, and chroma entry 0 is 17. Each component gets its own table slot.
TEST(ZoltFormat, CodecSetupFromTheHeader) {
    ZoltHeader h;
    h.width = 100;
    h.height = 50;
    h.quality = 50;
    h.image_type = ZH_FULL_CHROMA;
    CodecParams p;
    jpeg_params_init(&p);
    uint8_t q[3][64];
    ASSERT_EQ(zolt_codec_setup(h, &p, q), 0);
    EXPECT_EQ(p.mode, CODEC_ZOLT);
    EXPECT_EQ(p.color_config, CC_YCBCR);
    EXPECT_EQ(p.width, 100);
    EXPECT_EQ(p.height, 50);
    EXPECT_EQ(p.h_samp[0], 1);
    EXPECT_EQ(p.quant_tables[0], q[0]);
    EXPECT_EQ(q[0][2], 12);  // luminance at quality 50, zig-zag order
    EXPECT_EQ(q[1][0], 17);
    EXPECT_EQ(q[2][0], 17);
    EXPECT_EQ(p.dc_tables[0], STD_LUMA_DC);
    EXPECT_EQ(p.ac_tables[2], STD_CHROMA_AC);
    h.quality = 0;
    h.image_type = 0;
    jpeg_params_init(&p);
    EXPECT_EQ(zolt_codec_setup(h, &p, q), ERR_QFACTOR);
    // The sampling is already set from image_type before the quality check fails, so a failed
    // setup still leaves p partly filled.
    EXPECT_EQ(p.h_samp[0], 2);
    h.quality = 256;
    EXPECT_EQ(zolt_codec_setup(h, &p, q), ERR_QFACTOR);
}

TEST(RowDoubling, Interp2) {
    uint8_t src[3] = {10, 20, 31};
    uint8_t dst[6] = {};
    // Each source pixel is followed by the truncated mean of it and the next one, and the last
    // pixel is repeated: (20+31)/2 = 25. With 1 pixel both outputs are the pixel itself, and with
    // 0 nothing is written.
    rows_interp2(dst, src, 3, 1, 3);
    const uint8_t want[6] = {10, 15, 20, 25, 31, 31};
    EXPECT_EQ(0, std::memcmp(dst, want, 6));
    uint8_t one[2] = {};
    rows_interp2(one, src, 1, 1, 3);
    EXPECT_EQ(one[0], 10);
    EXPECT_EQ(one[1], 10);
    uint8_t untouched[2] = {9, 9};
    rows_interp2(untouched, src, 0, 1, 3);
    EXPECT_EQ(untouched[0], 9);
    // 5-5-5 pixels average per channel
    uint8_t s16[4], d16[8];
    put_le16(s16, 0x7FFF);
    put_le16(s16 + 2, 0x0000);
    rows_interp2(d16, s16, 2, 2, 2);
    // Each 5-bit channel is averaged on its own: 31 and 0 give 15, so the result is 15<<10 | 15<<5
    // | 15 = 0x3DEF, and the repeated last pixel is 0.
    EXPECT_EQ(get_le16(d16 + 2), 0x3DEF);
    EXPECT_EQ(get_le16(d16 + 6), 0x0000);
}

TEST(RowDoubling, Average) {
    uint8_t a[4], b[4], d[4];
    put_le16(a, 0x7FFF);
    put_le16(b, 0x0000);
    put_le16(a + 2, 0x7C00);  // red 31
    put_le16(b + 2, 0x03E1);  // green 31, blue 1
    rows_average(d, a, b, 4, 2);
    EXPECT_EQ(get_le16(d), 0x3DEF);
    // Red (31+0)/2 = 15, green (0+31)/2 = 15, and blue (0+1)/2 = 0, each truncated.
    EXPECT_EQ(get_le16(d + 2), (15 << 10) | (15 << 5) | 0);
    uint8_t x[3] = {255, 0, 7}, y[3] = {254, 1, 8};
    rows_average(x, x, y, 3, 3);  // dst may be a source
    // 255+254 = 509 halves to 254, so the sum is taken wider than a byte; an 8-bit wrap would give
    // 126.
    EXPECT_EQ(x[0], 254);
    EXPECT_EQ(x[1], 0);
    EXPECT_EQ(x[2], 7);
}

TEST(RowDoubling, HalveAndCopy) {
    uint8_t buf[5] = {0, 1, 2, 3, 4};
    // Five rows halve to two, rows 0 and 2, truncating; the third byte is left as it was.
    rows_halve(buf, 1, 5);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 2);
    EXPECT_EQ(buf[2], 2) << "only rows 0 and 2 are kept";
    uint8_t src[8] = {0, 1, 2, 3, 4, 5, 6, 7}, dst[4] = {};
    rows_halve_copy(src, dst, 2, 4);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 1);
    EXPECT_EQ(dst[2], 4);
    EXPECT_EQ(dst[3], 5);
    uint8_t c[2] = {1, 2};
    // A length of 0 or a negative length copies nothing; only the call with 2 changes c.
    row_copy(c, src + 6, 0);
    row_copy(c, src + 6, -3);
    EXPECT_EQ(c[0], 1);
    row_copy(c, src + 6, 2);
    EXPECT_EQ(c[0], 6);
    band_hook();
}

// In the own format, the table shows numbers 101 to 255 map to n/2 with half height, 0 to 100 map
// to n+6, and -1 to -9 are fixed presets. half_height is set to 7 before each call, so every case
// proves the call writes it.
TEST(Quality, PresetsAndNumbers) {
    EncodeOptions& o = encode_options;
    o = EncodeOptions{};
    o.zolt_output = 1;
    struct {
        int16_t n, q, half;
    } own[] = {{101, 50, 1}, {100, 106, 0}, {0, 6, 0},    {255, 127, 1}, {-1, 5, 0},  {-2, 5, 0},  {-3, 15, 0},
               {-4, 30, 0},  {-5, 51, 0},   {-6, 110, 0}, {-7, 55, 1},   {-8, 93, 1}, {-9, 120, 1}};
    for (auto c : own) {
        o.half_height = 7;
        ASSERT_EQ(set_quality(c.n), 1) << c.n;
        EXPECT_EQ(o.quality_factor, c.q) << c.n;
        EXPECT_EQ(o.half_height, c.half) << c.n;
    }
    // Without the own format, the number passes through unchanged and half_height is cleared, even
    // though the last preset above set it. Negative presets are refused.
    o.zolt_output = 0;
    ASSERT_EQ(set_quality(50), 1);
    EXPECT_EQ(o.quality_factor, 50);
    ASSERT_EQ(set_quality(0), 1);
    EXPECT_EQ(o.quality_factor, 0);
    ASSERT_EQ(set_quality(200), 1);
    EXPECT_EQ(o.quality_factor, 200);
    EXPECT_EQ(o.half_height, 0);
    EXPECT_EQ(set_quality(-5), ERR_QUALITY);
    for (int zo : {0, 1}) {
        o.zolt_output = static_cast<int16_t>(zo);
        EXPECT_EQ(set_quality(-10), ERR_QUALITY);
        EXPECT_EQ(set_quality(256), ERR_QUALITY);
    }
}

using EncWrite = zt::MachineTest;

TEST_F(EncWrite, ScramblesWritesAndHandsBackTheBuffer) {
    zt::TempDir dir;
    std::string path = dir / "out.bin";
    dst_handle = file_open(path, DOS_RDWR | DOS_CREAT | DOS_TRUNC | DOS_BINARY, DOS_S_IREAD | DOS_S_IWRITE);
    ASSERT_GT(dst_handle, 0);
    std::vector<uint8_t> buf(1000);
    codec_buffer = buf.data();
    codec_buffer_size = 1000;
    encode_options = EncodeOptions{};
    encode_options.zolt_output = 1;

    uint8_t* out = codec_buffer;
    uint16_t count = 0;
    // With count 0 nothing is written, yet count comes back as 920 of the 1000-byte buffer and out
    // is reset to its start; the callback returns the fill size for the next round.
    EXPECT_EQ(enc_write_cb(&out, CODEC_NO_POSITION, &count, 0), 0) << "count 0 writes nothing";
    EXPECT_EQ(count, 920);
    EXPECT_EQ(out, codec_buffer);
    for (int i = 0; i < 10; ++i) buf[i] = static_cast<uint8_t>(i);
    count = 10;
    EXPECT_EQ(enc_write_cb(&out, CODEC_NO_POSITION, &count, 0), 0);
    encode_options.zolt_output = 0;
    buf[0] = 0xEE;
    count = 1;
    EXPECT_EQ(enc_write_cb(&out, 3, &count, 0), 0);  // positioned write, not scrambled
    (void)dos_close(dst_handle);                     // done with the file: its close is not what is checked
    auto bytes = zt::read_file(path);
    // The positioned write at offset 3 lands inside the 10 bytes already written, so the length
    // stays 10.
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes[0], 0 ^ ZOLT_SCRAMBLE_KEY);
    EXPECT_EQ(bytes[3], 0xEE);
    EXPECT_EQ(bytes[9], 9 ^ ZOLT_SCRAMBLE_KEY);

    // a full disk is a short write
    zt::fresh_machine({{"DISK_FULL", "4"}});
    dst_handle = file_open(path, DOS_WRONLY | DOS_CREAT | DOS_TRUNC | DOS_BINARY, DOS_S_IWRITE);
    ASSERT_GT(dst_handle, 0);
    count = 10;
    EXPECT_EQ(enc_write_cb(&out, CODEC_NO_POSITION, &count, 0), ERR_WRITE);
    EXPECT_EQ(count, 920);
    (void)dos_close(dst_handle);  // done with the file: its close is not what is checked
    dst_handle = 0;
    // buf is freed when the test ends, so the globals are cleared here to keep later tests from
    // using a pointer that dangles.
    codec_buffer = nullptr;
    codec_buffer_size = 0;
    zt::fresh_machine();
}
