// The video BIOS and the DAC as the driver meets them.
#include <gtest/gtest.h>

#include "platform/devices/vga.hpp"
#include "platform/machine.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"
#include "video_util.hpp"

namespace {

using VideoBios = zt::MachineTest;

TEST_F(VideoBios, ModeSetClearsMemoryAndResetsTheDac) {
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    vt::bios(0x2E);
    const auto defaults = vga_state()->dac;
    std::vector<uint8_t> pal(768, 0xFC);
    vt::load_dac(pal.data());
    vt::select_bank(Chipset::Et4000, 3);
    std::memset(real_ptr(0xA000, 0), 0x5A, 0x10000);
    vt::select_bank(Chipset::Et4000, 0);
    std::memset(real_ptr(0xA000, 0), 0xA5, 0x100);
    vt::select_bank(Chipset::Et4000, 3);
    vt::bios(0x2E);
    for (uint8_t v : vga_state()->vram) ASSERT_EQ(v, 0);
    EXPECT_EQ(*real_ptr(0xA000, 0x10), 0);
    EXPECT_EQ(vga_state()->dac, defaults);
    EXPECT_EQ(vga_bank_base(), 0u);
    EXPECT_EQ(inp(0x3CD), 0x00);
    // Read back through the DAC ports: entry 15 is white, entry 1 blue.
    outp(0x3C7, 15);
    EXPECT_EQ(inp(0x3C9), 0x3F);
    EXPECT_EQ(inp(0x3C9), 0x3F);
    EXPECT_EQ(inp(0x3C9), 0x3F);
    outp(0x3C7, 1);
    EXPECT_EQ(inp(0x3C9), 0x00);
    EXPECT_EQ(inp(0x3C9), 0x00);
    EXPECT_EQ(inp(0x3C9), 0x2A);
    // Bit 7 of the mode number keeps the memory.
    vt::select_bank(Chipset::Et4000, 0);
    *real_ptr(0xA000, 7) = 9;
    vt::bios(0x80 | 0x2E);
    EXPECT_EQ(*real_ptr(0xA000, 7), 9);
}

TEST_F(VideoBios, ModeLargerThanTheMemoryIsRefused) {
    zt::fresh_machine({{"ADAPTER", "et4000:512"}});
    vt::bios(0x30);
    *real_ptr(0xA000, 3) = 0x42;
    vt::bios(0x38);
    EXPECT_EQ(vt::bios_mode(), 0x30);
    EXPECT_EQ(*real_ptr(0xA000, 3), 0x42);
    EXPECT_EQ(*real_ptr(0x0040, 0x49), 0x30);
    // The same for the HiColor mode set, which says so.
    Regs r = vt::bios(0x10F0, 0x30);
    EXPECT_EQ(r.ax, 0x0110);
    EXPECT_EQ(vt::bios_mode(), 0x30);
    r = vt::bios(0x10F0, 0x2E);  // 600 KB do not fit either
    EXPECT_EQ(r.ax, 0x0110);
    EXPECT_EQ(vt::bios_mode(), 0x30);
    // Unknown modes, and another chipset's modes, are refused the same way.
    vt::bios(0x03);
    vt::bios(0x5D);
    EXPECT_EQ(vt::bios_mode(), 0x03);
    zt::fresh_machine({{"ADAPTER", "et3000:256"}});
    vt::bios(0x2E);
    EXPECT_EQ(vt::bios_mode(), 0x03);
    vt::bios(0x2D);
    EXPECT_EQ(vt::bios_mode(), 0x2D);
}

TEST_F(VideoBios, DacReadAndWritePositionsAreIndependent) {
    zt::fresh_machine({{"ADAPTER", "vga"}});
    vt::bios(0x13);
    outp(0x3C8, 10);
    outp(0x3C9, 1);
    outp(0x3C7, 4);  // a read position, in the middle of writing entry 10
    EXPECT_EQ(inp(0x3C7), 3);
    EXPECT_EQ(inp(0x3C9), vga_state()->dac[12]);
    outp(0x3C9, 2);
    outp(0x3C9, 0xFF);  // six bits only
    outp(0x3C9, 4);     // entry 11 starts
    EXPECT_EQ(inp(0x3C8), 11);
    EXPECT_EQ(inp(0x3C9), vga_state()->dac[13]);
    EXPECT_EQ(inp(0x3C9), vga_state()->dac[14]);
    EXPECT_EQ(inp(0x3C9), vga_state()->dac[15]);  // entry 5 now
    outp(0x3C7, 10);
    EXPECT_EQ(inp(0x3C9), 1);
    EXPECT_EQ(inp(0x3C9), 2);
    EXPECT_EQ(inp(0x3C9), 0x3F);
    EXPECT_EQ(inp(0x3C9), 4);
    // The index wraps after entry 255.
    outp(0x3C8, 255);
    for (int i = 0; i < 4; ++i) outp(0x3C9, 7);
    EXPECT_EQ(inp(0x3C8), 0);
    EXPECT_EQ(vga_state()->dac[0], 7);
}

TEST_F(VideoBios, QueryPageAndDataArea) {
    zt::fresh_machine({{"ADAPTER", "video7"}});
    EXPECT_EQ(*real_ptr(0x0040, 0x10) & 0x30, 0x20);
    EXPECT_EQ(*real_ptr(0x0040, 0x49), 0x03);
    Regs r = vt::bios(0x6F00, 0);
    EXPECT_EQ(r.bx, 0x5637);
    // The Video Seven's modes only through its own call; the query then names them.
    vt::bios(0x67);
    EXPECT_EQ(vt::bios_mode(), 0x03);
    vt::bios(0x6F05, 0x67);
    r = vt::bios(0x0F00);
    EXPECT_EQ(r.al(), 0x67);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(r.bh(), 0);
    EXPECT_EQ(*real_ptr(0x0040, 0x49), 0x67);
    vt::bios(0x0501);
    EXPECT_EQ(vt::bios(0x0F00).bh(), 1);
    EXPECT_EQ(*real_ptr(0x0040, 0x62), 1);
    // Mode 07h moves the CRT controller to 3B4h.
    zt::fresh_machine({{"ADAPTER", "vga"}});
    vt::bios(0x07);
    EXPECT_EQ(inp(0x3CC) & 1, 0);
    EXPECT_TRUE(vt::crtc_present(0x3B4));
    EXPECT_FALSE(vt::crtc_present(0x3D4));
    EXPECT_EQ(*real_ptr(0x0040, 0x63), 0xB4);
    // Other chipsets do not answer the Video Seven's calls.
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    r = vt::bios(0x6F00, 0);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.ax, 0x6F00);
}

