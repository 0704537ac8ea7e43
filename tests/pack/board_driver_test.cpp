// The coprocessor driver against the emulated board: registers, probe, table forms, set-up and
// slice transfer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "apps/pack/board_regs.hpp"
#include "apps/pack/board_setup.hpp"
#include "apps/pack/board_tables.hpp"
#include "apps/pack/board_transfer.hpp"
#include "apps/pack/enc_layout.hpp"
#include "apps/pack/enc_output.hpp"
#include "board_harness.hpp"
#include "lib/buffer/util.hpp"
#include "platform/bus/bus.hpp"
#include "platform/devices/jpeg_board.hpp"
#include "platform/dos/memory.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

// Sets the shared poll limit for as long as the object lives, so a stuck-board test fails after
// few polls. The destructor puts back BOARD_POLL_LIMIT_DEFAULT rather than the value it found, so
// these objects do not nest.
struct PollLimit {
    explicit PollLimit(uint32_t n) { board_poll_limit = n; }
    ~PollLimit() { board_poll_limit = BOARD_POLL_LIMIT_DEFAULT; }
};

// Keeps the writes to one port from the recorded trace, in trace order. Reads and every other port
// are dropped.
std::vector<BusAccess> writes_to(uint16_t port) {
    std::vector<BusAccess> r;
    for (const auto& a : bus_trace())
        if (a.write && a.port == port) r.push_back(a);
    return r;
}

// Counts a read or a write as a touch. It covers the eight ports base..base+7 and the one port at
// base+0x406. For base 0x340 that is 0x340..0x347 and 0x746, so port 0x348 has to be checked as a
// base of its own.
bool touched(uint16_t base) {
    for (const auto& a : bus_trace())
        if ((a.port >= base && a.port < base + 8) || a.port == base + 0x406) return true;
    return false;
}

// Canonical codes of a table (counts, values), by symbol value.
void canonical(const uint8_t* t, uint16_t code[256], uint8_t len[256]) {
    // Only the lengths are cleared: code[] stays unset for symbols the table lacks, so callers
    // compare codes only where the length is nonzero.
    std::memset(len, 0, 256);
    uint32_t c = 0;
    int k = 0;
    // t[0..15] hold the counts for lengths 1..16, and the symbol values follow from t[16]. k runs
    // through the values across all lengths.
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < t[l - 1]; ++i, ++k) {
            code[t[16 + k]] = static_cast<uint16_t>(c++);
            len[t[16 + k]] = static_cast<uint8_t>(l);
        }
        // Moving to the next length doubles the running code. For counts 1, 2: symbol A gets 0 at
        // length 1, c becomes 1 and then 2, and the next two symbols get 2 and 3 at length 2.
        c <<= 1;
    }
}

using BoardRegs = zt::MachineTest;

TEST_F(BoardRegs, ReadsAreMaskedToTheRegisterWidth) {
    // Gives the test a fresh emulated board, so no register state is left from an earlier test.
    jpeg_board = JpegBoard{};
    // Pins entries of the register table that the driver looks registers up by.
    ASSERT_EQ(BOARD_REGISTERS[18].index, 0x9024);
    ASSERT_EQ(BOARD_REGISTERS[57].index, 0xFC00);
    ASSERT_EQ(BOARD_REGISTERS[63].width, 5);
    uint32_t v = 0;
    // Register 0 is 14 bits wide: a value written to the board's memory comes back cut.
    board_write_reg(0, 0xFFFF, 0xABCD, 0);
    board_read_reg(0, &v, 0);
    EXPECT_EQ(v, 0x3FFFu);
    board_read_reg(18, &v, 0);
    EXPECT_EQ(v, 3u);
    // Register 14: bits 0-13; register 65 keeps 32 bits without an undefined shift.
    board_read_reg(14, &v, 0);
    EXPECT_LE(v, 0x3FFFu);
    // The command register keeps all seven written bits, unlike the narrowed register 0.
    board_write_reg(BREG_COMMAND, 0x7F, 0, 0);
    board_read_reg(BREG_COMMAND, &v, 0);
    EXPECT_EQ(v, 0x7Fu);
    // Only the low half of a value goes to an indexed register.
    bus_trace_enable(true);
    // A write to an indexed register is one write to 0x394 followed by one data write to 0x396.
    // The count of exactly two writes shows that the high half 0x5678 never reaches the bus.
    board_write_reg(33, 0x1234, 0x5678, 5);
    auto w = bus_trace();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].port, 0x394);
    EXPECT_EQ(w[0].value, 0xB800 + 20);
    EXPECT_EQ(w[1].port, 0x396);
    EXPECT_EQ(w[1].value, 0x1234);
}

