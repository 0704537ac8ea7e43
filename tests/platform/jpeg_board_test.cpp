// The emulated JPEG coprocessor board on its own, driven port by port.
#include <gtest/gtest.h>

#include <vector>

#include "platform/bus/bus.hpp"
#include "platform/devices/jpeg_board.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

// Drives the board from the CPU side: registers are reached through an index port at base+4 and a
// data port at base+6, commands go to base, pixels to base+2, and coded words are read from
// base+0x406.
struct Harness {
    uint16_t b;
    explicit Harness(uint16_t base = 0x390) : b(base) {}
    void wr(uint16_t idx, uint16_t v) {
        outpw(b + 4, idx);
        outpw(b + 6, v);
    }
    uint16_t rd(uint16_t idx) {
        outpw(b + 4, idx);
        return inpw(b + 6);
    }
    void cmd(uint16_t v) { outpw(b, v); }
    // The fixed register set for a slice of w pixels, flat quantisation forms (all words 64:
    // quantiser 16 at the DC position), and the two smallest code lists that code a flat picture.
    void setup(uint16_t w, bool one_word = false) {
        // Command 0, then 0x90, or 0xC0 when each pixel is sent as one 5-5-5 word.
        cmd(0);
        cmd(one_word ? 0xC0 : 0x90);
        wr(0x9008, 1);
        // Geometry derived from the width: for w = 16 the first entry is (16/16 + 2) * 16 - 1 = 47
        // and the fourth is 2 * (16/8) - 1 = 3.
        const uint16_t geom[8] = {uint16_t((w / 16 + 2) * 16 - 1), 3, 16, uint16_t(2 * (w / 8) - 1), 40, 3, 16, 1};
        for (int i = 0; i < 8; ++i) wr(uint16_t(0x8000 + 4 * i), geom[i]);
        const uint16_t dct[10] = {23170, 32767, 12540, 30274, 23170, 32767, 12540, 30274, 0x0A, 0};
        for (int i = 0; i < 10; ++i) wr(uint16_t(0x8800 + 4 * i), dct[i]);
        const uint16_t m[9] = {307, 601, 116, 3924, 3757, 511, 511, 3667, 4014};
        for (int i = 0; i < 9; ++i) wr(uint16_t(0xC000 + 4 * i), m[i]);
        wr(0x9000, 0x38);
        wr(0xBC00, 0);
        for (int k = 0; k < 128; ++k) wr(uint16_t(0xB800 + 4 * k), 64);
        wr(0xBE08, 0x2099);
        wr(0xBE0C, 0);
        wr(0xA000, 0xCC);
        // The code-list writes are bracketed by 0xFFFF and then 0 at 0x9004, here and in
        // full_lists.
        wr(0x9004, 0xFFFF);
        // Pair 0: DC symbol 0 = "00", AC EOB = "1010"; pair 1: DC 0 = "00", EOB = "00".
        wr(0xEC00, 0x000);
        wr(0xEC04, 0x020);
        // Each entry is two 9-bit halves of length * 0x2000 plus the bit-reversed code, as
        // full_lists builds them: EOB "1010" reverses to 5 with length 4, giving 32773, written as
        // 0x005 and 0x040.
        wr(0xE000, 0x005);
        wr(0xE004, 0x040);
        wr(0xFC00, 0x000);
        wr(0xFC04, 0x020);
        wr(0xF000, 0x000);
        wr(0xF004, 0x020);
        wr(0x9004, 0);
    }
    // Lists in which every symbol has a code: DC symbols 0..11 four bits, AC symbols nine bits.
    void full_lists() {
        // rev reverses the low n bits: rev(3, 4) turns 0011 into 1100 = 12.
        auto rev = [](uint32_t v, int n) {
            uint32_t r = 0;
            for (int i = 0; i < n; ++i) r |= ((v >> i) & 1) << (n - 1 - i);
            return r;
        };
        wr(0x9004, 0xFFFF);
        for (uint16_t dc : {0xEC00, 0xFC00})
            for (uint32_t v = 0; v < 12; ++v) {
                // For DC value 3: e = 4 * 8192 + 12 = 32780, written as 32780 & 0x1FF = 12 and
                // 32780 >> 9 = 64 in two slots 4 bytes apart; entries are 8 bytes apart.
                uint32_t e = 4 * 0x2000 + rev(v, 4);
                wr(uint16_t(dc + 8 * v), e & 0x1FF);
                wr(uint16_t(dc + 8 * v + 4), (e >> 9) & 0x1FF);
            }
        for (uint16_t ac : {0xE000, 0xF000})
            for (uint32_t v = 0; v < 256; ++v) {
                uint32_t e = 9 * 0x2000 + rev(v, 9);
                wr(uint16_t(ac + 8 * v), e & 0x1FF);
                wr(uint16_t(ac + 8 * v + 4), (e >> 9) & 0x1FF);
            }
        wr(0x9004, 0);
    }
    void open_scan() { wr(0x9020, 1); }
    // Arming writes the fixed sequence, then polls bit 9 of the status at base up to polls times;
    // if it appears, two more writes finish the arm and true is returned, else false, which
    // StuckBitsNeverCome relies on.
    bool arm(int polls = 1000) {
        wr(0x9010, 1);
        wr(0x900C, 0xFFFF);
        wr(0x9010, 0);
        wr(0x9014, 0xFFFF);
        wr(0x9014, 0);
        wr(0x9018, 0x20);
        for (int i = 0; i < polls; ++i)
            if (inpw(b) & 0x200) {
                wr(0x9010, 1);
                wr(0x900C, 0);
                return true;
            }
        return false;
    }
    void pixel24(uint8_t r, uint8_t g, uint8_t bl) {
        // One 24-bit pixel is a word with blue low and green high, then a byte of red, on the same
        // port.
        outpw(b + 2, uint16_t(bl | (g << 8)));
        outp(b + 2, r);
    }
    // The collect loop: words while bit 6, until bit 9.
    bool collect(std::vector<uint32_t>& out, int polls = 100000) {
        uint16_t v = rd(0x9014);
        while (!(v & 0x200)) {
            // polls counts outer passes only, so a status that never shows bit 9 ends the loop
            // with false instead of hanging.
            if (--polls < 0) return false;
            while (v & 0x40) {
                // Each coded word comes as two reads, low half first, and the status is read again
                // after each word.
                uint16_t lo = inpw(b + 0x406);
                uint16_t hi = inpw(b + 0x406);
                out.push_back(lo | (uint32_t(hi) << 16));
                v = rd(0x9014);
            }
            v = rd(0x9014);
        }
        return true;
    }
    // Reads word pairs until one is all ones, at most 100 of them; halves, when given, records
    // each half in the order read.
    void drain(std::vector<uint32_t>& out, std::vector<uint16_t>* halves = nullptr) {
        for (int i = 0; i < 100; ++i) {
            uint16_t lo = inpw(b + 0x406);
            uint16_t hi = inpw(b + 0x406);
            if (halves) {
                halves->push_back(lo);
                halves->push_back(hi);
            }
            uint32_t w = lo | (uint32_t(hi) << 16);
            out.push_back(w);
            if (w == 0xFFFFFFFFu) return;
        }
    }
};

