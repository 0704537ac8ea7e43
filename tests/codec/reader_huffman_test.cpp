// The input reader's modes and repositioning, the Huffman lookups and the bit reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/util.hpp"
#include "lib/codec/jpeg_bit_reader.hpp"
#include "lib/codec/jpeg_block_decode.hpp"
#include "lib/codec/jpeg_derived_cache.hpp"
#include "lib/codec/jpeg_huffman.hpp"
#include "lib/codec/jpeg_idct.hpp"
#include "lib/codec/jpeg_input.hpp"
#include "platform/dos/memory.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

// A scripted read callback: records every call, delivers up to `deliver` bytes of `data`.
struct Script {
    std::vector<uint8_t> data;
    std::vector<uint8_t> buffer;
    uint64_t pos = 0;
    uint16_t deliver = 65535;
    bool nothing = false;   // deliver no bytes
    uint16_t end_flag = 0;  // what the callback reports
    struct Call {
        uint32_t position;
        uint16_t asked;
    };
    std::vector<Call> calls;
};
Script script;

int16_t script_read(uint8_t** out, uint32_t position, uint16_t* count, uint16_t* end_flag) {
    script.calls.push_back({position, *count});
    *end_flag = script.end_flag;
    if (position != CODEC_NO_POSITION) script.pos = position;
    size_t n = script.nothing ? 0 : *count;
    if (n > script.deliver) n = script.deliver;
    if (n > script.data.size() - script.pos) n = script.data.size() - script.pos;
    script.buffer.assign(script.data.begin() + long(script.pos), script.data.begin() + long(script.pos + n));
    script.pos += n;
    *out = script.buffer.data();
    *count = uint16_t(n);
    return 0;
}

void start_script(size_t size, uint16_t deliver) {
    script = Script{};
    script.data.resize(size);
    for (size_t i = 0; i < size; ++i) script.data[i] = uint8_t(i * 7 + i / 256);
    script.deliver = deliver;
    script.buffer.reserve(65536);
    jpeg_reader_reset(script_read);
}

int16_t mode_copy(uint8_t* dest, uint32_t position, uint16_t n) {
    uint16_t count = n;
    return jpeg_read_input(dest, position, &count, READ_COPY, nullptr);
}

}  // namespace

TEST(InputReader, CopyServesFromTheBuffer) {
    start_script(10000, 4000);
    uint8_t b[4000];
    ASSERT_EQ(mode_copy(b, CODEC_NO_POSITION, 2), 0);
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].asked, 65535);
    EXPECT_EQ(script.calls[0].position, CODEC_NO_POSITION);
    ASSERT_EQ(mode_copy(b, CODEC_NO_POSITION, 3998), 0);
    EXPECT_EQ(script.calls.size(), 1u) << "the next 3998 bytes come from the buffer";
    EXPECT_EQ(b[3997], script.data[3999]);
    // a position already read: no call
    ASSERT_EQ(mode_copy(b, 100, 10), 0);
    EXPECT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(b[0], script.data[100]);
    EXPECT_EQ(jpeg_reader_position(), 110u);
}

TEST(InputReader, ReadsOnWithinTheWindowAndSeeksBeyondIt) {
    start_script(20000, 4000);
    uint8_t b[16];
    ASSERT_EQ(mode_copy(b, CODEC_NO_POSITION, 2), 0);
    // 300 bytes past the buffered data: no seek, the first 300 bytes are dropped
    ASSERT_EQ(mode_copy(b, 4300, 4), 0);
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[1].position, CODEC_NO_POSITION);
    EXPECT_EQ(script.calls[1].asked, 65535);  // 4 + the read-ahead, at most 65535
    EXPECT_EQ(0, std::memcmp(b, &script.data[4300], 4));
    // 600 bytes past: the callback is asked to seek
    ASSERT_EQ(mode_copy(b, 8600, 4), 0);
    ASSERT_EQ(script.calls.size(), 3u);
    EXPECT_EQ(script.calls[2].position, 8600u);
    EXPECT_EQ(0, std::memcmp(b, &script.data[8600], 4));
    // back before the buffer: a seek as well
    ASSERT_EQ(mode_copy(b, 10, 4), 0);
    EXPECT_EQ(script.calls.back().position, 10u);
    EXPECT_EQ(b[0], script.data[10]);
    // a copy longer than one delivery is served by several refills
    std::vector<uint8_t> big(9000);
    ASSERT_EQ(mode_copy(big.data(), CODEC_NO_POSITION, 9000), 0);
    EXPECT_EQ(0, std::memcmp(big.data(), &script.data[14], 9000));
    // skip forward
    uint16_t count = 0;
    ASSERT_EQ(jpeg_read_input(nullptr, 100, &count, READ_SKIP, nullptr), 0);
    ASSERT_EQ(mode_copy(b, CODEC_NO_POSITION, 1), 0);
    EXPECT_EQ(b[0], script.data[14 + 9000 + 100]);
}