TEST(BoardProbe, NothingAtAnyBase) {
    // With no board, the probe has to try every base in BOARD_BASES, return 0 and leave present
    // clear.
    zt::fresh_machine({{"JPEG", "none"}});
    bus_trace_enable(true);
    EXPECT_EQ(board_probe(), 0);
    EXPECT_EQ(jpeg_board.present, 0);
    EXPECT_EQ(jpeg_board.base, 0x390);
    for (uint16_t b : BOARD_BASES) EXPECT_TRUE(touched(b)) << std::hex << b;
    // The probe's last access is on 0x390, which is also the base it leaves recorded.
    EXPECT_EQ(bus_trace().back().port, 0x390);
}

// The probe stops at the first base that answers: 0x310 is tried before 0x340, and the later bases
// 0x348 and 0x390 are never touched.
TEST(BoardProbe, BoardAt340FoundAfter310) {
    zt::fresh_machine({{"JPEG", "340"}});
    bus_trace_enable(true);
    EXPECT_EQ(board_probe(), 0x340);
    EXPECT_EQ(jpeg_board.present, 1);
    EXPECT_TRUE(touched(0x310));
    EXPECT_TRUE(touched(0x340));
    EXPECT_FALSE(touched(0x348));
    EXPECT_FALSE(touched(0x390));
    // Ends with the reset: 0, 8080h to the command port.
    auto w = writes_to(0x340);
    ASSERT_GE(w.size(), 2u);
    // The last two writes to the found command port are 0 and then 8080h.
    EXPECT_EQ(w[w.size() - 2].value, 0);
    EXPECT_EQ(w.back().value, 0x8080);
}

TEST(BoardProbe, WrongIdentificationOrNoReadBack) {
    // A board that answers with the wrong identification is not accepted.
    zt::fresh_machine({{"JPEG_ID", "2"}});
    EXPECT_EQ(board_probe(), 0);
    // A board that does not echo a written value back is refused as well.
    zt::fresh_machine();
    JpegBoardKnobs k;
    k.echo = false;
    jpeg_board_attach(k);
    EXPECT_EQ(board_probe(), 0);
}

using BoardForms = zt::MachineTest;

