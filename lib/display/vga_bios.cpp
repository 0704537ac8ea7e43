/*
 * Wraps video BIOS interrupt 10h and the VGA DAC ports to set, read and restore modes and
 * palettes.
 */
#include "lib/display/vga_bios.hpp"

#include "lib/display/display_mode.hpp"

#include "platform/bios/interrupt.hpp"
#include "platform/bus/bus.hpp"

namespace {

Regs video(uint16_t ax, uint16_t bx = 0, void* ptr = nullptr) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.ptr = ptr;
    int86(0x10, r);
    return r;
}

}  // namespace

int16_t vga_set_bios_mode(int16_t mode) {
    uint8_t m = static_cast<uint8_t>(mode);
    // Equipment byte bits 4-5: 11b monochrome 80 columns, 10b colour 80 columns.
    uint8_t* equip = real_ptr(0x0040, 0x0010);
    bool mono = m == 0x07 || m == 0x0F;
    *equip = static_cast<uint8_t>((*equip & 0xCF) | (mono ? 0x30 : 0x20));
    video(m);
    // Function 0Fh reports the mode in AL. On a mismatch the hicolor flag and the page are left
    // untouched.
    if (video(0x0F00).al() != m) return -14;
    display_state.hicolor_on = 0;
    // Function 05h with AL 0 selects display page 0.
    video(0x0500);
    return 0;
}

void vga_get_bios_mode(int16_t* mode, int16_t* page) {
    Regs r = video(0x0F00);
    if (mode) *mode = r.al();
    if (page) *page = r.bh();
}

void vga_restore_mode(int16_t mode, int16_t) {
    video(static_cast<uint8_t>(mode));
    display_state.hicolor_on = 0;
}

void vga_load_dac(const uint8_t* palette) {
    outp(0x3C8, 0);
    // The write index starts at 0 and advances after each R, G, B triple, so 768 bytes fill all
    // 256 entries; >> 2 keeps the top 6 bits.
    for (int i = 0; i < 768; ++i) outp(0x3C9, static_cast<uint8_t>(palette[i] >> 2));
}

int16_t vga_read_dac(uint8_t* buffer) {
    // Function 1Ah answers with 1Ah in AL only on VGA-class adapters.
    if (video(0x1A00).al() != 0x1A) return 0;
    uint8_t mode = video(0x0F00).al();
    auto read_entry = [](uint8_t index, uint8_t* out) {
        outp(0x3C7, index);
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(inp(0x3C9) << 2);
    };
    if (mode == 0x10 || mode == 0x12) {
        uint8_t regs[17] = {};
        // Function 1009h fills 16 palette registers plus the overscan byte; each register value is
        // the DAC index read below.
        video(0x1009, 0, regs);
        for (int i = 0; i < 16; ++i) read_entry(regs[i], buffer + 3 * i);
        return 48;
    }
    outp(0x3C7, 0);
    for (int i = 0; i < 768; ++i) buffer[i] = static_cast<uint8_t>(inp(0x3C9) << 2);
    return 768;
}
