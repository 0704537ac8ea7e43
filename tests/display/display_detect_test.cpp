// Chipset detection through the driver's own svga_detect: every adapter the emulated PC can
// have, the seven words it fills, and the screen left as it was.
#include <gtest/gtest.h>

#include <array>

#include "lib/display/display_mode.hpp"
#include "lib/display/svga_detect.hpp"
#include "lib/display/vga_bios.hpp"
#include "platform/bios/interrupt.hpp"
#include "platform/bus/bus.hpp"
#include "support/test_support.hpp"

namespace {

struct DetectRow {
    const char* adapter;
    // vga_present, vga_only, ega_colour, crtc_colour, crtc_mono, ega_present, chipset
    std::array<int16_t, 7> words;
};

std::array<int16_t, 7> words_of(const SvgaInfo& i) {
    return {i.vga_present, i.vga_only, i.ega_colour, i.crtc_colour, i.crtc_mono, i.ega_present, i.chipset};
}

TEST(Detect, EveryAdapterAtEveryMemorySize) {
    // A VGA BIOS answers the EGA call too; its switch settings 9 are a colour group, so the
    // CRT controller tests run and find the colour one.
    auto svga = [](int16_t chip) { return std::array<int16_t, 7>{1, 0, 1, 1, 0, 1, chip}; };
    const std::vector<DetectRow> rows = {
        {"et3000:256", svga(0)},  // bank 4 is not there: the written word does not come back
        {"et3000:512", svga(CHIPSET_ET3000)},
        {"et3000", svga(CHIPSET_ET3000)},
        {"et4000:256", svga(0)},
        {"et4000:512", svga(CHIPSET_ET4000)},
        {"et4000:768", svga(CHIPSET_ET4000)},
        {"et4000:1024", svga(CHIPSET_ET4000)},
        {"ati:256", svga(CHIPSET_ATI)},  // the ATI probe does not look at memory
        {"ati:512", svga(CHIPSET_ATI)},
        {"ati:768", svga(CHIPSET_ATI)},
        {"ati:1024", svga(CHIPSET_ATI)},
        {"paradise:256", svga(0)},
        {"paradise:512", svga(CHIPSET_PARADISE)},
        {"paradise:768", svga(CHIPSET_PARADISE)},
        {"paradise:1024", svga(CHIPSET_PARADISE)},
        {"trident:256", svga(0)},
        {"trident:512", svga(CHIPSET_TRIDENT)},
        {"trident:768", svga(CHIPSET_TRIDENT)},
        {"trident:1024", svga(CHIPSET_TRIDENT)},
        {"trident,trident=1", svga(0)},
        {"video7:256", svga(0)},
        {"video7:512", svga(CHIPSET_VIDEO7)},
        {"video7:768", svga(CHIPSET_VIDEO7)},
        {"video7:1024", svga(CHIPSET_VIDEO7)},
        {"vga", svga(0)},
        {"vga,rom=Tseng", svga(CHIPSET_ET3000)},  // a plain VGA's A000:1234 holds the word
        {"vga,rom=STB", svga(CHIPSET_ET3000)},
        {"vga,dcc=FF", {0, 0, 1, 1, 0, 1, 0}},
        {"vga,dcc=0C", svga(0)},
        {"vga,switches=11", {1, 1, 0, 0, 0, 1, 0}},
        {"vga,switches=15", svga(0)},
        {"ega", {0, 0, 1, 1, 0, 1, 0}},
        {"ega-mono", {0, 0, 0, 0, 1, 1, 0}},
        {"none", {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        zt::fresh_machine({{"ADAPTER", row.adapter}});
        int16_t mode = -1, page = -1, mode_after = -1, page_after = -1;
        vga_get_bios_mode(&mode, &page);
        SvgaInfo info;
        info.chipset = 99;
        svga_detect(&info);
        EXPECT_EQ(words_of(info), row.words) << row.adapter;
        vga_get_bios_mode(&mode_after, &page_after);
        EXPECT_EQ(mode_after, mode) << row.adapter;
        EXPECT_EQ(page_after, page) << row.adapter;
    }
}

TEST(Detect, RunsOnceForTheDriver) {
    zt::fresh_machine({{"ADAPTER", "et3000"}});
    bus_trace_enable(true);
    bus_trace_clear();
    EXPECT_EQ(svga_info().chipset, CHIPSET_ET3000);
    EXPECT_FALSE(bus_trace().empty());
    bus_trace_clear();
    EXPECT_EQ(svga_info().chipset, CHIPSET_ET3000);
    EXPECT_TRUE(bus_trace().empty());
    // A reset forgets it.
    display_reset();
    EXPECT_EQ(svga_info().chipset, CHIPSET_ET3000);
    EXPECT_FALSE(bus_trace().empty());
    bus_trace_enable(false);
}

TEST(Detect, ProbesStopAtTheRomTextBeforeAnyPort) {
    zt::fresh_machine({{"ADAPTER", "vga"}});
    bus_trace_enable(true);
    bus_trace_clear();
    EXPECT_EQ(svga_probe_ati(), 0);
    EXPECT_EQ(svga_probe_paradise(), 0);
    EXPECT_EQ(svga_probe_trident(), 0);
    EXPECT_EQ(svga_probe_tseng(), 0);
    EXPECT_TRUE(bus_trace().empty());
    // An overlapping text is found: the search goes on at the next byte, and the Trident
    // probe then asks the chip (SR0B), which a plain VGA does not have.
    zt::fresh_machine({{"ADAPTER", "vga,rom=TTRIDENT"}});
    bus_trace_enable(true);
    bus_trace_clear();
    EXPECT_EQ(svga_probe_trident(), 0);
    bool asked = false;
    for (const auto& a : bus_trace()) asked = asked || (a.port == 0x3C4 && a.write && (a.value & 0xFF) == 0x0B);
    EXPECT_TRUE(asked);
    bus_trace_enable(false);
}

// A BIOS whose switch settings lie beyond the colour-group table: not a colour group.
IntHandler g_video_bios = nullptr;
void wide_switches(Regs& r) {
    bool ega_call = r.ah() == 0x12 && r.bl() == 0x10;
    g_video_bios(r);
    if (ega_call) r.set_cl(0x2C);
}

TEST(Detect, SwitchSettingsBeyondTheTable) {
    zt::fresh_machine({{"ADAPTER", "vga"}});
    g_video_bios = emu_get_vector(0x10);
    emu_set_vector(0x10, wide_switches);
    SvgaInfo info;
    svga_detect(&info);
    EXPECT_EQ(info.ega_present, 1);
    EXPECT_EQ(info.ega_colour, 0);
    EXPECT_EQ(info.vga_only, 1);
    emu_set_vector(0x10, g_video_bios);
}

TEST(Detect, ChipRegisters) {
    zt::fresh_machine({{"ADAPTER", "et4000:512"}});
    EXPECT_EQ(tseng_crtc33_test(), 4000);
    EXPECT_EQ(et4000_memory(), 2);
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    EXPECT_EQ(et4000_memory(), 4);
    zt::fresh_machine({{"ADAPTER", "et3000"}});
    EXPECT_EQ(tseng_crtc33_test(), 3000);
    zt::fresh_machine({{"ADAPTER", "trident:512,trident=2"}});
    EXPECT_EQ(trident_version(), 2);
    EXPECT_EQ(trident_memory(), 2);
    zt::fresh_machine({{"ADAPTER", "vga"}});
    EXPECT_TRUE(crtc_present(0x3D4));
    EXPECT_FALSE(crtc_present(0x3B4));
    zt::fresh_machine({{"ADAPTER", "none"}});
    EXPECT_FALSE(crtc_present(0x3D4));
}

}  // namespace
