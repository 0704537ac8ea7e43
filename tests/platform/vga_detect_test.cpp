// The adapter answers the detection reads the way each fitted chipset does, and no other
// chipset's way.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/devices/vga.hpp"
#include "support/test_support.hpp"
#include "video_util.hpp"

namespace {

struct DetectCase {
    const char* adapter;
    int vga_present;
    Chipset chipset;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.adapter; }

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, FindsTheFittedChipsetOnly) {
    const DetectCase& c = GetParam();
    zt::fresh_machine({{"ADAPTER", c.adapter}});
    vt::Detected d = vt::detect();
    EXPECT_EQ(d.vga_present, c.vga_present);
    EXPECT_EQ(static_cast<int>(d.chipset), static_cast<int>(c.chipset)) << c.adapter;
    // Detection leaves the screen in the mode it found.
    if (c.vga_present) {
        EXPECT_EQ(vt::bios_mode(), 0x03);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, Detect,
    ::testing::Values(DetectCase{"et3000", 1, Chipset::Et3000}, DetectCase{"et3000:512", 1, Chipset::Et3000},
                      DetectCase{"et4000", 1, Chipset::Et4000}, DetectCase{"et4000:512", 1, Chipset::Et4000},
                      DetectCase{"ati", 1, Chipset::Ati}, DetectCase{"ati:512", 1, Chipset::Ati},
                      DetectCase{"paradise", 1, Chipset::Paradise}, DetectCase{"paradise:512", 1, Chipset::Paradise},
                      DetectCase{"trident", 1, Chipset::Trident}, DetectCase{"trident:512", 1, Chipset::Trident},
                      DetectCase{"video7", 1, Chipset::Video7}, DetectCase{"video7:512", 1, Chipset::Video7},
                      DetectCase{"vga", 1, Chipset::None},
                      // Too little memory, or too old a chip, for the driver's tests.
                      DetectCase{"et4000:256", 1, Chipset::None}, DetectCase{"et3000:256", 1, Chipset::None},
                      DetectCase{"trident:256", 1, Chipset::None}, DetectCase{"trident,trident=1", 1, Chipset::None},
                      DetectCase{"video7:256", 1, Chipset::None},
                      // ROM texts without the chip behind them.
                      DetectCase{"vga,rom=Tseng", 1, Chipset::Et3000}, DetectCase{"vga,rom=STB", 1, Chipset::Et3000},
                      DetectCase{"vga,rom=TRIDENT", 1, Chipset::None}, DetectCase{"vga,rom=VGA=", 1, Chipset::None},
                      DetectCase{"vga:1024,rom=Tseng", 1, Chipset::Et3000},
                      // Not a VGA by its display combination code.
                      DetectCase{"vga,dcc=FF", 0, Chipset::None}, DetectCase{"et4000,dcc=04", 0, Chipset::None},
                      DetectCase{"ega", 0, Chipset::None}, DetectCase{"ega-mono", 0, Chipset::None},
                      DetectCase{"none", 0, Chipset::None}),
    [](const ::testing::TestParamInfo<DetectCase>& i) {
        std::string n = i.param.adapter;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Detect, MemorySizeRegisters) {
    struct M {
        const char* adapter;
        int kb;
    };
    for (const M& m : {M{"et4000:256", 256}, M{"et4000:512", 512}, M{"et4000:1024", 1024}}) {
        zt::fresh_machine({{"ADAPTER", m.adapter}});
        EXPECT_EQ(vt::et4000_memory() * 256, m.kb) << m.adapter;
        EXPECT_EQ(vt::tseng_crtc33_test(), 4000);
    }
    for (const M& m : {M{"trident:256", 256}, M{"trident:512", 512}, M{"trident:1024", 1024}}) {
        zt::fresh_machine({{"ADAPTER", m.adapter}});
        EXPECT_EQ(vt::trident_memory() * 256, m.kb) << m.adapter;
        EXPECT_EQ(vt::trident_version(), 3);
    }
    for (const M& m : {M{"video7:256", 256}, M{"video7:512", 512}, M{"video7:1024", 1024}}) {
        zt::fresh_machine({{"ADAPTER", m.adapter}});
        Regs r = vt::bios(0x6F07);
        EXPECT_EQ((r.ah() & 0x7F) * 256, m.kb);
        EXPECT_TRUE(r.ah() & 0x80);
    }
    for (const M& m : {M{"paradise:256", 0x00}, M{"paradise:512", 0x80}, M{"paradise:1024", 0xC0}}) {
        zt::fresh_machine({{"ADAPTER", m.adapter}});
        vt::put_reg(0x3CE, 0x0F, 0x05);
        EXPECT_EQ(vt::get_reg(0x3CE, 0x0B), m.kb) << m.adapter;
        vt::put_reg(0x3CE, 0x0F, 0x00);
        EXPECT_EQ(vt::get_reg(0x3CE, 0x0B), 0x00) << "locked";
        EXPECT_EQ(vt::get_reg(0x3CE, 0x0F), 0x00);
    }
    // The ET3000 has no CR33; a plain VGA neither, nor GR0B, SR0B or CR1F of its own.
    zt::fresh_machine({{"ADAPTER", "et3000"}});
    EXPECT_EQ(vt::tseng_crtc33_test(), 3000);
    zt::fresh_machine({{"ADAPTER", "vga"}});
    EXPECT_EQ(vt::tseng_crtc33_test(), 3000);
    vt::put_reg(0x3CE, 0x0F, 0x05);
    EXPECT_EQ(vt::get_reg(0x3CE, 0x0B), 0x00);
    EXPECT_EQ(vt::trident_version(), 0);
    EXPECT_EQ(vt::get_reg(0x3D4, 0x1F), 0x00);
}

TEST(Detect, RomSignatures) {
    zt::fresh_machine({{"ADAPTER", "ati,atiport=2CE,atirev=5"}});
    EXPECT_EQ(*real_ptr(0xC000, 0), 0x55);
    EXPECT_EQ(*real_ptr(0xC000, 1), 0xAA);
    EXPECT_TRUE(vt::rom_has(0x30, " 761295520"));
    EXPECT_TRUE(vt::rom_has(0x40, "31"));
    EXPECT_EQ(*real_ptr(0xC000, 0x43), '5');
    EXPECT_EQ(vt::rom_word(0x10), 0x2CE);
    EXPECT_EQ(vt::probe_ati(), Chipset::Ati);
    EXPECT_GE(emu_cli_count(), 1u);
    // Register BBh answers at the named port only.
    outp(0x1CE, 0xBB);
    EXPECT_EQ(inp(0x1CF), 0xFF);

    zt::fresh_machine({{"ADAPTER", "paradise"}});
    EXPECT_TRUE(vt::rom_has(0x7D, "VGA="));
    EXPECT_FALSE(vt::rom_search(0x1000, 'T', "seng"));
    zt::fresh_machine({{"ADAPTER", "trident"}});
    EXPECT_TRUE(vt::rom_search(0x1000, 'T', "RIDENT"));
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    EXPECT_TRUE(vt::rom_search(0x1000, 'T', "seng"));
    EXPECT_FALSE(vt::rom_has(0x30, " 761295520"));
    zt::fresh_machine({{"ADAPTER", "none"}});
    EXPECT_NE(*real_ptr(0xC000, 0), 0x55);
}

TEST(Detect, CrtControllersAndEgaSwitches) {
    // A plain VGA: the switch settings 9 count as colour, so both CRT controller tests run:
    // only the colour one answers.
    zt::fresh_machine({{"ADAPTER", "vga"}});
    vt::Detected d = vt::detect();
    EXPECT_EQ(d.ega_colour, 1);
    EXPECT_EQ(d.vga_only, 0);
    EXPECT_EQ(d.crtc_colour, 1);
    EXPECT_EQ(d.crtc_mono, 0);
    // Switch settings of a monochrome group: the VGA alone.
    zt::fresh_machine({{"ADAPTER", "vga,switches=11"}});
    d = vt::detect();
    EXPECT_EQ(d.vga_only, 1);
    // A colour EGA and a monochrome EGA.
    zt::fresh_machine({{"ADAPTER", "ega"}});
    d = vt::detect();
    EXPECT_EQ(d.vga_present, 0);
    EXPECT_EQ(d.ega_colour, 1);
    EXPECT_EQ(d.crtc_colour, 1);
    EXPECT_EQ(d.crtc_mono, 0);
    zt::fresh_machine({{"ADAPTER", "ega-mono"}});
    d = vt::detect();
    EXPECT_EQ(d.ega_colour, 0);
    EXPECT_EQ(d.crtc_colour, 0);
    EXPECT_EQ(d.crtc_mono, 1);
    EXPECT_EQ(vt::bios_mode(), 0x07);
    // No adapter: nothing answers at all.
    zt::fresh_machine({{"ADAPTER", "none"}});
    d = vt::detect();
    EXPECT_EQ(d.ega_colour, 0);
    EXPECT_EQ(d.crtc_colour + d.crtc_mono, 0);
    Regs r = vt::bios(0x0F00, 0x1234);
    EXPECT_EQ(r.ax, 0x0F00);
    EXPECT_EQ(r.bx, 0x1234);
}

TEST(Detect, SequencerLocksAndModes) {
    // Video Seven: SR06 reads 0 locked and 1 unlocked; the bank registers ignore writes
    // while locked.
    zt::fresh_machine({{"ADAPTER", "video7"}});
    EXPECT_EQ(vt::get_reg(0x3C4, 0x06), 0);
    vt::put_reg(0x3C4, 0xF9, 1);
    EXPECT_EQ(vt::get_reg(0x3C4, 0xF9), 0);
    vt::put_reg(0x3C4, 0x06, 0xEA);
    EXPECT_EQ(vt::get_reg(0x3C4, 0x06), 1);
    vt::put_reg(0x3C4, 0xF9, 1);
    EXPECT_EQ(vt::get_reg(0x3C4, 0xF9), 1);
    vt::put_reg(0x3C4, 0x06, 0xAE);
    EXPECT_EQ(vt::get_reg(0x3C4, 0x06), 0);
    // Trident: SR0E is the bank only after a read of SR0B; a write to SR0B goes back to the
    // old registers.
    zt::fresh_machine({{"ADAPTER", "trident"}});
    vt::put_reg(0x3C4, 0x0E, 0x55);
    EXPECT_EQ(vga_state()->trident_bank, 0x02);
    EXPECT_EQ(vt::trident_version(), 3);
    vt::put_reg(0x3C4, 0x0E, 0x07);
    EXPECT_EQ(vga_state()->trident_bank, 0x07);
    vt::put_reg(0x3C4, 0x0B, 0x00);
    EXPECT_EQ(vt::get_reg(0x3C4, 0x0E), 0x55);
    // The ET4000 key is recorded; nothing depends on it.
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    EXPECT_EQ(vt::et4000_memory(), 4);
    ASSERT_EQ(vga_state()->tseng_key_writes.size(), 2u);
    EXPECT_EQ(vga_state()->tseng_key_writes[0], 0xBF03);
    EXPECT_EQ(vga_state()->tseng_key_writes[1], 0xD8A0);
}

TEST(Detect, ParadiseReadsItsIndexAndDataAsOneWord) {
    zt::fresh_machine({{"ADAPTER", "paradise:1024"}});
    vt::put_reg(0x3CE, 0x0F, 0x05);
    outp(0x3CE, 0x0B);
    EXPECT_EQ(inpw(0x3CE), 0xC00B);
}

}  // namespace
