// Mode choice: every chipset at its memory sizes and every kind, the BIOS mode set, the
// resolution, the kind written back and the access; the fall-back when the BIOS or the set-up
// refuses a mode; HiColor usable or not; the palette surviving later queries.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "display/display_support.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/hicolor.hpp"
#include "lib/display/svga_chipset.hpp"
#include "lib/display/vga_bios.hpp"
#include "platform/bus/bus.hpp"
#include "support/test_support.hpp"

namespace {

// One observed outcome of a mode choice: the BIOS mode, the width and height, and the kind written
// back. The defaulted == lets one EXPECT_EQ compare all four fields at once.
struct Got {
    int16_t mode, w, h, kind;
    bool operator==(const Got&) const = default;
};

// Prints the mode in hex, so that failure messages show it the way the table's comments do.
// std::dec switches back before the sizes and the kind are printed.
std::ostream& operator<<(std::ostream& o, const Got& g) {
    return o << std::hex << "mode " << g.mode << std::dec << " " << g.w << "x" << g.h << " kind " << g.kind;
}

// One adapter setting, given as the ADAPTER value, with the outcome expected for each of the six
// kinds. The array is indexed by the kind asked for.
struct ModeRow {
    const char* adapter;
    std::array<Got, 6> kinds;  // kinds 0 to 5
};

// Mode 13h at 320x200 is written back as kind 0. It is the outcome whenever no chipset mode is
// used.
constexpr Got k13{0x13, 320, 200, 0};
// For adapters whose chipset mode is not used, every kind asked for ends at 13h and is written
// back as kind 0.
constexpr std::array<Got, 6> kPlain = {k13, k13, k13, k13, k13, k13};

TEST(Modes, ChipsetKindAndMemory) {
    // One named outcome for each BIOS mode the table uses; the kind field is the kind written
    // back, not the kind asked for.
    const Got e2d{0x2D, 640, 350, 1}, e2e{0x2E, 640, 480, 2}, e30{0x30, 800, 600, 3}, e38{0x38, 1024, 768, 4};
    const Got a61{0x61, 640, 400, 1}, a62{0x62, 640, 480, 2}, a63{0x63, 800, 600, 3};
    const Got v66{0x66, 640, 400, 1}, v67{0x67, 640, 480, 2}, v69{0x69, 800, 600, 3};
    const Got p5e{0x5E, 640, 400, 1}, p5f{0x5F, 640, 480, 2};
    const Got t5c{0x5C, 640, 400, 1}, t5d{0x5D, 640, 480, 2}, t5e{0x5E, 800, 600, 3};
    // Where a kind's mode does not fit the memory, the next smaller mode is expected, and the
    // smaller kind is written back. For example, et4000:512 asked for kind 4 gives 30h at 800x600,
    // written back as kind 3.
    const std::vector<ModeRow> rows = {
        {"et3000:512", {k13, e2d, e2e, e30, e30, e30}},
        {"et3000:256", kPlain},                           // not detected
        {"et4000:512", {k13, e2e, e2e, e30, e30, e30}},   // 38h does not fit: 30h
        {"et4000:1024", {k13, e2e, e2e, e30, e38, e38}},  // kind 1: 2Eh, no small test
        {"et4000:256", kPlain},
        {"ati:256", {k13, a61, a61, a61, a61, a61}},  // 62h and 63h do not fit: 61h
        {"ati:512", {k13, a61, a62, a63, a63, a63}},
        {"ati:1024", {k13, a61, a62, a63, a63, a63}},
        {"paradise:512", {k13, p5e, p5f, p5f, p5f, p5f}},
        {"paradise:1024", {k13, p5e, p5f, p5f, p5f, p5f}},
        {"trident:512", {k13, t5c, t5d, t5e, t5e, t5e}},  // kind 4: 5Eh, kind 3
        {"trident:1024", {k13, t5c, t5d, t5e, t5e, t5e}},
        {"video7:512", {k13, v66, v67, v69, v69, v69}},
        {"video7:1024", {k13, v66, v67, v69, v69, v69}},
        {"vga", kPlain},
        {"vga,hicolor=1", kPlain},
    };
    // Every adapter is tried with every kind on a fresh machine, so detection results and the mode
    // set in one pass do not carry into the next.
    for (const auto& row : rows) {
        for (int16_t kind = 0; kind < 6; ++kind) {
            zt::fresh_machine({{"ADAPTER", row.adapter}});
            // svga_mode_setup reads the wanted kind from display_state and overwrites it with the
            // kind it actually set.
            display_state.display_mode = kind;
            int16_t access = SCREEN_NONE, w = 0, h = 0;
            // w and h start at the kind's nominal size; the set-up may lower them when it falls
            // back.
            display_kind_size(kind, &w, &h);
            dt::MemoryGuard guard;
            // The set-up returns 1 even when it falls back to a smaller mode or to 13h.
            ASSERT_EQ(svga_mode_setup(&access, &w, &h), 1);
            EXPECT_EQ(guard.first_change(), -1) << row.adapter << " kind " << kind;
            int16_t mode = 0, page = 0;
            // The BIOS's own report of the mode, so the reported sizes are checked against what
            // was really set.
            vga_get_bios_mode(&mode, &page);
            const Got& want = row.kinds[size_t(kind)];
            EXPECT_EQ((Got{mode, w, h, display_state.display_mode}), want) << row.adapter << " kind " << kind;
            // Only 13h is expected to give linear access; every chipset mode in the table is
            // banked.
            EXPECT_EQ(access, want.mode == 0x13 ? SCREEN_LINEAR : SCREEN_BANKED) << row.adapter << " kind " << kind;
            EXPECT_EQ(page, 0);
            // The bank routine and window are always there to call.
            EXPECT_NE(display_state.bank_select, nullptr);
            // Even plain VGA rows expect a 64 KB bank at segment A000h.
            EXPECT_EQ(display_state.bank_granularity_kb, 64);
            EXPECT_EQ(display_state.window_segment, 0xA000);
            // The query tells the same for the kind written back, and sets nothing.
            int16_t qa = SCREEN_NONE, qw = 0, qh = 0;
            // The query starts from the nominal size of the kind written back. Getting the same
            // outcome again shows that the written-back kind is stable under a second pass.
            display_kind_size(display_state.display_mode, &qw, &qh);
            svga_mode_query(&qa, &qw, &qh);
            EXPECT_EQ((Got{mode, qw, qh, display_state.display_mode}), want) << row.adapter << " query, kind " << kind;
            EXPECT_EQ(qa, access);
            // vga_set_mode of the kind reaches the same mode.
            zt::fresh_machine({{"ADAPTER", row.adapter}});
            vga_set_mode(kind);
            vga_get_bios_mode(&mode, &page);
            EXPECT_EQ(mode, want.mode) << row.adapter << " vga_set_mode, kind " << kind;
            EXPECT_EQ(display_state.display_mode, want.kind);
        }
    }
}

// A set-up refuses what its chip cannot give, and installs nothing then.
TEST(Modes, SetUpRefusals) {
    zt::fresh_machine({{"ADAPTER", "et4000:512"}});
    int16_t w = 0, h = 0;
    // 38h (1024x768) is refused on 512 KB with -13. The bank routine stays no_set_bank and w is
    // not touched.
    EXPECT_EQ(tseng_setup(0x38, &w, &h), -13);
    EXPECT_EQ(display_state.bank_select, no_set_bank);
    EXPECT_EQ(w, 0);
    // 30h fits in 512 KB: et4000_set_bank is installed and the width becomes 800.
    EXPECT_EQ(tseng_setup(0x30, &w, &h), 1);
    EXPECT_EQ(display_state.bank_select, et4000_set_bank);
    EXPECT_EQ(w, 800);
    // The query meets the refusal before any BIOS does: the next smaller mode.
    zt::fresh_machine({{"ADAPTER", "et4000:512"}});
    // Kind 4 asks for 1024x768. The query lands on kind 3 at 800x600 without any BIOS call
    // refusing first.
    display_state.display_mode = 4;
    int16_t access = SCREEN_NONE;
    w = 1024, h = 768;
    svga_mode_query(&access, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(display_state.display_mode, 3);
    EXPECT_EQ(access, SCREEN_BANKED);
    zt::fresh_machine({{"ADAPTER", "trident:512"}});
    // On 512 KB, the Trident set-up refuses both of these modes.
    EXPECT_EQ(trident_setup(0x62, &w, &h), -13);
    EXPECT_EQ(trident_setup(0x5F, &w, &h), -13);
    zt::fresh_machine({{"ADAPTER", "trident"}});
    // With no memory size in the setting, the same 62h is accepted and gives width 1024.
    EXPECT_EQ(trident_setup(0x62, &w, &h), 1);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(display_state.bank_select, trident_set_bank);
    zt::fresh_machine({{"ADAPTER", "et3000"}});
    // A worked example for the ET3000: 2Fh gives 720x512 and installs the ET3000 bank routine.
    EXPECT_EQ(tseng_setup(0x2F, &w, &h), 1);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(display_state.bank_select, et3000_set_bank);
}

TEST(Modes, EgaAndNoAdapter) {
    // For each of these settings, the set-up is expected to report success while giving no drawing
    // access and leaving the BIOS mode alone.
    for (const char* adapter : {"ega", "ega-mono", "vga,dcc=FF"}) {
        zt::fresh_machine({{"ADAPTER", adapter}});
        int16_t before = 0, page = 0, after = 0;
        vga_get_bios_mode(&before, &page);
        display_state.display_mode = 2;
        // access starts as SCREEN_BANKED, so the test sees the set-up overwrite it with
        // SCREEN_NONE.
        int16_t access = SCREEN_BANKED, w = 640, h = 480;
        EXPECT_EQ(svga_mode_setup(&access, &w, &h), 1);
        EXPECT_EQ(access, SCREEN_NONE) << adapter;
        vga_get_bios_mode(&after, &page);
        EXPECT_EQ(after, before) << adapter;
        access = SCREEN_BANKED;
        // The largest-mode query also reports no access on these adapters.
        svga_max_mode(&access, &w, &h);
        EXPECT_EQ(access, SCREEN_NONE);
    }
    // With no adapter at all, mode set and query still return 1, access stays none, and reading
    // the DAC yields 0 bytes.
    zt::fresh_machine({{"ADAPTER", "none"}});
    int16_t access = SCREEN_NONE, w = 640, h = 480;
    EXPECT_EQ(vga_set_mode(3), 1);
    EXPECT_EQ(svga_mode_query(&access, &w, &h), 1);
    EXPECT_EQ(access, SCREEN_NONE);
    uint8_t dac[768];
    EXPECT_EQ(vga_read_dac(dac), 0);
}

TEST(Modes, SecondSetOfTheSameKindDoesNothing) {
    zt::fresh_machine({{"ADAPTER", "trident"}});
    EXPECT_EQ(vga_set_mode(3), 1);
    // Tracing starts after the first set, so the trace holds only the second call's bus accesses.
    bus_trace_enable(true);
    bus_trace_clear();
    // The repeated set of kind 3 returns 3 rather than 1, and the empty trace shows it made no bus
    // access.
    EXPECT_EQ(vga_set_mode(3), 3);
    EXPECT_TRUE(bus_trace().empty());
    // Tracing is switched off again so that it does not stay on past this test.
    bus_trace_enable(false);
}

TEST(Modes, MaxModeByChipsetAndMemory) {
    // One case: the adapter, the kind placed in display_state, the memory in KB, and the expected
    // width, height and access.
    struct R {
        const char* adapter;
        int16_t kind, memory, w, h, access;
    };
    // The kind caps the outcome: et4000 gives 1024x768 at kind 5 but 640x480 at kind 2. Memory
    // lowers it: 256 KB gives 640x350. Plain VGA gives 13h's 320x200 with linear access.
    for (const R& r : {R{"et4000", 5, 512, 1024, 768, SCREEN_BANKED}, R{"et4000", 2, 512, 640, 480, SCREEN_BANKED},
                       R{"et4000", 5, 256, 640, 350, SCREEN_BANKED}, R{"et3000", 5, 512, 800, 600, SCREEN_BANKED},
                       R{"paradise", 5, 512, 640, 480, SCREEN_BANKED}, R{"ati", 5, 256, 640, 400, SCREEN_BANKED},
                       R{"vga", 5, 512, 320, 200, SCREEN_LINEAR}}) {
        zt::fresh_machine({{"ADAPTER", r.adapter}});
        display_state.display_mode = r.kind;
        // The memory is set after the machine starts, replacing whatever the adapter setting gave.
        vga_set_memory_kb(r.memory);
        int16_t access = SCREEN_NONE, w = 0, h = 0;
        EXPECT_EQ(svga_max_mode(&access, &w, &h), 1);
        EXPECT_EQ(w, r.w) << r.adapter;
        EXPECT_EQ(h, r.h) << r.adapter;
        EXPECT_EQ(access, r.access) << r.adapter;
    }
}

TEST(Modes, BiosModeMarksTheEquipmentByte) {
    zt::fresh_machine({{"ADAPTER", "ega-mono"}});
    EXPECT_EQ(vga_set_bios_mode(7), 0);
    // Bits 4–5 of the equipment word at 0040:0010 hold the initial video mode; 30h there means
    // monochrome 80x25, which mode 7 marks.
    EXPECT_EQ(*real_ptr(0x40, 0x10) & 0x30, 0x30);
    // The BIOS does not take 13h on an EGA.
    EXPECT_EQ(vga_set_bios_mode(0x13), -14);
    // 13h is refused with -14, yet bits 4–5 now read 20h, the colour 80x25 value.
    EXPECT_EQ(*real_ptr(0x40, 0x10) & 0x30, 0x20);
    zt::fresh_machine({{"ADAPTER", "vga"}});
    EXPECT_EQ(vga_set_bios_mode(0x13), 0);
    int16_t mode = 0, page = 0;
    vga_get_bios_mode(&mode, &page);
    EXPECT_EQ(mode, 0x13);
    vga_restore_mode(3, 0);
    vga_get_bios_mode(&mode, &page);
    EXPECT_EQ(mode, 3);
}

TEST(Modes, DacLoadAndReadBack) {
    zt::fresh_machine({{"ADAPTER", "vga"}});
    (void)vga_set_bios_mode(0x13);  // a VGA takes this mode; the reads below check it
    std::vector<uint8_t> pal(768), back(768);
    // i * 7 + 3 gives values whose low two bits vary, so the read-back masking below is actually
    // exercised.
    for (int i = 0; i < 768; ++i) pal[size_t(i)] = uint8_t(i * 7 + 3);
    vga_load_dac(pal.data());
    EXPECT_EQ(vga_read_dac(back.data()), 768);
    // The DAC keeps 6 bits per component, so each byte reads back with its low two bits cleared.
    for (int i = 0; i < 768; ++i) ASSERT_EQ(back[size_t(i)], pal[size_t(i)] & 0xFC) << i;
    // The 16-colour modes: the entries the attribute palette points to.
    (void)vga_set_bios_mode(0x12);  // a VGA takes this mode; the reads below check it
    // In 16-colour mode 12h, only 16 entries of 3 bytes are read, giving 48.
    EXPECT_EQ(vga_read_dac(back.data()), 48);
    EXPECT_EQ(back[3 * 6 + 1], 0x15 << 2);  // entry 14h, brown: 2Ah, 15h, 00h
}

// The palette loaded after the first mode set survives every later query: detection does not
// run again (its ET3000 test would set a BIOS mode and reset the DAC).
TEST(Modes, PaletteSurvivesTheQueryOnAnEt3000) {
    zt::fresh_machine({{"ADAPTER", "et3000"}});
    // On the ET3000, kind 2 sets 2Eh, as the final check confirms.
    vga_set_mode(2);
    std::vector<uint8_t> pal(768, 0), back(768);
    // 252 is 63 shifted left by 2, the largest 6-bit value, so it reads back unchanged after the
    // low-bit masking.
    pal[0] = 0, pal[1] = 252, pal[2] = 0;
    vga_load_dac(pal.data());
    int16_t access = SCREEN_NONE, w = 640, h = 480;
    svga_mode_query(&access, &w, &h);
    // Two queries, so a reset done by the second is not hidden by state left from the first.
    svga_mode_query(&access, &w, &h);
    EXPECT_EQ(vga_read_dac(back.data()), 768);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 252);
    EXPECT_EQ(back[2], 0);
    int16_t mode = 0, page = 0;
    vga_get_bios_mode(&mode, &page);
    // 2Eh is still set, so neither query set a BIOS mode.
    EXPECT_EQ(mode, 0x2E);
}

TEST(HiColor, OnlyKindsTwoAndThree) {
    // One machine serves every kind. The refused kinds leave the BIOS in text mode 3, and kinds 2
    // and 3 start from there.
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    for (int16_t kind : {0, 1, 4, 5}) {
        display_state.display_mode = kind;
        int16_t access = SCREEN_NONE, w = 0, h = 0, mode = 0, page = 0;
        // For kinds 0, 1, 4 and 5, the pick returns 0, gives the kind's nominal size and no
        // access, sets no mode, and leaves hicolor_available at 0.
        EXPECT_EQ(hicolor_pick_mode(&access, &w, &h), 0) << kind;
        int16_t kw = 0, kh = 0;
        display_kind_size(kind, &kw, &kh);
        EXPECT_EQ(w, kw);
        EXPECT_EQ(h, kh);
        EXPECT_EQ(access, SCREEN_NONE);
        vga_get_bios_mode(&mode, &page);
        EXPECT_EQ(mode, 3);
        EXPECT_EQ(display_state.hicolor_available, 0);
    }
    for (int16_t kind : {2, 3}) {
        display_state.display_mode = kind;
        int16_t access = SCREEN_NONE, w = 0, h = 0, mode = 0, page = 0;
        // Kinds 2 and 3 give a banked 16-bit mode: 2Eh at 640x480 or 30h at 800x600, the same BIOS
        // numbers as the 256-colour modes in the table.
        EXPECT_EQ(hicolor_pick_mode(&access, &w, &h), 1);
        EXPECT_EQ(access, SCREEN_BANKED);
        EXPECT_EQ(display_state.display_depth, 16);
        vga_get_bios_mode(&mode, &page);
        EXPECT_EQ(mode, kind == 2 ? 0x2E : 0x30);
        EXPECT_EQ(w, kind == 2 ? 640 : 800);
    }
}

TEST(HiColor, RefusedKindThreeIsNotRetriedAsKindTwo) {
    // 768 KB hold the 640 x 480 HiColor mode, not the 800 x 600 one.
    zt::fresh_machine({{"ADAPTER", "et4000:768"}});
    display_state.display_mode = 3;
    int16_t access = SCREEN_NONE, w = 0, h = 0, mode = 0, page = 0;
    // On 768 KB, the 800x600 HiColor mode is refused with -1.
    EXPECT_EQ(hicolor_set_mode(3), -1);
    // The pick also returns 0. It keeps kind 3's size and kind 3, and does not drop to kind 2 even
    // though kind 2 would fit.
    EXPECT_EQ(hicolor_pick_mode(&access, &w, &h), 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(display_state.display_mode, 3);
    vga_get_bios_mode(&mode, &page);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(hicolor_set_mode(2), 2);
}

TEST(HiColor, AvailableMeansTheModeCanBeSet) {
    // present is what hicolor_present() should return; usable2 and usable3 are whether the kind 2
    // and kind 3 HiColor modes can be set.
    struct R {
        const char* adapter;
        int16_t present, usable2, usable3;
    };
    for (const R& r :
         {R{"et4000", 1, 1, 1}, R{"et4000:512", 1, 0, 0}, R{"et4000:768", 1, 1, 0}, R{"et4000,dactype=2", 0, 1, 1},
          R{"ati,hicolorbios=0", 1, 0, 0}, R{"ati", 1, 1, 1}, R{"paradise", 1, 1, 1}, R{"et3000", 1, 0, 0},
          R{"vga", 0, 0, 0}, R{"et4000,hicolor=0", 0, 0, 0}}) {
        zt::fresh_machine({{"ADAPTER", r.adapter}});
        // Right after start, hicolor_available reads 1 for every row, even "vga" and hicolor=0. It
        // only means something after a mode set.
        EXPECT_EQ(display_state.hicolor_available, 1);
        EXPECT_EQ(hicolor_present(), r.present) << r.adapter;
        vga_set_mode(2);
        // After a kind 2 set, the flag is 1 only when HiColor is both present and usable at that
        // kind.
        EXPECT_EQ(display_state.hicolor_available, r.present && r.usable2) << r.adapter;
        int16_t mode = 0, page = 0;
        vga_get_bios_mode(&mode, &page);
        EXPECT_NE(mode, 3) << r.adapter;  // a 256-colour mode is on, not a HiColor one
        vga_set_mode(3);
        EXPECT_EQ(display_state.hicolor_available, r.present && r.usable3) << r.adapter;
        vga_set_mode(0);
        // A kind 0 set always clears the flag.
        EXPECT_EQ(display_state.hicolor_available, 0);
        // hicolor_usable answers apart from presence: the dactype=2 row has present 0 but is
        // usable at both kinds.
        EXPECT_EQ(hicolor_usable(2), r.usable2) << r.adapter;
        EXPECT_EQ(hicolor_usable(3), r.usable3) << r.adapter;
    }
}

TEST(Chipsets, BankRoutinesWriteTheirRegisters) {
    // One chipset: its adapter setting, its bank routine, and the port and value of the last write
    // expected when selecting bank 5.
    struct R {
        const char* adapter;
        void (*bank)(int16_t);
        uint16_t port;
        uint16_t value;  // what the last write carries for bank 5
    };
    for (const R& r : {R{"et3000", et3000_set_bank, 0x3CD, 0x6D}, R{"et4000", et4000_set_bank, 0x3CD, 0x55},
                       R{"paradise", paradise_set_bank, 0x3CE, 0x5009}, R{"trident", trident_set_bank, 0x3C4, 0x070E},
                       R{"ati", ati_set_bank, 0x1CE, 0x0AB2}}) {
        zt::fresh_machine({{"ADAPTER", r.adapter}});
        // The mode is set before tracing starts, so the trace holds only the bank routine's own
        // accesses.
        vga_set_mode(2);
        bus_trace_enable(true);
        bus_trace_clear();
        r.bank(5);
        ASSERT_FALSE(bus_trace().empty());
        // Only the last access is checked; a routine may make earlier accesses too.
        const BusAccess& last = bus_trace().back();
        EXPECT_TRUE(last.write);
        EXPECT_EQ(last.port, r.port) << r.adapter;
        EXPECT_EQ(last.value, r.value) << r.adapter;
        bus_trace_enable(false);
    }
}

}  // namespace