using JpegBoard = zt::MachineTest;

TEST_F(JpegBoard, PresentAt390ByDefaultAndEchoesTheCommandByte) {
    EXPECT_TRUE(jpeg_board_present());
    outpw(0x390, 0x7F);
    EXPECT_EQ(inpw(0x390) & 0xFF, 0x7F);
    outpw(0x390, 0);
    outpw(0x390, 0x8080);
    Harness h;
    // After the 0x8080 command the low three bits of register 0x9024 read 3; the JPEG_ID setting
    // changes this in WrongIdentification.
    EXPECT_EQ(h.rd(0x9024) & 7, 3);
    EXPECT_EQ(inpw(0x390) & 0x2FF, 0x80);  // reset, not ready
}

TEST_F(JpegBoard, SettingChoosesTheBaseOrRemovesTheBoard) {
    struct Case {
        const char* value;
        uint16_t base;
    } cases[] = {{"none", 0},      {"absent", 0},  {"340", 0x340}, {"310h", 0x310},
                 {"0x348", 0x348}, {"390", 0x390}, {"300", 0}};
    for (const auto& c : cases) {
        zt::fresh_machine({{"JPEG", c.value}});
        // A base the board does not take, such as "300", leaves it absent just like "none".
        EXPECT_EQ(jpeg_board_present(), c.base != 0) << c.value;
        for (uint16_t base : {0x310, 0x340, 0x348, 0x390}) {
            outpw(base, 0x7F);
            // Only the chosen base echoes the command byte; every other base reads 0xFF.
            uint16_t expect = base == c.base ? 0x7F : 0xFF;
            EXPECT_EQ(inpw(base) & 0xFF, expect) << c.value << " at " << std::hex << base;
            EXPECT_EQ(inpw(uint16_t(base + 0x406)), base == c.base ? 0xFFFF : 0xFFFF);
        }
    }
}