TEST_F(BoardForms, QuantisationFormWords) {
    uint8_t sixteen[64];
    std::memset(sixteen, 16, 64);
    uint16_t* form = nullptr;
    // The caller owns the returned form and releases it with far_free below.
    ASSERT_EQ(board_quant_table(BOARD_COMPRESS, sixteen, &form), 0);
    EXPECT_EQ(form[0], 64);
    EXPECT_EQ(form[1], 355);
    EXPECT_EQ(form[8], 355);
    far_free(form);
    uint16_t* none = nullptr;
    // A direction that is neither compress nor decompress still returns 0, but allocates nothing
    // and leaves the pointer null.
    EXPECT_EQ(board_quant_table(3, sixteen, &none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(BoardForms, HuffmanListsOfTheStandardTables) {
    uint16_t list[BOARD_LIST_BUFFER / 2];
    uint16_t len = 0;
    // len is a byte count, so a count of words is len / 2.
    ASSERT_EQ(board_huff_list(BOARD_COMPRESS, STD_LUMA_DC, list, &len), 0);
    EXPECT_EQ(len, 50);  // 12 symbols, 24 words and the terminator
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 0x20);
    EXPECT_EQ(list[24], BOARD_LIST_END);
    ASSERT_EQ(board_huff_list(BOARD_COMPRESS, STD_LUMA_AC, list, &len), 0);
    // The AC table gets a form of 513 words: the last one, word 512, is the terminator.
    EXPECT_EQ(len, 513 * 2);
    EXPECT_EQ(list[512], BOARD_LIST_END);
    // A table of exactly 20 symbols (values 0..19) gives 40 words: one threshold for both rules.
    uint8_t t20[16 + 20] = {0, 0, 0, 0, 20};
    for (int i = 0; i < 20; ++i) t20[16 + i] = static_cast<uint8_t>(i);
    ASSERT_EQ(board_huff_list(BOARD_COMPRESS, t20, list, &len), 0);
    EXPECT_EQ(len, 41 * 2);
    uint8_t t21[16 + 21] = {0, 0, 0, 0, 21};
    for (int i = 0; i < 21; ++i) t21[16 + i] = static_cast<uint8_t>(i);
    // One more symbol switches to the 513-word form. So 20 symbols is the largest table that still
    // gets the short list.
    ASSERT_EQ(board_huff_list(BOARD_COMPRESS, t21, list, &len), 0);
    EXPECT_EQ(len, 513 * 2);
    // The tree form for the other direction builds too.
    ASSERT_EQ(board_huff_list(BOARD_DECOMPRESS, STD_LUMA_AC, list, &len), 0);
    EXPECT_GT(len, 2);
    EXPECT_EQ(list[len / 2 - 1], BOARD_LIST_END);
}

// Start the board with the standard tables at quality 50 (the scaled tables equal the standard
// ones) for a 16-pixel slice of 24-bit pixels.
CodecSetup standard_setup(uint8_t* ql, uint8_t* qc, const PixelLayout& layout, uint16_t mcus = 1) {
    // Luminance is sampled 2 horizontally and 1 vertically, and each chroma component 1 by 1, so
    // an MCU is 16x8. The 4th entries are 0. The setup keeps pointers to ql and qc, which the
    // caller supplies as 64-byte buffers that must outlive it.
    static const uint16_t hs[4] = {2, 1, 1, 0}, vs[4] = {1, 1, 1, 0};
    (void)jpeg_scale_qtable(STD_LUMA_QUANT, 50, ql);    // a quality in 1..255: it cannot fail
    (void)jpeg_scale_qtable(STD_CHROMA_QUANT, 50, qc);  // a quality in 1..255: it cannot fail
    CodecSetup s;
    s.mcus_per_slice = mcus;
    s.slices_per_tile = 1;
    s.channel_bits = layout.channel_bits;
    s.pad_bits = layout.pad_bits;
    s.h_samp = hs;
    s.v_samp = vs;
    s.quant_tables[0] = ql;
    // Components 1 and 2 share every table, so the setup holds two distinct quantiser tables and
    // two (DC, AC) pairs.
    s.quant_tables[1] = s.quant_tables[2] = qc;
    s.dc_tables[0] = STD_LUMA_DC;
    s.dc_tables[1] = s.dc_tables[2] = STD_CHROMA_DC;
    s.ac_tables[0] = STD_LUMA_AC;
    s.ac_tables[1] = s.ac_tables[2] = STD_CHROMA_AC;
    return s;
}

using BoardSetup = zt::MachineTest;

TEST_F(BoardSetup, StandardTablesLoadAsTheBoardReadsThem) {
    PixelLayout layout;
    uint8_t ql[64], qc[64];
    CodecSetup s = standard_setup(ql, qc, layout);
    bus_trace_enable(true);
    ASSERT_EQ(board_start_compress(&s), 0);
    // 8-8-8 pixels: mode 90h after the 0.
    auto cmd = writes_to(0x390);
    ASSERT_GE(cmd.size(), 2u);
    bool found = false;
    for (size_t i = 0; i + 1 < cmd.size(); ++i) found = found || (cmd[i].value == 0 && cmd[i + 1].value == 0x90);
    EXPECT_TRUE(found);
    uint32_t v;
    // Register values after set-up, pinned as the emulator reads them back.
    board_read_reg(36, &v, 0);
    EXPECT_EQ(v, 0x2099u);
    board_read_reg(37, &v, 0);
    EXPECT_EQ(v, 0u);
    board_read_reg(21, &v, 0);
    EXPECT_EQ(v, 0xCCu);
    // Each of the three caches keeps two entries, one for luminance and one for chrominance.
    EXPECT_EQ(board_table_caches[0].count, 2);
    EXPECT_EQ(board_table_caches[1].count, 2);
    EXPECT_EQ(board_table_caches[2].count, 2);
    // The first stored word matches the list sizes in HuffmanListsOfTheStandardTables: 25 words
    // for a 12-symbol DC table, 513 for an AC table.
    EXPECT_EQ(board_table_caches[1].form_words[0][0], 25);
    EXPECT_EQ(board_table_caches[2].form_words[0][0], 513);

    // The board's reading of the forms: quantisers back in natural order (the form is stored
    // transposed: row 0 of the luminance table begins 16 11, column 0 goes 16 12).
    ASSERT_TRUE(jpeg_board_parse_tables());
    EXPECT_NEAR(jpeg_board_qeff(0, 0), 16.0, 0.01);
    EXPECT_NEAR(jpeg_board_qeff(0, 1), 11.0, 0.05);
    EXPECT_NEAR(jpeg_board_qeff(0, 8), 12.0, 0.05);
    EXPECT_NEAR(jpeg_board_qeff(1, 1), 18.0, 0.1);  // chrominance row 0: 17 18
    // At quality 50 the scaled tables equal the standard ones, so each effective quantiser must
    // come within 4% of the standard entry.
    for (int n = 0; n < 64; ++n) {
        EXPECT_NEAR(jpeg_board_qeff(0, n), STD_LUMA_QUANT[n], STD_LUMA_QUANT[n] * 0.04) << n;
        EXPECT_NEAR(jpeg_board_qeff(1, n), STD_CHROMA_QUANT[n], STD_CHROMA_QUANT[n] * 0.04) << n;
    }
    // The lists decode back to the canonical codes of the standard tables.
    const uint8_t* tables[2][2] = {{STD_LUMA_DC, STD_LUMA_AC}, {STD_CHROMA_DC, STD_CHROMA_AC}};
    for (int pair = 0; pair < 2; ++pair)
        for (int ac = 0; ac < 2; ++ac) {
            uint16_t code[256];
            uint8_t len[256];
            canonical(tables[pair][ac], code, len);
            // A DC table codes symbols 0..15 at most; an AC table can code any byte.
            for (int sym = 0; sym < (ac ? 256 : 16); ++sym) {
                uint16_t c;
                uint8_t l;
                // The third argument is true for DC tables.
                jpeg_board_code(pair, !ac, sym, &c, &l);
                EXPECT_EQ(l, len[sym]) << pair << ac << " " << sym;
                if (l) {
                    EXPECT_EQ(c, code[sym]) << pair << ac << " " << sym;
                }
            }
        }
    // Releases the tables kept by board_start_compress, so the cache starts empty again.
    jpeg_free_table_cache();
}

TEST_F(BoardSetup, ModeForFiveBitPixelsAndTooManyTablePairs) {
    PixelLayout l555;
    l555.channel_bits[0] = l555.channel_bits[1] = l555.channel_bits[2] = 5;
    l555.pad_bits[2] = 1;
    uint8_t ql[64], qc[64];
    CodecSetup s = standard_setup(ql, qc, l555);
    bus_trace_enable(true);
    ASSERT_EQ(board_start_compress(&s), 0);
    // 5-5-5 pixels travel as one word each, and the mode written to the command port becomes C0h
    // instead of 90h.
    EXPECT_EQ(jpeg_board.one_word_pixels, 1);
    bool found = false;
    for (const auto& a : writes_to(0x390)) found = found || a.value == 0xC0;
    EXPECT_TRUE(found);
    jpeg_free_table_cache();

    // Three distinct (DC, AC) pairs: luminance DC with chrominance AC for component 2.
    PixelLayout l888;
    s = standard_setup(ql, qc, l888);
    // Pairs (luminance, luminance), (luminance, chrominance), (chrominance, luminance).
    s.dc_tables[1] = STD_LUMA_DC;
    s.ac_tables[2] = STD_LUMA_AC;
    // Two (DC, AC) pairs are accepted above, but three distinct pairs make start-up refuse with
    // ERR_MODE.
    EXPECT_EQ(board_start_compress(&s), ERR_MODE);
    jpeg_free_table_cache();

    // No board: ERR_MODE; a grey layout: ERR_LAYOUT; 1x1 sampling: ERR_SAMPLING.
    PixelLayout grey;
    grey.channel_bits[1] = grey.channel_bits[2] = 0;
    s = standard_setup(ql, qc, grey);
    // A layout with only one channel is refused with ERR_LAYOUT.
    EXPECT_EQ(board_start_compress(&s), ERR_LAYOUT);
    s = standard_setup(ql, qc, l888);
    static const uint16_t h111[4] = {1, 1, 1, 0};
    s.h_samp = h111;
    // Luminance sampled 1 horizontally, like chroma, is refused with ERR_SAMPLING.
    EXPECT_EQ(board_start_compress(&s), ERR_SAMPLING);
    // This case comes last because fresh_machine replaces the machine with one that has no board.
    zt::fresh_machine({{"JPEG", "none"}});
    s = standard_setup(ql, qc, l888);
    EXPECT_EQ(board_start_compress(&s), ERR_MODE);
    jpeg_free_table_cache();
}

// The pixel-port writes of a slice, in order.
std::vector<BusAccess> pixel_writes() { return writes_to(0x392); }

using BoardTransfer = zt::MachineTest;

TEST_F(BoardTransfer, BottomRowsAndTwentyFourBitFill) {
    PixelLayout layout;
    uint8_t ql[64], qc[64];
    // 7 MCUs of 16 pixels make a 112-pixel slice, so the 100-pixel band needs 12 pixels of fill in
    // each row.
    CodecSetup s = standard_setup(ql, qc, layout, 7);  // slice width 112
    ph::mem_file_reset();
    jpeg_output_reset(ph::mem_write);
    ASSERT_EQ(board_start_compress(&s), 0);
    ASSERT_EQ(board_output_start(), 0);
    // 100 pixels of 5 rows, each row exactly 300 bytes long (ASan sees any read past it).
    std::vector<std::vector<uint8_t>> rows(5);
    std::vector<uint8_t*> ptrs;
    for (int r = 0; r < 5; ++r) {
        rows[r].resize(300);
        // Each row gets its own byte pattern, so a repeated row can be told apart from the others.
        for (int i = 0; i < 300; ++i) rows[r][i] = static_cast<uint8_t>(r * 40 + i);
        ptrs.push_back(rows[r].data());
    }
    bus_trace_enable(true);
    ASSERT_EQ(board_transfer_band(100, 5, ptrs.data()), 0);
    auto px = pixel_writes();
    // 8 rows of 100 word-and-byte pairs and 12 pairs of words.
    ASSERT_EQ(px.size(), 8u * (200 + 24));
    for (int row = 0; row < 8; ++row) {
        // Rows 5..7 of the slice repeat the last real row, row 4.
        const uint8_t* src = rows[row < 5 ? row : 4].data();
        const BusAccess* a = &px[size_t(row) * 224];
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(a[2 * i].width, 16);
            EXPECT_EQ(a[2 * i].value, src[3 * i] | (src[3 * i + 1] << 8));
            EXPECT_EQ(a[2 * i + 1].width, 8);
            EXPECT_EQ(a[2 * i + 1].value, src[3 * i + 2]);
        }
        // Each fill pixel repeats the last real pixel (bytes 297..299), and its third byte goes as
        // a 16-bit write.
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(a[200 + 2 * i].value, src[297] | (src[298] << 8));
            EXPECT_EQ(a[200 + 2 * i + 1].width, 16);
            EXPECT_EQ(a[200 + 2 * i + 1].value, src[299]);
        }
    }
    EXPECT_EQ(jpeg_board_stats().violation_count, 0u);
    jpeg_free_table_cache();
}

