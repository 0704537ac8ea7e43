/*
 * Set-ups pick a resolution from the BIOS mode number, run the chip's extension routine
 * (tseng_setup runs none), then call install, which puts the 64 KB window at A000h and the chip's
 * bank routine in display_state.bank_select. An extension routine called with on saves the
 * registers it changes in display_state, and called with off it writes them back, so an off call
 * relies on an earlier on call. Each bank routine writes one bank number into the chip's bank
 * register or registers.
 */
#include "lib/display/svga_chipset.hpp"

#include "lib/display/display_state.hpp"
#include "lib/display/svga_detect.hpp"
#include "platform/bus/bus.hpp"

namespace {

uint8_t get_reg(uint16_t port, uint8_t index) {
    outp(port, index);
    return inp(static_cast<uint16_t>(port + 1));
}
// One word write puts the index in the low byte and the value in the high byte, so index and data
// ports get them together: index 0Eh with value 05h goes out as 050Eh.
void put_reg(uint16_t port, uint8_t index, uint8_t v) { outpw(port, static_cast<uint16_t>(index | (v << 8))); }

// Width and height are written only here, so a set-up that returns -13 before reaching this leaves
// them unchanged.
void install(BankSelectFn bank, int16_t w, int16_t h, int16_t* width, int16_t* height) {
    DisplayState& d = display_state;
    d.window_segment = 0xA000;
    d.bank_granularity_kb = 64;
    d.bank_select = bank;
    *width = w;
    *height = h;
}

}  // namespace

// Extension routines.

void trident_ext(int16_t on) {
    DisplayState& d = display_state;
    if (on) {
        // GR06 is saved before it is changed, because the off branch restores exactly this value.
        d.trident_gr06 = get_reg(0x3CE, 0x06);
        // Memory map A000h, 64 KB; the other bits kept.
        put_reg(0x3CE, 0x06, static_cast<uint8_t>((d.trident_gr06 & 0xF3) | 0x04));
        (void)get_reg(0x3C4, 0x0B);  // selects the new-mode registers
    } else {
        put_reg(0x3CE, 0x06, d.trident_gr06);
        // SR0B is written with 0 only when every bit of the saved GR06 outside bits 2 and 3 was
        // clear.
        if ((d.trident_gr06 & 0xF3) == 0) put_reg(0x3C4, 0x0B, 0x00);
    }
}

void ati_ext_port(int16_t on) {
    if (!on) return;
    // The port number is the little-endian word at C000:0010 of the video ROM. The off call does
    // nothing.
    const uint8_t* w = real_ptr(0xC000, 0x0010);
    display_state.ati_port = static_cast<uint16_t>(w[0] | (w[1] << 8));
}

void video7_ext(int16_t on) {
    DisplayState& d = display_state;
    if (on) {
        d.video7_sr06 = get_reg(0x3C4, 0x06);
        // When the saved SR06 is not 0, nothing is changed here and the off branch restores
        // nothing.
        if (d.video7_sr06 == 0) {
            put_reg(0x3C4, 0x06, 0xEA);
            d.video7_srf9 = get_reg(0x3C4, 0xF9);
            d.video7_srf6 = get_reg(0x3C4, 0xF6);
            d.video7_misc = inp(0x3CC);
        }
    } else if (d.video7_sr06 == 0) {
        outp(0x3C2, d.video7_misc);
        put_reg(0x3C4, 0xF9, d.video7_srf9);
        put_reg(0x3C4, 0xF6, d.video7_srf6);
        put_reg(0x3C4, 0x06, 0xAE);
    }
}

void paradise_ext(int16_t on) {
    DisplayState& d = display_state;
    if (on) {
        // Only the low three bits are kept, and 5 is written only when they were not 5 already.
        d.paradise_gr0f = get_reg(0x3CE, 0x0F) & 7;
        if (d.paradise_gr0f != 5) put_reg(0x3CE, 0x0F, 0x05);
    } else {
        put_reg(0x3CE, 0x09, 0x00);
        // GR0F is cleared only when the on call had to write it.
        if (d.paradise_gr0f != 5) put_reg(0x3CE, 0x0F, 0x00);
    }
}

// Bank routines.

void trident_set_bank(int16_t b) { put_reg(0x3C4, 0x0E, static_cast<uint8_t>(b ^ 2)); }

void ati_set_bank(int16_t b) {
    uint16_t port = display_state.ati_port;
    outp(port, 0xB2);
    uint8_t v = inp(static_cast<uint16_t>(port + 1));
    // The bank goes into bits 1 to 4 of register B2h and the other bits are kept: bank 5 gives 0Ah
    // there.
    v = static_cast<uint8_t>((v & 0xE1) | ((b << 1) & 0x1E));
    outpw(port, static_cast<uint16_t>(0xB2 | (v << 8)));
}