TEST(InputReader, ChunksAndTheByteLimit) {
    start_script(100, 100);
    uint8_t b[1];
    ASSERT_EQ(mode_copy(b, CODEC_NO_POSITION, 0), 0);  // nothing read yet
    uint8_t* chunk = nullptr;
    uint16_t count = 0, end = 0;
    // fill the buffer with 100 unread bytes
    ASSERT_EQ(jpeg_read_input(&chunk, CODEC_NO_POSITION, &count, READ_CHUNK, &end), 0);
    EXPECT_EQ(count, 100);
    ASSERT_EQ(mode_copy(b, 0, 1), 0);  // back to the start of the buffer
    count = 10;
    ASSERT_EQ(jpeg_read_input(&chunk, CODEC_NO_POSITION, &count, READ_LIMIT, &end), 0);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(chunk[0], script.data[1]);
    ASSERT_EQ(jpeg_read_input(&chunk, CODEC_NO_POSITION, &count, READ_CHUNK, &end), 0);
    EXPECT_EQ(count, 0) << "the byte limit is used up";
    EXPECT_EQ(end, 1);
}

TEST(InputReader, NoDataFromTheCallback) {
    start_script(100, 100);
    script.nothing = true;
    uint8_t* chunk = nullptr;
    uint16_t count = 0, end = 0;
    ASSERT_EQ(jpeg_read_input(&chunk, CODEC_NO_POSITION, &count, READ_CHUNK, &end), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(end, 1);
    script.end_flag = 1;
    EXPECT_EQ(jpeg_read_input(&chunk, CODEC_NO_POSITION, &count, READ_CHUNK, &end), ERR_INPUT);
    uint8_t b[4];
    EXPECT_EQ(mode_copy(b, CODEC_NO_POSITION, 4), ERR_INPUT);
    EXPECT_EQ(mode_copy(b, 5000, 4), ERR_INPUT);
}

TEST(InputReader, BadModes) {
    start_script(100, 100);
    uint8_t* chunk = nullptr;
    uint16_t count = 4, end = 0;
    EXPECT_EQ(jpeg_read_input(&chunk, CODEC_NO_POSITION, &count, 1, &end), ERR_MODE);
    EXPECT_EQ(jpeg_read_input(&chunk, CODEC_NO_POSITION, &count, 5, &end), ERR_MODE);
    EXPECT_TRUE(script.calls.empty()) << "nothing read";
}

namespace {

std::vector<uint16_t> lookup(const uint8_t* table, uint16_t k) {
    uint16_t* t = nullptr;
    EXPECT_EQ(huff_decode_lookup(table, k, &t), 0);
    std::vector<uint16_t> out;
    if (!t) return out;
    // first level, then as many blocks as the first level names
    uint32_t first = 1u << k, blocks = 0;
    for (uint32_t i = 0; i < first; ++i)
        if (t[i] & 0x8000) blocks = std::max<uint32_t>(blocks, (t[i] & 0x7FFF) + 1u);
    out.assign(t, t + first + blocks * (1u << (16 - k)));
    far_free(t);
    return out;
}

uint16_t resolve(const std::vector<uint16_t>& t, uint16_t k, uint16_t bits16) {
    uint16_t e = t[bits16 >> (16 - k)];
    if (e & 0x8000) e = t[(1u << k) + (e & 0x7FFFu) * (1u << (16 - k)) + (bits16 & ((1u << (16 - k)) - 1))];
    return e;
}

// Every code of a table, found from any 16-bit window that begins with it.
void expect_all_codes_resolve(const uint8_t* table, uint16_t k) {
    zt::fresh_machine();
    auto t = lookup(table, k);
    uint32_t code = 0;
    int p = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < table[len - 1]; ++i, ++p, ++code) {
            for (uint32_t tail : {0u, 0xFFFFu, 0x5A5Au}) {
                uint16_t window = uint16_t((code << (16 - len)) | (tail & ((1u << (16 - len)) - 1)));
                EXPECT_EQ(resolve(t, k, window), (len << 8) | table[16 + p]) << len << " " << code;
            }
        }
        code <<= 1;
    }
}

}  // namespace