TEST_F(BoardTransfer, SixteenBitSliceFilledWithTheLastWord) {
    PixelLayout l555;
    l555.channel_bits[0] = l555.channel_bits[1] = l555.channel_bits[2] = 5;
    l555.pad_bits[2] = 1;
    uint8_t ql[64], qc[64];
    // 2 MCUs make a 32-pixel slice. The 40-byte row holds exactly 20 two-byte pixels, and all 8
    // row pointers share it.
    CodecSetup s = standard_setup(ql, qc, l555, 2);  // slice width 32
    ph::mem_file_reset();
    jpeg_output_reset(ph::mem_write);
    ASSERT_EQ(board_start_compress(&s), 0);
    ASSERT_EQ(board_output_start(), 0);
    std::vector<uint8_t> row(40);
    for (int i = 0; i < 40; ++i) row[i] = static_cast<uint8_t>(i * 5);
    uint8_t* ptrs[8];
    for (auto& p : ptrs) p = row.data();
    bus_trace_enable(true);
    ASSERT_EQ(board_transfer_band(20, 8, ptrs), 0);
    auto px = pixel_writes();
    // 32 one-word writes per row across 8 rows. Only the first row's 32 writes are compared below.
    ASSERT_EQ(px.size(), 8u * 32);
    for (int i = 0; i < 32; ++i) {
        // Pixels 20..31 repeat word 19, made from bytes 38 and 39.
        int k = i < 20 ? i : 19;
        EXPECT_EQ(px[i].value, row[2 * k] | (row[2 * k + 1] << 8)) << i;
    }
    EXPECT_EQ(jpeg_board_stats().violation_count, 0u);
    jpeg_free_table_cache();
}

