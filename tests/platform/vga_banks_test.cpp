// Bank switching and the window: each chipset's modes can be set, a bank selected with the
// chipset's own routine, and a byte written through A000h lands at bank base + offset.
#include <gtest/gtest.h>

#include <string>

#include "platform/devices/vga.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"
#include "video_util.hpp"

namespace {

struct ChipModes {
    const char* adapter;
    Chipset chipset;
    std::vector<uint8_t> modes;
};

const std::vector<ChipModes>& chips() {
    static const std::vector<ChipModes> c = {
        {"et3000:512", Chipset::Et3000, {0x2D, 0x2E, 0x2F, 0x30, 0x13}},
        {"et4000:1024", Chipset::Et4000, {0x2E, 0x2F, 0x30, 0x38, 0x13}},
        {"ati:1024", Chipset::Ati, {0x61, 0x62, 0x63}},
        {"paradise:1024", Chipset::Paradise, {0x5E, 0x5F}},
        {"trident:1024", Chipset::Trident, {0x5C, 0x5D, 0x5E, 0x62}},
        {"video7:1024", Chipset::Video7, {0x66, 0x67, 0x68, 0x69}},
    };
    return c;
}

uint8_t vram_at(uint32_t addr) {
    vga_sync();
    return vga_state()->vram.at(addr);
}

using Banks = zt::MachineTest;

TEST_F(Banks, ByteLandsAtBankBasePlusOffset) {
    int checked = 0;
    for (const auto& chip : chips()) {
        zt::fresh_machine({{"ADAPTER", chip.adapter}});
        for (uint8_t mode : chip.modes) {
            vt::set_mode(chip.chipset, mode);
            ASSERT_EQ(vt::bios_mode(), mode) << chip.adapter;
            vt::ext_on(chip.chipset);
            uint32_t bytes = vga_mode_bytes(vga_state()->mode);
            int last = static_cast<int>((bytes - 1) / 0x10000);
            // Mode 13h is one linear window even on a Tseng, as long as bank 0 is selected.
            if (mode == 0x13) last = 0;
            for (int bank : {0, 1, last}) {
                if (bank > last) continue;
                for (uint16_t off : {uint16_t(0x0000), uint16_t(0x1234), uint16_t(0xFFFF)}) {
                    vt::select_bank(chip.chipset, bank);
                    uint8_t v = static_cast<uint8_t>(0x40 + bank * 7 + (off & 0x0F));
                    *real_ptr(0xA000, off) = v;
                    EXPECT_EQ(vram_at(uint32_t(bank) * 0x10000 + off), v)
                        << chip.adapter << " mode " << std::hex << int(mode) << " bank " << bank << " off " << off;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 150);
}

TEST_F(Banks, ParadiseSelectsIn4KbSteps) {
    zt::fresh_machine({{"ADAPTER", "paradise"}});
    vt::bios(0x5F);
    // Locked, GR09 is not taken.
    vt::put_reg(0x3CE, 0x09, 0x05);
    *real_ptr(0xA000, 0x0010) = 0x11;
    EXPECT_EQ(vram_at(0x10), 0x11);
    vt::ext_on(Chipset::Paradise);
    vt::put_reg(0x3CE, 0x09, 0x05);
    *real_ptr(0xA000, 0x0010) = 0x22;
    EXPECT_EQ(vram_at(5 * 0x1000 + 0x10), 0x22);
    // The window overlaps the previous one: what was stored through it is still there.
    vt::put_reg(0x3CE, 0x09, 0x04);
    EXPECT_EQ(*real_ptr(0xA000, 0x1010), 0x22);
}

TEST_F(Banks, TridentBankBitOneIsInverted) {
    zt::fresh_machine({{"ADAPTER", "trident"}});
    vt::bios(0x5D);
    vt::ext_on(Chipset::Trident);
    vt::put_reg(0x3C4, 0x0E, 0x00);  // bank 2
    *real_ptr(0xA000, 0x0100) = 0x5A;
    EXPECT_EQ(vram_at(2 * 0x10000 + 0x100), 0x5A);
    vt::put_reg(0x3C4, 0x0E, 0x03);  // bank 1
    *real_ptr(0xA000, 0x0100) = 0xA5;
    EXPECT_EQ(vram_at(1 * 0x10000 + 0x100), 0xA5);
}

TEST_F(Banks, VideoSevenBankBitsComeFromThreeRegisters) {
    zt::fresh_machine({{"ADAPTER", "video7"}});
    vt::bios(0x6F05, 0x69);
    vt::ext_on(Chipset::Video7);
    for (int b = 0; b < 15; ++b) {
        vt::select_bank(Chipset::Video7, b);
        EXPECT_EQ(vga_bank_base(), uint32_t(b) << 16);
    }
    // Locked again, the bank registers stay where they are.
    vt::select_bank(Chipset::Video7, 5);
    vt::put_reg(0x3C4, 0x06, 0xAE);
    vt::put_reg(0x3C4, 0xF9, 0x00);
    EXPECT_EQ(vga_bank_base(), 5u << 16);
}

TEST_F(Banks, AbsentBankReadsAllOnesAndDropsWrites) {
    zt::fresh_machine({{"ADAPTER", "et4000:512"}});
    vt::bios(0x30);
    vt::select_bank(Chipset::Et4000, 9);
    *real_ptr(0xA000, 0x0040) = 0x12;
    EXPECT_EQ(*real_ptr(0xA000, 0x0040), 0xFF);
    vt::select_bank(Chipset::Et4000, 7);
    *real_ptr(0xA000, 0x0040) = 0x34;
    EXPECT_EQ(*real_ptr(0xA000, 0x0040), 0x34);
    vt::select_bank(Chipset::Et4000, 9);
    vt::select_bank(Chipset::Et4000, 7);
    EXPECT_EQ(*real_ptr(0xA000, 0x0040), 0x34);
    for (uint8_t v : vga_state()->vram) ASSERT_TRUE(v == 0 || v == 0x34);
}

TEST_F(Banks, SplitReadAndWriteBanksAreCounted) {
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    vt::bios(0x2E);
    vt::select_bank(Chipset::Et4000, 3);
    EXPECT_EQ(vga_state()->bank_splits, 0u);
    outp(0x3CD, 0x13);
    EXPECT_EQ(vga_state()->bank_splits, 1u);
    zt::fresh_machine({{"ADAPTER", "et3000"}});
    vt::bios(0x2E);
    vt::select_bank(Chipset::Et3000, 3);
    EXPECT_EQ(vga_state()->bank_splits, 0u);
    outp(0x3CD, 0x43);
    EXPECT_EQ(vga_state()->bank_splits, 1u);
}

TEST_F(Banks, ModeThirteenIsLinearExceptOnTseng) {
    // A Paradise bank register does not move mode 13h's window.
    zt::fresh_machine({{"ADAPTER", "paradise"}});
    vt::bios(0x13);
    vt::ext_on(Chipset::Paradise);
    vt::put_reg(0x3CE, 0x09, 0x10);
    *real_ptr(0xA000, 0x0005) = 0x77;
    EXPECT_EQ(vram_at(5), 0x77);
    // A Tseng segment register does.
    zt::fresh_machine({{"ADAPTER", "et3000"}});
    vt::bios(0x13);
    outp(0x3CD, 0x64);
    *real_ptr(0xA000, 0x0005) = 0x66;
    EXPECT_EQ(vram_at(4 * 0x10000 + 5), 0x66);
}

TEST_F(Banks, WindowBelongsToTheAdapterOnlyInGraphicsModes) {
    zt::fresh_machine({{"ADAPTER", "et4000"}});
    EXPECT_FALSE(vga_state()->window_mapped);
    // In a text mode A000h is free: a board may put its window there without a conflict.
    EXPECT_EQ(bus_claim_memory(0xA0000, 0x8000, "a-board"), 0);
    vt::bios(0x2E);
    EXPECT_TRUE(vga_state()->window_mapped);
    EXPECT_GE(bus_memory_conflicts(), 1u);
}

}  // namespace