using Huffman = zt::MachineTest;

TEST_F(Huffman, StandardTablesResolve) {
    expect_all_codes_resolve(STD_LUMA_DC, HUFF_DC_BITS);
    expect_all_codes_resolve(STD_CHROMA_DC, HUFF_DC_BITS);
    expect_all_codes_resolve(STD_LUMA_AC, HUFF_AC_BITS);
    expect_all_codes_resolve(STD_CHROMA_AC, HUFF_AC_BITS);
    // the luminance AC table has codes of 16 bits: they resolve through the second level with
    // their full length
    auto t = lookup(STD_LUMA_AC, HUFF_AC_BITS);
    EXPECT_GT(t.size(), 1024u);
    EXPECT_EQ(resolve(t, HUFF_AC_BITS, 0xFFFE) >> 8, 16);
}

TEST_F(Huffman, ShortCodesNeedNoSecondLevelAndUnusedEntriesAreDefined) {
    // three codes 0, 10, 110; 111x.. begins no code
    uint8_t table[28] = {1, 1, 1};
    table[16] = 0;
    table[17] = 5;
    table[18] = 11;
    auto t = lookup(table, HUFF_DC_BITS);
    EXPECT_EQ(t.size(), 2048u) << "no second level";
    EXPECT_EQ(resolve(t, HUFF_DC_BITS, 0x0000), (1 << 8) | 0);
    EXPECT_EQ(resolve(t, HUFF_DC_BITS, 0x8000), (2 << 8) | 5);
    EXPECT_EQ(resolve(t, HUFF_DC_BITS, 0xC000), (3 << 8) | 11);
    EXPECT_EQ(resolve(t, HUFF_DC_BITS, 0xE000), HUFF_BAD_ENTRY);
    EXPECT_EQ(resolve(t, HUFF_DC_BITS, 0xFFFF), HUFF_BAD_ENTRY);
    // a long code's block holds the bad entry where no code begins
    uint8_t deep[178] = {};
    deep[0] = 1;   // code 0
    deep[15] = 1;  // code 1000000000000000
    deep[16] = 0x01;
    deep[17] = 0xF0;
    auto d = lookup(deep, HUFF_AC_BITS);
    EXPECT_EQ(resolve(d, HUFF_AC_BITS, 0x8000), (16 << 8) | 0xF0);
    EXPECT_EQ(resolve(d, HUFF_AC_BITS, 0x8001), HUFF_BAD_ENTRY);
    EXPECT_EQ(resolve(d, HUFF_AC_BITS, 0xC000), HUFF_BAD_ENTRY);
}

TEST_F(Huffman, EncodeDirectionTables) {
    void* r = nullptr;
    ASSERT_EQ(jpeg_dc_derived(DIR_ENCODE, STD_LUMA_DC, &r), 0);
    auto* t = static_cast<uint8_t*>(r);
    // luminance DC: symbol 0 is 00 (2 bits), symbol 11 is 111111110 (9 bits)
    EXPECT_EQ(t[0], 2);
    EXPECT_EQ(get_le16(t + 13), 0);
    EXPECT_EQ(t[11], 9);
    EXPECT_EQ(get_le16(t + 13 + 22), 0x1FE);
    far_free(r);
    ASSERT_EQ(jpeg_ac_derived(DIR_ENCODE, STD_LUMA_AC, &r), 0);
    t = static_cast<uint8_t*>(r);
    EXPECT_EQ(t[0x00], 4);  // end of block: 1010
    EXPECT_EQ(get_le16(t + 256 + 0), 0xA);
    EXPECT_EQ(t[0xF0], 11);  // run of 16: 11111111001
    EXPECT_EQ(get_le16(t + 256 + 2 * 0xF0), 0x7F9);
    far_free(r);
    r = nullptr;
    EXPECT_EQ(jpeg_dc_derived(7, STD_LUMA_DC, &r), 0);
    EXPECT_EQ(r, nullptr);
}