// A 16 x 8 flat grey picture codes to 20 bits: Y "00 1010" twice, Cb "00 00", Cr "00 00".
TEST_F(JpegBoard, GoldenFlatGreySlice) {
    Harness h;
    h.setup(16);
    h.open_scan();
    ASSERT_TRUE(h.arm());
    for (int i = 0; i < 16 * 8; ++i) h.pixel24(128, 128, 128);
    std::vector<uint32_t> words;
    ASSERT_TRUE(h.collect(words));
    EXPECT_TRUE(words.empty());  // nothing whole yet: 20 bits
    std::vector<uint16_t> halves;
    h.drain(words, &halves);
    // drain stopped at the all-ones word, so exactly two words were read, and the halves show the
    // low half of each word comes first.
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], 0xFF0FA028u);
    EXPECT_EQ(words[1], 0xFFFFFFFFu);
    EXPECT_EQ(halves, (std::vector<uint16_t>{0xA028, 0xFF0F, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(inpw(0x390 + 0x406), 0xFFFF);  // the scan is closed
    const auto& st = jpeg_board_stats();
    EXPECT_EQ(st.slices, 1u);
    EXPECT_EQ(st.mcus, 1u);
    EXPECT_EQ(st.end_marks, 1u);
    EXPECT_EQ(st.violation_count, 0u) << (st.violations.empty() ? "" : st.violations[0]);
}

// 5-5-5 words widen each field f to 8f + 7 (0 stays 0): the same picture sent as 24-bit pixels
// of the widened values codes to the same words.
TEST_F(JpegBoard, FiveBitPixelsWidenLikeTheLibrary) {
    auto code = [](bool one_word) {
        zt::fresh_machine();
        Harness h;
        h.setup(32, one_word);
        h.full_lists();
        h.open_scan();
        std::vector<uint32_t> words;
        for (int s = 0; s < 2; ++s) {
            EXPECT_TRUE(h.arm());
            for (int i = 0; i < 32 * 8; ++i) {
                // Fields stay within 5 bits: r and g are masked with 31 and b is at most 4 * 6 =
                // 24; s changes red between the two slices.
                unsigned r = (i * 7 + s) & 31, g = (i / 3) & 31, b = (i % 5) * 6;
                if (one_word) {
                    outpw(0x392, uint16_t(0x8000 | (r << 10) | (g << 5) | b));
                } else {
                    // Widening 3 gives 31 and 0 stays 0, so both paths describe the same colours.
                    auto wd = [](unsigned f) { return uint8_t(f ? f * 8 + 7 : 0); };
                    h.pixel24(wd(r), wd(g), wd(b));
                }
            }
            EXPECT_TRUE(h.collect(words));
        }
        h.drain(words);
        EXPECT_EQ(jpeg_board_stats().violation_count, 0u);
        return words;
    };
    // Each call starts from a fresh machine, so the two runs share no state and their word lists
    // must be equal.
    auto a = code(true), b = code(false);
    EXPECT_GT(a.size(), 2u);
    EXPECT_EQ(a, b);
}

// Latency and trickle change only the timing: the words are the same, and "done" never comes
// while words of the slice are still queued.
TEST_F(JpegBoard, LatencyAndTrickleKeepTheWords) {
    auto code = [](uint32_t latency, uint32_t trickle, uint64_t* polls) {
        zt::fresh_machine();
        JpegBoardKnobs k;
        k.latency = latency;
        k.trickle = trickle;
        jpeg_board_attach(k);
        Harness h;
        h.setup(64);
        h.full_lists();
        h.open_scan();
        std::vector<uint32_t> words;
        // The bus trace records accesses during the three slices; its size is the poll count
        // compared below.
        bus_trace_enable(true);
        for (int s = 0; s < 3; ++s) {
            EXPECT_TRUE(h.arm());
            for (int i = 0; i < 64 * 8; ++i) h.pixel24(uint8_t(i * 3 + s), uint8_t(i), uint8_t(255 - i));
            EXPECT_TRUE(h.collect(words));
            // done: nothing left in the FIFO
            EXPECT_EQ(h.rd(0x9014) & 0x2040, 0);
        }
        *polls = bus_trace().size();
        bus_trace_enable(false);
        h.drain(words);
        return words;
    };
    uint64_t p1, p2;
    auto a = code(1, 0, &p1), b = code(300, 1, &p2);
    EXPECT_EQ(a, b);
    // Latency 300 with trickle 1 takes more bus accesses than latency 1, while the words stay the
    // same.
    EXPECT_GT(p2, p1);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back(), 0xFFFFFFFFu);
}

TEST_F(JpegBoard, ProtocolViolationsAreRecorded) {
    Harness h;
    h.setup(16);
    h.open_scan();
    outpw(0x392, 0x0203);  // a pixel before the arm
    EXPECT_EQ(jpeg_board_stats().violation_count, 1u);
    ASSERT_TRUE(h.arm());
    for (int i = 0; i < 10; ++i) h.pixel24(1, 2, 3);
    EXPECT_EQ(inpw(0x390 + 0x406), 0xFFFF);  // slice incomplete
    EXPECT_EQ(jpeg_board_stats().violation_count, 2u);
    ASSERT_TRUE(h.arm());  // ends the short slice
    EXPECT_EQ(jpeg_board_stats().violation_count, 3u);
    // A reset clears the slice and the scan.
    h.cmd(0x8080);
    // After the reset, bit 9 of the status is clear and the coded-word port reads all ones; the
    // violation count is unchanged.
    EXPECT_EQ(inpw(0x390) & 0x200, 0);
    EXPECT_EQ(inpw(0x390 + 0x406), 0xFFFF);
    EXPECT_EQ(jpeg_board_stats().violation_count, 3u);
}

TEST_F(JpegBoard, StuckBitsNeverCome) {
    zt::fresh_machine({{"JPEG_STUCK", "ready"}});
    Harness h;
    h.setup(16);
    h.open_scan();
    // With ready stuck, bit 9 never shows during arm's 1000 polls.
    EXPECT_FALSE(h.arm());
    zt::fresh_machine({{"JPEG_STUCK", "done"}});
    h.setup(16);
    h.open_scan();
    ASSERT_TRUE(h.arm());
    for (int i = 0; i < 16 * 8; ++i) h.pixel24(128, 128, 128);
    std::vector<uint32_t> words;
    // With done stuck, collect gives up after 50 outer passes.
    EXPECT_FALSE(h.collect(words, 50));
}

TEST_F(JpegBoard, WrongIdentification) {
    zt::fresh_machine({{"JPEG_ID", "5"}});
    Harness h;
    h.cmd(0);
    h.cmd(0x8080);
    EXPECT_EQ(h.rd(0x9024) & 7, 5);
}

// Arbitrary traffic on the board's ports, tables of random words included, never breaks it
// (the sanitizer build watches) and every read gives an answer.
TEST_F(JpegBoard, RandomTrafficIsSafe) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        zt::fresh_machine();
        Harness h;
        h.setup(16);
        if (seed % 2) h.full_lists();
        // Each seed gives its own reproducible stream through a linear congruential step; next
        // returns x >> 8, its top 24 bits.
        uint32_t x = seed * 2654435761u;
        auto next = [&]() {
            x = x * 1664525u + 1013904223u;
            return x >> 8;
        };
        static const uint16_t addrs[] = {0x8000, 0x800C, 0x801C, 0x9010, 0x900C, 0x9018, 0x9020, 0xBC00,
                                         0xBE08, 0xBE0C, 0xA000, 0xA00C, 0xA010, 0xA014, 0xC000, 0xC010};
        for (int i = 0; i < 40000; ++i) {
            uint32_t r = next();
            // r % 10 picks the action: 0-1 register writes, 2 quantisation entries, 3 code-list
            // entries when seed is a multiple of 3 and a pixel word otherwise, 4-5 pixel words, 6
            // pixel bytes, 7 commands, 8 a rare whole slice or a status read, 9 a read of the
            // coded-word port.
            switch (r % 10) {
                case 0:
                case 1: {
                    uint16_t a = addrs[(r >> 4) % 16];
                    uint16_t v = static_cast<uint16_t>(next());
                    // ((r >> 8) % 4) * 4 + 3 gives 3, 7, 11 or 15, the value setup writes there
                    // for widths 16, 32, 48 and 64.
                    if (a == 0x800C) v = static_cast<uint16_t>(((r >> 8) % 4) * 4 + 3);  // widths of 16..64
                    if (a == 0x801C) v = static_cast<uint16_t>(1 + (r >> 8) % 3);
                    if (a == 0x9018 && (r & 0x100)) v = 0x20;
                    if ((a == 0x900C || a == 0x9020) && (r & 0x100)) v = (r & 0x200) ? 0 : 1;
                    h.wr(a, v);
                    break;
                }
                case 2:
                    h.wr(static_cast<uint16_t>(0xB800 + 4 * ((r >> 4) % 128)), static_cast<uint16_t>(next() & 0x3FF));
                    break;
                case 3:
                    if (seed % 3 == 0)
                        h.wr(static_cast<uint16_t>(0xE000 + 4 * ((r >> 4) % 8192)),
                             static_cast<uint16_t>(next() & 0x1FF));
                    else
                        outpw(0x392, static_cast<uint16_t>(next()));
                    break;
                case 4:
                case 5: outpw(0x392, static_cast<uint16_t>(next())); break;
                case 6: outp(0x392, static_cast<uint8_t>(next())); break;
                // One command in four is the 0x8080 reset; the rest choose 0x90 or 0xC0.
                case 7: h.cmd(static_cast<uint16_t>(((r >> 4) % 4 == 0) ? 0x8080 : ((r & 0x100) ? 0x90 : 0xC0))); break;
                case 8:
                    if ((r >> 4) % 40 == 0) {
                        // A whole slice of random pixels, with whatever tables are loaded.
                        uint16_t w = static_cast<uint16_t>(16 * (1 + (r >> 10) % 4));
                        h.wr(0x8000, static_cast<uint16_t>((w / 16 + 2) * 16 - 1));
                        h.wr(0x800C, static_cast<uint16_t>(2 * (w / 8) - 1));
                        h.wr(0x801C, 1);
                        h.cmd((r & 0x8000) ? 0xC0 : 0x90);
                        if (r & 0x10000) h.open_scan();
                        // arm gets only 3 polls, and when it fails no pixels are sent; in the 0x90
                        // path each pixel is a word and a byte, in the 0xC0 path a word alone.
                        if (h.arm(3))
                            for (int k = 0; k < w * 8; ++k) {
                                outpw(0x392, static_cast<uint16_t>(next()));
                                if (!(r & 0x8000)) outp(0x392, static_cast<uint8_t>(next()));
                            }
                        std::vector<uint32_t> words;
                        // collect is limited to 10 passes so a slice that never finishes does not
                        // stall the loop; its result is ignored.
                        h.collect(words, 10);
                        if (r & 0x20000) h.drain(words);
                    } else {
                        (void)h.rd(0x9014);
                    }
                    break;
                default: (void)inpw(0x390 + 0x406); break;
            }
        }
        // At least one slice must have been counted for each seed.
        EXPECT_GT(jpeg_board_stats().slices, 0u);
    }
}

}  // namespace