// The golden flat grey picture through the driver: the scan bytes and the end mark.
TEST_F(BoardTransfer, GoldenGreyThroughTheDriver) {
    zt::Picture pic;
    pic.width = 16;
    pic.height = 8;
    pic.pixels.assign(16 * 8 * 3, 128);
    for (int bpp : {2, 3, 4}) {
        ph::mem_file_reset();
        // A grey of 128 loses its top-five-bits exactness at 5 bits, so the 16-bit case uses 0x87
        // and its scan is compared only at the end mark.
        if (bpp == 2) pic.pixels.assign(16 * 8 * 3, 0x87);  // 5-bit 16 widens to 135: not grey 128
        ph::EncodeResult r = ph::encode(pic, 25, bpp);
        ASSERT_EQ(r.status, 0) << bpp;
        // 24- and 32-bit pixels of the same flat picture give the same 8-byte scan.
        if (bpp != 2) {
            EXPECT_EQ(r.scan, (std::vector<uint8_t>{0x28, 0xA0, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) << bpp;
        }
        ASSERT_GE(r.scan.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(r.scan.end() - 4, r.scan.end()), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
        // The bpp 2 pass overwrote the pixels, so the grey of 128 is put back for the passes that
        // follow.
        pic.pixels.assign(16 * 8 * 3, 128);
    }
}

// Output buffers of 7, 5 and 3 bytes: every word straddles some buffer end, and the file is the
// same as with one large buffer.
TEST_F(BoardTransfer, WordsStraddlingTheBufferEnd) {
    zt::Picture pic;
    pic.width = 40;
    pic.height = 20;
    for (int i = 0; i < 40 * 20; ++i) {
        pic.pixels.push_back(static_cast<uint8_t>(i * 7));
        pic.pixels.push_back(static_cast<uint8_t>(i / 3));
        pic.pixels.push_back(static_cast<uint8_t>(255 - i));
    }
    ph::mem_file_reset({4096});
    ph::EncodeResult big = ph::encode(pic, 20, 3, 1);
    ASSERT_EQ(big.status, 0);
    // The capacities are handed out in turn, 7, 5, 3, 7, ..., so the driver has to split words
    // across buffers.
    ph::mem_file_reset({7, 5, 3});
    ph::EncodeResult small = ph::encode(pic, 20, 3, 1);
    ASSERT_EQ(small.status, 0);
    EXPECT_EQ(small.scan, big.scan);
    // More write calls than one per 7 scan bytes shows that the small buffers were really used.
    EXPECT_GT(ph::mem_file().calls.size(), big.scan.size() / 7);
}

TEST_F(BoardTransfer, StuckBoardEndsWithModeError) {
    // A lower poll limit makes each stuck board time out quickly; it is restored when the test
    // ends.
    PollLimit limit(2000);
    zt::Picture pic;
    pic.width = 16;
    pic.height = 8;
    for (int i = 0; i < 16 * 8 * 3; ++i) pic.pixels.push_back(static_cast<uint8_t>(i * 37));
    for (const char* stuck : {"ready", "done", "half"}) {
        zt::fresh_machine({{"JPEG_STUCK", stuck}});
        ph::mem_file_reset();
        // Whichever status the board sticks at, the encode ends with ERR_MODE.
        EXPECT_EQ(ph::encode(pic, 25).status, ERR_MODE) << stuck;
    }
    // A failing write callback's status comes back unchanged.
    zt::fresh_machine();
    ph::mem_file_reset({8});
    // The third call to the write callback returns ERR_WRITE without writing anything, and encode
    // has to pass that status up.
    ph::mem_file().fail_at = 3;
    ph::mem_file().fail_status = ERR_WRITE;
    pic.pixels.assign(16 * 8 * 3, 0);
    for (size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = static_cast<uint8_t>(i * 13);
    EXPECT_EQ(ph::encode(pic, 5).status, ERR_WRITE);
}

// Latency and trickle only change the timing: the bytes are the same, and the final drain
// still finds the end mark.
TEST_F(BoardTransfer, SlowBoardGivesTheSameBytes) {
    zt::Picture pic;
    // 50x17 pads to 64x24, so the slices get fill in both width and height. Each encode uses
    // 32-bit pixels and one-MCU slices.
    pic.width = 50;
    pic.height = 17;
    for (int i = 0; i < 50 * 17; ++i) {
        pic.pixels.push_back(static_cast<uint8_t>(i * 3));
        pic.pixels.push_back(static_cast<uint8_t>(i * 5));
        pic.pixels.push_back(static_cast<uint8_t>(i * 11));
    }
    zt::fresh_machine();
    ph::mem_file_reset();
    auto a = ph::encode(pic, 10, 4, 1);
    ASSERT_EQ(a.status, 0);
    zt::fresh_machine({{"JPEG_LATENCY", "9"}, {"JPEG_TRICKLE", "1"}});
    ph::mem_file_reset();
    auto b = ph::encode(pic, 10, 4, 1);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.scan, b.scan);
    EXPECT_EQ(jpeg_board_stats().violation_count, 0u);
}

TEST_F(BoardTransfer, EmptySliceIsRefused) {
    // The null row pointer is never read, so each band below is refused before any row is touched.
    uint8_t* none[1] = {nullptr};
    // The slice size is set directly, without set-up. 17 pixels is one more than the slice width.
    jpeg_board.slice_width = 16;
    jpeg_board.slice_height = 8;
    EXPECT_EQ(board_transfer_band(0, 1, none), ERR_BAND);
    EXPECT_EQ(board_transfer_band(1, 0, none), ERR_BAND);
    EXPECT_EQ(board_transfer_band(17, 1, none), ERR_BAND);
}

}  // namespace

namespace {

using BoardTables = zt::MachineTest;

// Tables kept from one image to the next are taken over or released; the clean-up gives every
// block back, also after an allocation failure part-way.
TEST_F(BoardTables, CacheKeepsReleasesAndFrees) {
    // Baseline memory use, so the check after the clean-up covers only what this test allocates.
    const uint32_t used0 = dos_mem_used_bytes();
    PixelLayout layout;
    uint8_t ql[64], qc[64];
    CodecSetup s = standard_setup(ql, qc, layout);
    ASSERT_EQ(board_start_compress(&s), 0);
    uint8_t* kept = board_table_caches[0].sources[0];
    // A second image with the same luminance table and a new chrominance table.
    uint8_t qc2[64];
    std::memset(qc2, 9, 64);
    s.quant_tables[1] = s.quant_tables[2] = qc2;
    ASSERT_EQ(board_start_compress(&s), 0);
    EXPECT_EQ(board_table_caches[0].count, 2);
    // The unchanged luminance table keeps its cache entry, while the chrominance entry is replaced
    // by the new table.
    EXPECT_EQ(board_table_caches[0].sources[0], kept);
    EXPECT_EQ(board_table_caches[0].sources[1][0], 9);
    // All components on one table.
    s.quant_tables[0] = s.quant_tables[1] = s.quant_tables[2] = qc2;
    ASSERT_EQ(board_start_compress(&s), 0);
    EXPECT_EQ(board_table_caches[0].count, 1);
    EXPECT_EQ(board_table_caches[0].component_slot[2], 0);
    uint32_t v;
    board_read_reg(36, &v, 0);
    EXPECT_EQ(v, 0x2000u);
    jpeg_free_table_cache();
    EXPECT_EQ(dos_mem_used_bytes(), used0);

    // FAIL_ALLOC makes an allocation fail at a point that depends on n. Start-up may succeed or
    // return ERR_NO_MEMORY, but either way the clean-up must leave no bytes in use on the fresh
    // machine.
    for (int n = 1; n <= 8; ++n) {
        zt::fresh_machine({{"FAIL_ALLOC", std::to_string(n)}});
        s = standard_setup(ql, qc, layout);
        int16_t st = board_start_compress(&s);
        EXPECT_TRUE(st == 0 || st == ERR_NO_MEMORY) << n << " " << st;
        jpeg_free_table_cache();
        EXPECT_EQ(dos_mem_used_bytes(), 0u) << n;
    }
}

}  // namespace

namespace {

// The accepted rows are 5-5-5 with a pad bit (2 bytes), 8-8-8 (3 bytes) and 8-8-8 with 8 pad bits
// on the third channel (4 bytes). The other rows each break one rule: layout kind, channel count,
// padding in the 4th slot, colour configuration, or the horizontal or vertical sampling.
TEST(EncLayoutCheck, AcceptedAndRefusedLayouts) {
    static const uint16_t h211[4] = {2, 1, 1, 0}, v111[4] = {1, 1, 1, 0}, h111[4] = {1, 1, 1, 0},
                          v211[4] = {2, 1, 1, 0};
    struct Case {
        uint16_t kind;
        uint16_t bits[4], pad[4];
        uint16_t config;
        const uint16_t *h, *v;
        int16_t status;
        uint16_t bytes;
    } cases[] = {
        {0, {5, 5, 5, 0}, {0, 0, 1, 0}, 0, h211, v111, 0, 2},
        {0, {8, 8, 8, 0}, {0, 0, 0, 0}, 0, h211, v111, 0, 3},
        {0, {8, 8, 8, 0}, {0, 0, 8, 0}, 0, h211, v111, 0, 4},
        {1, {8, 0, 0, 0}, {0, 0, 0, 0}, 0, h211, v111, ERR_LAYOUT_KIND, 0},
        {0, {8, 0, 0, 0}, {0, 0, 0, 0}, 0, h211, v111, ERR_LAYOUT, 0},
        {0, {8, 8, 8, 0}, {0, 0, 0, 8}, 0, h211, v111, ERR_LAYOUT, 0},
        {0, {8, 8, 8, 0}, {0, 0, 0, 0}, 1, h211, v111, ERR_CONFIG, 0},
        {0, {8, 8, 8, 0}, {0, 0, 0, 0}, 0, h111, v111, ERR_SAMPLING, 0},
        {0, {8, 8, 8, 0}, {0, 0, 0, 0}, 0, h211, v211, ERR_SAMPLING, 0},
    };
    for (const auto& c : cases) {
        // Zeroed first, so a call that does not set the band fails the check.
        uint16_t band = 0;
        EXPECT_EQ(jpeg_check_layout(c.kind, c.bits, c.pad, c.config, c.h, c.v, &band), c.status);
        if (c.status == 0) {
            // Every accepted layout gives a 16x8 MCU of three components, two luminance blocks and
            // one for chrominance, and a row of 16 pixels' bytes.
            EXPECT_EQ(band, 64);
            EXPECT_EQ(enc_layout.bytes_per_pixel, c.bytes);
            EXPECT_EQ(enc_layout.mcu_width, 16);
            EXPECT_EQ(enc_layout.mcu_height, 8);
            EXPECT_EQ(enc_layout.components, 3);
            EXPECT_EQ(enc_layout.blocks[0], 2);
            EXPECT_EQ(enc_layout.blocks[1], 1);
            EXPECT_EQ(enc_layout.mcu_row_bytes, 16 * c.bytes);
        }
    }
}

}  // namespace

namespace {

// Codes of 14, 15 and 16 bits travel in their own length classes and come back whole.
TEST_F(BoardForms, LongCodesRoundTrip) {
    // Lengths 1..12 get one code each, length 14 gets two, and 15 and 16 one each. The canonical
    // codes run 0, 10b, 110b, ... up to FFEh at length 12. Then 3FFCh and 3FFDh at 14 go to A3h
    // and FAh, 7FFCh at 15 to 93h, and FFFAh at 16 to 3Ch.
    uint8_t table[16 + 16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 2, 1, 1};
    const uint8_t values[16] = {0x00, 0x01, 0x11, 0x02, 0x21, 0xF0, 0x31, 0x41,
                                0x12, 0x51, 0x61, 0x07, 0xA3, 0xFA, 0x93, 0x3C};
    std::memcpy(table + 16, values, 16);
    PixelLayout layout;
    uint8_t ql[64], qc[64];
    CodecSetup s = standard_setup(ql, qc, layout);
    // Only the luminance AC table is replaced; the other tables stay standard.
    s.ac_tables[0] = table;
    ASSERT_EQ(board_start_compress(&s), 0);
    ASSERT_TRUE(jpeg_board_parse_tables());
    uint16_t code[256];
    uint8_t len[256];
    canonical(table, code, len);
    for (int sym = 0; sym < 256; ++sym) {
        uint16_t c;
        uint8_t l;
        // Pair 0 with false: the luminance AC table just loaded.
        jpeg_board_code(0, false, sym, &c, &l);
        EXPECT_EQ(l, len[sym]) << sym;
        if (l) {
            EXPECT_EQ(c, code[sym]) << sym;
        }
    }
    jpeg_free_table_cache();
}

}  // namespace
