// The TARGA driver's set-up: TARGASET and TARGA as a user sets them, the board's registers and
// ports after the set-up (read from the emulated board), the probe's bus trace and the failures
// of targa_open_screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/display/targa_regs.hpp"
#include "lib/display/targa_setup.hpp"
#include "platform/bus/bus.hpp"
#include "platform/devices/targa_board.hpp"
#include "support/test_support.hpp"

namespace {

// Sets TARGA and TARGASET for one scope (null: unset).
struct Env {
    Env(const char* targa, const char* targaset) {
        set("TARGA", targa);
        set("TARGASET", targaset);
    }
    ~Env() {
        ::unsetenv("TARGA");
        ::unsetenv("TARGASET");
    }
    static void set(const char* name, const char* v) {
        if (v)
            ::setenv(name, v, 1);
        else
            ::unsetenv(name);
    }
};

struct SetCase {
    const char* text;
    int16_t depth, x, y, lines;
    uint16_t i, c, h, s, r, v, e, g;
    uint16_t a, o, l, l_given;
};

// Defaults: depth -1, X 0, Y 0, P 200, I 0, C 16, H 16, S 4, R, V, E, G 0, A 50, O 50, L 3.
const SetCase kSettings[] = {
    {"T32X15P300S50", 32, 10, 0, 241, 0, 16, 16, 3, 0, 0, 0, 0, 50, 50, 3, 0},
    {"I7", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"I1I7", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"I3", -1, 0, 0, 200, 3, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"C", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"CR", -1, 0, 0, 200, 0, 16, 16, 4, 1, 0, 0, 0, 50, 50, 3, 0},
    {"c50 h100 s100", -1, 0, 0, 200, 0, 15, 31, 7, 0, 0, 0, 0, 50, 50, 3, 0},
    {"C101H-1S200", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"t24", 24, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"T 16", 16, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"T-32", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"T12", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"A300O-5L9", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 255, 0, 3, 1},
    {"A-1O256L-2", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 0, 255, 0, 1},
    {"X-15Y-30", -1, -10, -30, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"x7 y30", -1, 7, 30, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"P0", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"P-5", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"P241", -1, 0, 0, 241, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"P1", -1, 0, 0, 1, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"N", -1, 0, 0, 200, 2, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"EGRV", -1, 0, 0, 200, 0, 16, 16, 4, 1, 1, 1, 1, 50, 50, 3, 0},
    {"VB", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"zq!? #", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    // Long digit strings are cut to 16 bits: 99999999999 is 59391 there, -6145 as a number.
    {"Y99999999999", -1, 0, -6145, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
    {"C99999999999999999999999", -1, 0, 0, 200, 0, 16, 16, 4, 0, 0, 0, 0, 50, 50, 3, 0},
};

TEST(TargaSettings, TargasetLettersAndClamps) {
    for (const SetCase& k : kSettings) {
        TargaBoard b;
        TargaVariant v;
        targaset_parse(k.text, &b, &v);
        SCOPED_TRACE(k.text);
        EXPECT_EQ(b.depth, k.depth);
        EXPECT_EQ(b.x_adjust, k.x);
        EXPECT_EQ(b.y_adjust, k.y);
        EXPECT_EQ(b.lines, k.lines);
        EXPECT_EQ(b.i, k.i);
        EXPECT_EQ(b.c, k.c);
        EXPECT_EQ(b.h, k.h);
        EXPECT_EQ(b.s, k.s);
        EXPECT_EQ(b.r, k.r);
        EXPECT_EQ(b.v, k.v);
        EXPECT_EQ(b.e, k.e);
        EXPECT_EQ(b.g, k.g);
        EXPECT_EQ(v.a_level, k.a);
        EXPECT_EQ(v.o_level, k.o);
        EXPECT_EQ(v.l, k.l);
        EXPECT_EQ(v.l_given, k.l_given);
    }
}

TEST(TargaSettings, NumberEndsAfterItsDigits) {
    const char* end = nullptr;
    const char text[] = " \t--42Z";
    EXPECT_EQ(targaset_number(text, &end), -42);
    EXPECT_EQ(*end, 'Z');
    const char none[] = " -Q";
    EXPECT_EQ(targaset_number(none, &end), 0);
    EXPECT_EQ(end, none);
}

TEST(TargaSettings, TargaSwitchDigits) {
    struct Sw {
        const char* value;
        int16_t set;
        uint16_t base, seg;
    };
    const Sw cases[] = {{nullptr, 0, 1, 1},         {"", 1, 0x200, 0x8000},     {"2468", 1, 0x250, 0xD000},
                        {"3578", 1, 0x2B0, 0xA000}, {"19xy", 1, 0x200, 0x8000}, {"22", 1, 0x200, 0x0000}};
    for (const Sw& c : cases) {
        Env env(c.value, nullptr);
        uint16_t base = 1, seg = 1;
        EXPECT_EQ(targa_env_switches(&base, &seg), c.set) << (c.value ? c.value : "unset");
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(seg, c.seg);
    }
}

// The emulated board set to "on" reads T as the driver does: a minus is a sign.
TEST(TargaSettings, EmulatedBoardTakesTheDriversDepth) {
    for (auto [text, depth] :
         std::vector<std::pair<const char*, int>>{{"T-32", 16}, {"T32", 32}, {"t 24", 24}, {"T24T-8", 24}}) {
        Env env(nullptr, text);
        TargaBoardConfig c;
        ASSERT_TRUE(targa_board_parse("on", c));
        EXPECT_EQ(c.depth, depth) << text;
    }
}

struct InitCase {
    const char* board;
    const char* targa;
    const char* targaset;
    uint16_t base, seg;
    int16_t depth;
    uint16_t top, bottom;
};

TEST(TargaInit, RegistersAndPortsAfterTheSetUp) {
    const InitCase cases[] = {
        {"16", nullptr, nullptr, 0x220, 0xA000, 16, 40, 240},
        {"32,base=250,seg=D000", "2468", "T32X5P240", 0x250, 0xD000, 32, 20, 260},
        {"24", nullptr, "T24 E I3 C100 H0 S50 R V", 0x220, 0xA000, 24, 40, 240},
        {"16", nullptr, "P200Y30", 0x220, 0xA000, 16, 20, 230},
        {"16", nullptr, "P200Y-30", 0x220, 0xA000, 16, 49, 261},
        {"16", nullptr, "P100Y-10", 0x220, 0xA000, 16, 100, 200},
        {"8", nullptr, "T8G", 0x220, 0xA000, 8, 40, 240},
    };
    for (const InitCase& k : cases) {
        SCOPED_TRACE(k.targaset ? k.targaset : k.board);
        Env env(k.targa, k.targaset);
        zt::fresh_machine({{"TARGA", k.board}});
        ASSERT_EQ(targa_open_screen(), 1);
        const TargaBoard& t = targa_board;
        EXPECT_EQ(t.io_base, k.base);
        EXPECT_EQ(t.window_segment, k.seg);
        EXPECT_EQ(t.depth, k.depth);
        EXPECT_EQ(t.screen_width, 512);
        EXPECT_EQ(t.screen_height, 480);
        const uint16_t mem_bits = k.depth == 8 ? 8 : k.depth == 16 ? 16 : 32;
        EXPECT_EQ(t.memory_bits, mem_bits);
        EXPECT_EQ(t.shift, mem_bits / 16);
        EXPECT_EQ(t.lines_per_bank, 512 / mem_bits);
        EXPECT_EQ(t.bytes_per_pixel, k.depth / 8);
        TargaBoardState& b = *targa_board_state();
        for (const TargaRegValue& rv : TARGA_INIT_REGS) EXPECT_EQ(b.regs[rv.reg], rv.value) << "register " << rv.reg;
        EXPECT_EQ(b.regs[2], k.top);
        EXPECT_EQ(b.regs[10], k.top);
        EXPECT_EQ(b.regs[3], k.bottom);
        EXPECT_EQ(b.regs[11], k.bottom);
        if (t.e_in_force) {
            EXPECT_EQ(b.regs[0], 64);
            EXPECT_EQ(b.regs[1], 363);
            EXPECT_EQ(b.regs[4], 363);
            EXPECT_EQ(b.regs[5], 17);
            EXPECT_EQ(b.word0, 0);
            EXPECT_EQ(b.word2, 0);
        } else {
            EXPECT_EQ(b.regs[0], 85 + t.x_adjust);
            EXPECT_EQ(b.regs[1], 341 + t.x_adjust);
            EXPECT_EQ(b.regs[8], 85 + t.x_adjust);
            EXPECT_EQ(b.regs[9], 85 + t.x_adjust);
            EXPECT_EQ(b.regs[4], 352);
            EXPECT_EQ(b.regs[5], 1);
        }
        EXPECT_EQ(b.regs[20], t.i);
        const uint16_t mode = static_cast<uint16_t>((t.c << 1) | (t.r << 6) | (t.v << 7));
        EXPECT_EQ(b.mode_control, mode);
        EXPECT_EQ(b.port402, (t.h & 31) | (t.s << 5));
        EXPECT_EQ(b.port403, (256 - t.lines) & 0xFF);
        EXPECT_EQ(b.word800, 0);
        // The control word: on, G in bit 15, and the register-value bits of the last write.
        EXPECT_EQ(b.control & 0x8001, t.g ? 0x8001 : 0x0001);
        EXPECT_EQ(b.control, t.control);
    }
}

TEST(TargaInit, SettingsOfTheThirdCase) {
    Env env(nullptr, "T24 E I3 C100 H0 S50 R V");
    zt::fresh_machine({{"TARGA", "24"}});
    ASSERT_EQ(targa_open_screen(), 1);
    EXPECT_EQ(targa_board.e_in_force, 1);
    EXPECT_EQ(targa_board.i, 3);
    EXPECT_EQ(targa_board_state()->mode_control, (31 << 1) | 0x40 | 0x80);
    EXPECT_EQ(targa_board_state()->port402, 3 << 5);
}

// The probe walks the sixteen bases; only the board's passes the counter test, only its window
// passes the window test, and the depth test gives -1, so the defaults stay.
TEST(TargaProbe, BusTraceOverTheBases) {
    zt::fresh_machine({{"TARGA", "16,base=2A0,seg=D000"}});
    bus_trace_clear();
    bus_trace_enable(true);
    int16_t depth = 16;
    uint16_t base = 1, seg = 1;
    EXPECT_EQ(targa_probe(&depth, &base, &seg), 0);
    bus_trace_enable(false);
    EXPECT_EQ(base, 1);
    EXPECT_EQ(seg, 1);
    // Every base's counter was read; 1000 reads each but where the first reads already fail.
    std::vector<uint16_t> counter_bases;
    size_t window_writes_d000 = 0, depth_patterns = 0;
    for (const BusAccess& a : bus_trace()) {
        if (!a.write && a.port >= 0xE00 && a.port <= 0xEF0 && (a.port & 0xF) == 0 &&
            (counter_bases.empty() || counter_bases.back() != a.port - 0xC00))
            counter_bases.push_back(static_cast<uint16_t>(a.port - 0xC00));
        if (a.write && a.port == 0x2A0 + 0x800 && a.width == 16 && a.value == 0xFFFF) ++window_writes_d000;
        if (a.write && a.port == 0x2A0 + 0x800 && a.value == 0x7FFE) ++depth_patterns;
    }
    EXPECT_EQ(counter_bases, std::vector<uint16_t>(TARGA_IO_BASES, TARGA_IO_BASES + 16));
    // Window probes at A000h, then D000h where it passed; then the depth's pattern, once.
    EXPECT_EQ(window_writes_d000, 2u);
    EXPECT_EQ(depth_patterns, 1u);
    EXPECT_TRUE(targa_probe_counter(0x2A0));
    EXPECT_FALSE(targa_probe_counter(0x220));
    EXPECT_TRUE(targa_probe_window(0x2A0, 0xD000));
    EXPECT_FALSE(targa_probe_window(0x2A0, 0xA000));
    EXPECT_EQ(targa_probe_depth(0x2A0, 0xD000), -1);
    // The window's first words are what they were.
    outp(0x2A0 + 0x802, 0);
    real_ptr(0xD000, 0)[0] = 0x12;
    real_ptr(0xD000, 0)[3] = 0x34;
    targa_probe_depth(0x2A0, 0xD000);
    EXPECT_EQ(real_ptr(0xD000, 0)[0], 0x12);
    EXPECT_EQ(real_ptr(0xD000, 0)[3], 0x34);
}

TEST(TargaProbe, OpenScreenFailures) {
    struct Fail {
        const char* board;
        const char* targa;
    };
    // No board; a counter that never leaves 0 or never comes back; a board at 2A0h/D000h that
    // TARGA does not name (the defaults 220h/A000h are taken); TARGA naming another place.
    const Fail cases[] = {{"none", nullptr},
                          {"16,stuck=0", nullptr},
                          {"16,stuck=9", nullptr},
                          {"16,base=2A0,seg=D000", nullptr},
                          {"16,base=220,seg=A000", "26"}};
    for (const Fail& f : cases) {
        Env env(f.targa, nullptr);
        zt::fresh_machine({{"TARGA", f.board}});
        EXPECT_EQ(targa_open_screen(), 0) << f.board;
        EXPECT_EQ(targa_board.screen_width, 0);
    }
    // Where TARGA puts it, the board answers.
    Env env("2468", nullptr);
    zt::fresh_machine({{"TARGA", "16"}});
    EXPECT_EQ(targa_open_screen(), 1);
    EXPECT_EQ(targa_board.io_base, 0x250);
}

TEST(TargaProbe, WaitCountsPollsNotTime) {
    zt::fresh_machine({{"TARGA", "16,stuck=5"}});
    targa_board = TargaBoard{};
    bus_trace_clear();
    bus_trace_enable(true);
    EXPECT_EQ(targa_wait_status(), -1);
    bus_trace_enable(false);
    // 20000 polls of two agreeing reads each.
    EXPECT_EQ(bus_trace().size(), 40000u);
    EXPECT_EQ(port_read_stable(0x220 + 0xC00), 0x0505);
}

TEST(TargaRegs, ShadowsAndVariantWriters) {
    zt::fresh_machine({{"TARGA", "16"}});
    targa_board = TargaBoard{};
    targa_variant = TargaVariant{};
    TargaBoardState& b = *targa_board_state();
    // The bank is written only when it changes; -1 writes FFh and forgets the shadow.
    bus_trace_clear();
    bus_trace_enable(true);
    targa_set_bank(3);
    targa_set_bank(3);
    targa_set_bank(-1);
    targa_set_bank(3);
    bus_trace_enable(false);
    ASSERT_EQ(bus_trace().size(), 3u);
    EXPECT_EQ(bus_trace()[1].value, 0xFF);
    EXPECT_EQ(b.bank, 3);
    // targa_put_control leaves the shadow alone.
    targa_set_control(0x0001);
    targa_put_control(0x0005);
    EXPECT_EQ(b.control, 0x0005);
    EXPECT_EQ(targa_board.control, 0x0001);
    // The word pair: the second word to +0 and +2.
    const uint16_t pair[2] = {0x1111, 0x2222};
    targa_set_word_pair(pair);
    EXPECT_EQ(b.word0, 0x2222);
    EXPECT_EQ(b.word2, 0x2222);
    // The 32-bit pixel bit is only for 32-bit boards.
    targa_board.depth = 16;
    targa_set_pixel_bit(1);
    EXPECT_EQ(targa_board.mode_control & 1, 0);
    targa_board.depth = 32;
    targa_set_pixel_bit(1);
    EXPECT_EQ(b.mode_control & 1, 1);
    // The variant's writers: select nibble in bits 4-7, value to +402h.
    targa_variant.is_variant = 1;
    targa_variant_set_a(77);
    EXPECT_EQ(b.mode_control >> 4, 4);
    EXPECT_EQ(b.port402, 77);
    targa_variant_set_lo(5);
    targa_variant_set_hi(3);
    EXPECT_EQ(b.port402, 5 | (3 << 4));
    targa_board.v = 1;
    targa_variant_set_mode(2);
    EXPECT_EQ(b.port402, (1 << 6) | (2 << 4));
    targa_set_v(1);
    EXPECT_EQ(b.port402, ((2 | (1 << 2)) << 4));
    targa_variant_low_bits(3);
    EXPECT_EQ(b.mode_control & 3, 3);
    // Finishing the variant board: G on, I programmed with L, the I shadow kept.
    targa_board.i = 1;
    targa_variant.l = 2;
    targa_variant.l_given = 1;
    targa_restore();
    EXPECT_EQ(b.control & 0x8000, 0x8000);
    EXPECT_EQ(b.regs[20], 2);
    EXPECT_EQ(targa_board.i, 1);
    EXPECT_EQ(b.mode_control & 3, 0);
    // The plain board is no variant.
    EXPECT_EQ(targa_detect_variant(0x220), 8);
}

}  // namespace