void video7_set_bank(int16_t b) {
    uint8_t misc = inp(0x3CC);
    // Bank bit 1 goes to bit 5 of the miscellaneous output, bit 0 to SRF9, and bits 2 and 3 to
    // both low bit pairs of SRF6. Bank 13 gives SRF9 = 1, misc bit 5 clear, and low nibble Fh in
    // SRF6.
    outp(0x3C2, static_cast<uint8_t>((misc & ~0x20) | (((b >> 1) & 1) << 5)));
    put_reg(0x3C4, 0xF9, static_cast<uint8_t>(b & 1));
    uint8_t f6 = get_reg(0x3C4, 0xF6);
    uint8_t hi = static_cast<uint8_t>((b >> 2) & 3);
    put_reg(0x3C4, 0xF6, static_cast<uint8_t>((f6 & 0xF0) | hi | (hi << 2)));
}

// Bank 3 is written as 30h.
void paradise_set_bank(int16_t b) { put_reg(0x3CE, 0x09, static_cast<uint8_t>(b * 16)); }

// The low three bits are the write bank, bits 3 to 5 repeat them, and bit 6 is set: bank 4 gives
// 64h.
void et3000_set_bank(int16_t b) { outp(0x3CD, static_cast<uint8_t>((b & 7) | (((b | 8) << 3) & 0x78))); }

// Both nibbles get the bank: bank 3 gives 33h.
void et4000_set_bank(int16_t b) { outp(0x3CD, static_cast<uint8_t>((b & 0x0F) | ((b & 0x0F) << 4))); }

// Set-ups.

int16_t trident_setup(int16_t mode, int16_t* width, int16_t* height) {
    int16_t w = 0, h = 0;
    switch (mode) {
        case 0x5C: w = 640, h = 400; break;
        case 0x5D: w = 640, h = 480; break;
        case 0x5E: w = 800, h = 600; break;
        case 0x62:
            // Mode 62h also needs version 3 and a memory code of at least 4. The return comes
            // before trident_ext, so no register has been touched.
            if (trident_version() != 3 || trident_memory() < 4) return -13;
            w = 1024, h = 768;
            break;
        default: return -13;
    }
    trident_ext(1);
    install(trident_set_bank, w, h, width, height);
    return 1;
}

int16_t ati_setup(int16_t mode, int16_t* width, int16_t* height) {
    // Any mode other than 62h or 63h gets 640 x 400, and no error is returned.
    int16_t w = 640, h = 400;
    if (mode == 0x62)
        w = 640, h = 480;
    else if (mode == 0x63)
        w = 800, h = 600;
    ati_ext_port(1);
    install(ati_set_bank, w, h, width, height);
    return 1;
}

int16_t video7_setup(int16_t mode, int16_t* width, int16_t* height) {
    int16_t m = mode;
    // Modes 1Ah to 1Dh are mapped onto 66h to 69h: 1Bh becomes 67h, which gives 640 x 480.
    if (m >= 0x1A && m <= 0x1D) m = static_cast<int16_t>(m - 0x1A + 0x66);
    int16_t w = 640, h = 400;
    if (m == 0x67)
        w = 640, h = 480;
    else if (m == 0x68)
        w = 720, h = 540;
    else if (m == 0x69)
        w = 800, h = 600;
    video7_ext(1);
    install(video7_set_bank, w, h, width, height);
    return 1;
}

int16_t paradise_setup(int16_t mode, int16_t* width, int16_t* height) {
    int16_t w = 640, h = mode == 0x5F ? 480 : 400;
    paradise_ext(1);
    install(paradise_set_bank, w, h, width, height);
    return 1;
}

int16_t tseng_setup(int16_t mode, int16_t* width, int16_t* height) {
    // The same CR33 test picks the 2Fh resolution, the memory check for 38h, and the bank routine.
    bool et4000 = tseng_crtc33_test() == 4000;
    int16_t w = 0, h = 0;
    switch (mode) {
        case 0x2D: w = 640, h = 350; break;
        case 0x2E: w = 640, h = 480; break;
        case 0x2F:
            if (et4000)
                w = 640, h = 400;
            else
                w = 720, h = 512;
            break;
        case 0x30: w = 800, h = 600; break;
        case 0x38:
            if (et4000 && et4000_memory() < 4) return -13;
            w = 1024, h = 768;
            break;
        default: return -13;
    }
    install(et4000 ? et4000_set_bank : et3000_set_bank, w, h, width, height);
    return 1;
}