TEST_F(VideoBios, DisplayCombinationAndEgaInformation) {
    struct C {
        const char* adapter;
        bool dcc_answers;
        uint8_t dcc;
        bool ega_answers;
        uint8_t bh, bl, cl;
    };
    for (const C& c : {C{"et4000", true, 0x08, true, 0, 3, 9}, C{"vga,dcc=07,switches=11", true, 0x07, true, 0, 3, 11},
                       C{"ega", false, 0, true, 0, 3, 9}, C{"ega-mono", false, 0, true, 1, 3, 11},
                       C{"none", false, 0, false, 0, 0, 0}}) {
        zt::fresh_machine({{"ADAPTER", c.adapter}});
        Regs d = vt::bios(0x1A00, 0xABCD);
        if (c.dcc_answers) {
            EXPECT_EQ(d.al(), 0x1A) << c.adapter;
            EXPECT_EQ(d.bl(), c.dcc) << c.adapter;
        } else {
            EXPECT_EQ(d.ax, 0x1A00) << c.adapter;
            EXPECT_EQ(d.bx, 0xABCD) << c.adapter;
        }
        Regs e = vt::bios(0x1200, 0x0010, 0x7777);
        if (c.ega_answers) {
            EXPECT_EQ(e.bh(), c.bh) << c.adapter;
            EXPECT_EQ(e.bl(), c.bl) << c.adapter;
            EXPECT_EQ(e.ch(), 0) << c.adapter;
            EXPECT_EQ(e.cl(), c.cl) << c.adapter;
        } else {
            EXPECT_EQ(e.bx, 0x0010);
            EXPECT_EQ(e.cx, 0x7777);
        }
    }
}