TEST_F(Huffman, CacheSharesEqualTablesAcrossComponentsAndImages) {
    jpeg_free_derived();
    uint8_t copy[178];
    std::memcpy(copy, STD_CHROMA_AC, 178);
    const uint8_t* tables[3] = {STD_LUMA_AC, STD_CHROMA_AC, copy};
    ASSERT_EQ(jpeg_build_derived(DIR_DECODE, TABLE_AC, tables, 3), 0);
    EXPECT_EQ(derived_caches[TABLE_AC].count, 2);
    EXPECT_EQ(jpeg_derived_table(TABLE_AC, 1, DIR_DECODE), jpeg_derived_table(TABLE_AC, 2, DIR_DECODE));
    const void* chroma = jpeg_derived_table(TABLE_AC, 1, DIR_DECODE);
    uint32_t used = dos_mem_used_bytes();
    // the next image with the same tables builds nothing new
    const uint8_t* again[3] = {copy, STD_LUMA_AC, STD_LUMA_AC};
    ASSERT_EQ(jpeg_build_derived(DIR_DECODE, TABLE_AC, again, 3), 0);
    EXPECT_EQ(dos_mem_used_bytes(), used);
    EXPECT_EQ(jpeg_derived_table(TABLE_AC, 0, DIR_DECODE), chroma);
    // a new table replaces one no longer used
    const uint8_t* other[1] = {STD_CHROMA_AC};
    ASSERT_EQ(jpeg_build_derived(DIR_DECODE, TABLE_AC, other, 1), 0);
    EXPECT_EQ(derived_caches[TABLE_AC].count, 1);
    EXPECT_LT(dos_mem_used_bytes(), used);
    jpeg_free_derived();
    EXPECT_EQ(derived_caches[TABLE_AC].count, 0);
}

TEST_F(Huffman, CacheFailsCleanlyWithoutMemory) {
    zt::fresh_machine({{"FAIL_ALLOC", "2"}});
    jpeg_free_derived();
    uint32_t before = dos_mem_used_bytes();
    const uint8_t* tables[3] = {STD_LUMA_DC, STD_CHROMA_DC, STD_CHROMA_DC};
    EXPECT_EQ(jpeg_build_derived(DIR_DECODE, TABLE_DC, tables, 3), ERR_NO_MEMORY);
    jpeg_free_derived();
    EXPECT_EQ(dos_mem_used_bytes(), before);
    zt::fresh_machine();
}

namespace {

// Starts the bit reader on bytes delivered `deliver` at a time.
void start_bits(const std::vector<uint8_t>& bytes, uint16_t deliver) {
    script = Script{};
    script.data = bytes;
    script.deliver = deliver;
    script.buffer.reserve(65536);
    jpeg_reader_reset(script_read);
    jpeg_bits = BitReader{};
    ASSERT_EQ(jpeg_fill_input(), 0);
    ASSERT_EQ(jpeg_bits_start(), 0);
}

uint32_t take(uint16_t n) {
    uint32_t v = jpeg_bits.window >> (32 - n);
    EXPECT_EQ(jpeg_skip_bits(n), 0);
    return v;
}

}  // namespace

TEST(BitReader, UnstuffsAcrossBuffersAndStopsAtMarkers) {
    for (uint16_t deliver : {1, 2, 3, 100}) {
        start_bits({0x12, 0xFF, 0x00, 0x34, 0xFF, 0x00, 0xFF, 0x00, 0x56, 0xFF, 0xD0, 0x9A, 0xBC}, deliver);
        EXPECT_EQ(take(8), 0x12u) << deliver;
        EXPECT_EQ(take(4), 0xFu);
        EXPECT_EQ(take(12), 0xF34u);
        EXPECT_EQ(take(16), 0xFFFFu);
        EXPECT_EQ(take(8), 0x56u);
        EXPECT_EQ(jpeg_bits.marker_seen, 1);
        EXPECT_EQ(take(16), 0u) << "zero bits at a marker";
        uint16_t code = 0;
        ASSERT_EQ(jpeg_read_marker_byte(&code), 0);
        EXPECT_EQ(code, 0xD0);
        ASSERT_EQ(jpeg_bits_start(), 0);
        EXPECT_EQ(take(16), 0x9ABCu);
        EXPECT_EQ(take(7), 0u) << "zero bits after the data";
    }
}