TEST_F(VideoBios, HiColorCallsFollowTheConfiguration) {
    struct C {
        const char* adapter;
        bool sets;     // 10F0h answers
        int dac_type;  // 10F1h answer, 0 for none
    };
    for (const C& c :
         {C{"et4000", true, 1}, C{"et4000,hicolor=0", false, 0}, C{"vga", false, 0}, C{"et4000,dactype=2", true, 2},
          C{"ati,hicolorbios=0", false, 1}, C{"trident,hicolorbios=0,dactype=none", false, 0}}) {
        zt::fresh_machine({{"ADAPTER", c.adapter}});
        Regs s = vt::bios(0x10F0, 0x2E);
        if (c.sets) {
            EXPECT_EQ(s.ax, 0x0010) << c.adapter;
            EXPECT_EQ(vt::bios_mode(), 0x2E);
            EXPECT_EQ(vga_state()->mode.kind, ModeKind::HiColor15);
        } else {
            EXPECT_EQ(s.ax, 0x10F0) << c.adapter;
            EXPECT_EQ(vt::bios_mode(), 0x03);
        }
        Regs t = vt::bios(0x10F1, 0);
        if (c.dac_type) {
            EXPECT_EQ(t.al(), 0x10) << c.adapter;
            EXPECT_EQ(t.bl(), c.dac_type) << c.adapter;
        } else {
            EXPECT_EQ(t.ax, 0x10F1) << c.adapter;
            EXPECT_EQ(t.bx, 0) << c.adapter;
        }
    }
    // HiColor numbers other than 2Eh and 30h are refused, and so is a HiColor mode on an
    // adapter without bank switching.
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    EXPECT_EQ(vt::bios(0x10F0, 0x38).ah(), 1);
    zt::fresh_machine({{"ADAPTER", "vga:1024,hicolor=1"}});
    EXPECT_EQ(vt::bios(0x10F0, 0x2E).ax, 0x0110);
    // An ET3000's 512 KB hold neither HiColor mode.
    zt::fresh_machine({{"ADAPTER", "et3000"}});
    EXPECT_EQ(vt::bios(0x10F0, 0x2E).ax, 0x0110);
    EXPECT_EQ(vt::bios(0x10F0, 0x30).ax, 0x0110);
    EXPECT_EQ(vt::bios(0x10F1).bl(), 1);
    // The ATI's HiColor DAC shows in its extended registers.
    zt::fresh_machine({{"ADAPTER", "ati,hicolorbios=0"}});
    EXPECT_EQ(vt::get_reg(0x1CE, 0xB0) & 0x18, 0x08);
    EXPECT_NE(vt::get_reg(0x1CE, 0xA7) & 0x0A, 0);
    zt::fresh_machine({{"ADAPTER", "ati,hicolor=0"}});
    EXPECT_EQ(vt::get_reg(0x1CE, 0xB0), 0);
    EXPECT_EQ(vt::get_reg(0x1CE, 0xA7), 0);
}

TEST_F(VideoBios, AttributePaletteRead) {
    zt::fresh_machine({{"ADAPTER", "vga"}});
    vt::bios(0x12);
    uint8_t out[17];
    std::memset(out, 0xEE, sizeof out);
    vt::bios(0x1009, 0, 0, 0, out);
    const uint8_t want[17] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0};
    EXPECT_EQ(std::memcmp(out, want, 17), 0);
    // Through the attribute controller's ports: the flip-flop is reset by reading 3DAh.
    (void)inp(0x3DA);
    outp(0x3C0, 0x06);
    EXPECT_EQ(inp(0x3C1), 0x14);
    outp(0x3C0, 0x21);
    vt::bios(0x1009, 0, 0, 0, out);
    EXPECT_EQ(out[6], 0x21);
}

TEST_F(VideoBios, ProgramDefaultAdapterAndSettingOverride) {
    emu_video_default("none");
    EXPECT_EQ(vt::bios(0x0F00).ax, 0x0F00);
    EXPECT_EQ(inp(0x3CC), 0xFF);
    // The setting still chooses.
    zt::fresh_machine({{"ADAPTER", "trident"}});
    EXPECT_EQ(vt::bios(0x0F00).al(), 0x03);
    EXPECT_EQ(vga_state()->cfg.chipset, Chipset::Trident);
    emu_video_default("");
    zt::fresh_machine();
    EXPECT_EQ(vga_state()->cfg.chipset, Chipset::Et4000);
    EXPECT_EQ(vga_state()->vram.size(), 1024u * 1024u);
}

using VideoConfigParse = zt::MachineTest;

TEST_F(VideoConfigParse, RejectsWhatItCannotRead) {
    VideoConfig c;
    std::string why;
    for (const char* bad : {"s3", "et4000:300", "et4000,hicolor=2", "vga,dcc=XYZ", "ati,atirev=33", "vga,x",
                            "vga,mode=100", "et4000:", "et3000:768", "et3000:1024"}) {
        EXPECT_FALSE(video_config_parse(bad, c, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
    // An ET3000's bank register reaches eight 64 KB banks: 512 KB unless said otherwise.
    ASSERT_TRUE(video_config_parse("et3000", c));
    EXPECT_EQ(c.vram_kb, 512u);
    ASSERT_TRUE(video_config_parse("et3000:256", c));
    EXPECT_EQ(c.vram_kb, 256u);
    ASSERT_TRUE(video_config_parse("ati:512,atiport=2CE,atirev=1,atib0=18,atia7=0,rom=Tseng,rom=STB,mode=13", c));
    EXPECT_EQ(c.chipset, Chipset::Ati);
    EXPECT_EQ(c.vram_kb, 512u);
    EXPECT_EQ(c.ati_port, 0x2CE);
    EXPECT_EQ(c.ati_rev, '1');
    EXPECT_EQ(c.ati_b0, 0x18);
    EXPECT_EQ(c.rom_texts.size(), 2u);
    EXPECT_EQ(c.start_mode, 0x13);
    // A bad setting falls back to the default adapter.
    zt::fresh_machine({{"ADAPTER", "s3"}});
    EXPECT_EQ(vga_state()->cfg.chipset, Chipset::Et4000);
}

}  // namespace