TEST(BitReader, FillBytesAndEmptyData) {
    // fill bytes before a restart marker, and a data start that is itself an FF 00 pair
    start_bits({0xFF, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xD3, 0xFF, 0x00, 0x01}, 2);
    EXPECT_EQ(take(12), 0xFF8u);
    take(4);
    EXPECT_EQ(jpeg_bits.marker_seen, 1);
    uint16_t code = 0;
    ASSERT_EQ(jpeg_read_marker_byte(&code), 0);
    EXPECT_EQ(code, 0xD3);
    ASSERT_EQ(jpeg_bits_start(), 0);
    EXPECT_EQ(take(16), 0xFF01u);
    // no data at all
    script = Script{};
    jpeg_reader_reset(script_read);
    jpeg_bits = BitReader{};
    EXPECT_EQ(jpeg_fill_input(), ERR_DATA_END);
    // one byte is enough to start
    start_bits({0xA5}, 10);
    EXPECT_EQ(take(8), 0xA5u);
    EXPECT_EQ(take(32), 0u);
}

namespace {

// Bits of a sequence of (table, symbol, extra bits, extra count) items, padded with ones.
struct Item {
    const uint8_t* table;
    uint8_t symbol;
    uint32_t extra;
    int extra_bits;
};
std::vector<uint8_t> encode(const std::vector<Item>& items) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int n = 0;
    auto put = [&](uint32_t v, int bits) {
        for (int b = bits - 1; b >= 0; --b) {
            acc = (acc << 1) | ((v >> b) & 1);
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                if (uint8_t(acc) == 0xFF) out.push_back(0);
                acc = 0;
                n = 0;
            }
        }
    };
    for (const Item& it : items) {
        uint16_t codes[256] = {};
        uint8_t lengths[256] = {};
        huff_encode_tables(it.table, codes, lengths, 256);
        put(codes[it.symbol], lengths[it.symbol]);
        put(it.extra, it.extra_bits);
    }
    while (n != 0) put(1, 1);
    return out;
}

}  // namespace

TEST(BitReader, BlockDecoding) {
    zt::fresh_machine();
    uint16_t *dc = nullptr, *ac = nullptr;
    ASSERT_EQ(huff_decode_lookup(STD_LUMA_DC, HUFF_DC_BITS, &dc), 0);
    ASSERT_EQ(huff_decode_lookup(STD_LUMA_AC, HUFF_AC_BITS, &ac), 0);
    // DC difference +5 (size 3, bits 101); AC +1 at 1; a run of 15 and -1 at 17 (bit 0); end
    auto bytes = encode({{STD_LUMA_DC, 3, 5, 3},
                         {STD_LUMA_AC, 0x01, 1, 1},
                         {STD_LUMA_AC, 0xF1, 0, 1},
                         {STD_LUMA_AC, 0x00, 0, 0},
                         {STD_LUMA_DC, 11, 0, 11},
                         {STD_LUMA_AC, 0x0A, 1023, 10},
                         {STD_LUMA_AC, 0x00, 0, 0}});
    start_bits(bytes, 3);
    int16_t coef[64];
    int16_t pred = 100;
    ASSERT_EQ(jpeg_decode_block(coef, &pred, dc, ac), 0);
    EXPECT_EQ(pred, 105);
    EXPECT_EQ(coef[0], 105);
    EXPECT_EQ(coef[1], 1);
    EXPECT_EQ(coef[17], -1);
    for (int k = 2; k < 64; ++k) {
        if (k != 17) {
            EXPECT_EQ(coef[k], 0) << k;
        }
    }
    // a DC difference of size 11 and an AC value of size 10: code and bits beyond 16 bits come
    // from the 32-bit window
    ASSERT_EQ(jpeg_decode_block(coef, &pred, dc, ac), 0);
    EXPECT_EQ(pred, 105 - 2047);
    EXPECT_EQ(coef[1], 1023);

    // runs that would place a coefficient past position 63 store nothing outside the block
    auto past = encode({{STD_LUMA_DC, 0, 0, 0},
                        {STD_LUMA_AC, 0xF0, 0, 0},
                        {STD_LUMA_AC, 0xF0, 0, 0},
                        {STD_LUMA_AC, 0xF0, 0, 0},
                        {STD_LUMA_AC, 0xF5, 31, 5}});
    start_bits(past, 100);
    int16_t guarded[64 + 8];
    for (int16_t& g : guarded) g = 0x5555;
    ASSERT_EQ(jpeg_decode_block(guarded, &pred, dc, ac), 0);
    EXPECT_EQ(guarded[63], 0);
    EXPECT_EQ(guarded[48], 0);
    for (int k = 64; k < 72; ++k) EXPECT_EQ(guarded[k], 0x5555);
    far_free(dc);
    far_free(ac);
}
