// What a display driver does to the emulated adapter, register by register: the BIOS calls,
// the chipsets' unlock sequences and bank routines, the DAC load and the banked row copy.
// The tests drive the hardware through these exactly as the driver will.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bios/interrupt.hpp"
#include "platform/bus/bus.hpp"
#include "platform/devices/video_config.hpp"

namespace vt {

// Loads AX to DX and the pointer into a fresh Regs, runs interrupt 10h through int86 and returns
// the registers as the handler left them. Callers compare them with their inputs to tell whether
// anything answered.
inline Regs bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, void* ptr = nullptr) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.ptr = ptr;
    int86(0x10, r);
    return r;
}

inline uint8_t bios_mode() { return bios(0x0F00).al(); }

// One word write puts the index in the low byte at port and the value in the high byte at port+1.
// For example, index 0Fh with value 05h is written as 050Fh.
inline void put_reg(uint16_t port, uint8_t index, uint8_t v) { outpw(port, static_cast<uint16_t>(index | (v << 8))); }
inline uint8_t get_reg(uint16_t port, uint8_t index) {
    outp(port, index);
    return inp(static_cast<uint16_t>(port + 1));
}

inline uint16_t rom_word(uint16_t off) {
    return static_cast<uint16_t>(real_ptr(0xC000, off)[0] | (real_ptr(0xC000, off)[1] << 8));
}

// The mode set of the driver: the Video Seven's modes through its own call.
inline void set_mode(Chipset c, uint8_t mode) {
    // Plain function 00h refuses the Video Seven's own modes such as 67h, so modes from 14h up on
    // that card go through 6F05h with the mode in BX.
    if (c == Chipset::Video7 && mode >= 0x14)
        bios(0x6F05, mode);
    else
        bios(mode);
}

// The extension routines' "on" half.
inline void ext_on(Chipset c) {
    switch (c) {
        case Chipset::Trident: {
            uint8_t gr6 = get_reg(0x3CE, 0x06);
            // Keeps every bit of GR06 except bits 2 and 3, which are set to 01. For example, 0Eh
            // becomes 06h.
            put_reg(0x3CE, 0x06, static_cast<uint8_t>((gr6 & 0xF3) | 0x04));
            outp(0x3C4, 0x0B);
            (void)inp(0x3C5);
            break;
        }
        case Chipset::Video7:
            // SR06 reads 0 while locked; EAh unlocks it, and writing when it is already unlocked
            // is skipped.
            if (get_reg(0x3C4, 0x06) == 0) put_reg(0x3C4, 0x06, 0xEA);
            break;
        case Chipset::Paradise:
            if ((get_reg(0x3CE, 0x0F) & 7) != 5) put_reg(0x3CE, 0x0F, 0x05);
            break;
        default: break;
    }
}

// The bank routines.
inline void select_bank(Chipset c, int b) {
    switch (c) {
        // The bank is written with bit 1 flipped, so bank 3 becomes 1.
        case Chipset::Trident: put_reg(0x3C4, 0x0E, static_cast<uint8_t>(b ^ 2)); break;
        case Chipset::Ati: {
            uint16_t port = rom_word(0x10);
            outp(port, 0xB2);
            uint8_t v = inp(static_cast<uint16_t>(port + 1));
            // Keeps bits 0 and 5 to 7 of register B2h and places the bank in bits 1 to 4. For
            // example, bank 3 gives 06h in those bits.
            v = static_cast<uint8_t>((v & 0xE1) | (b << 1));
            outpw(port, static_cast<uint16_t>(0xB2 | (v << 8)));
            break;
        }
        case Chipset::Video7: {
            uint8_t misc = inp(0x3CC);
            // Bit 1 of the bank goes to bit 5 of the miscellaneous output, which is read at 3CCh
            // and written at 3C2h. Bit 0 goes to SR F9, and bits 2 and 3 go into both two-bit
            // fields of SR F6's low nibble.
            outp(0x3C2, static_cast<uint8_t>((misc & ~0x20) | (((b >> 1) & 1) << 5)));
            put_reg(0x3C4, 0xF9, static_cast<uint8_t>(b & 1));
            uint8_t f6 = get_reg(0x3C4, 0xF6);
            uint8_t hi = static_cast<uint8_t>((b >> 2) & 3);
            put_reg(0x3C4, 0xF6, static_cast<uint8_t>((f6 & 0xF0) | hi | (hi << 2)));
            break;
        }
        case Chipset::Paradise: put_reg(0x3CE, 0x09, static_cast<uint8_t>(b * 16)); break;
        // Bank 3 gives 3 | (0Bh << 3) = 5Bh.
        case Chipset::Et3000: outp(0x3CD, static_cast<uint8_t>(b | ((b | 8) << 3))); break;
        // The bank goes into both nibbles, so bank 3 gives 33h.
        case Chipset::Et4000: outp(0x3CD, static_cast<uint8_t>(b | (b << 4))); break;
        case Chipset::None: break;
    }
}

inline void load_dac(const uint8_t* pal) {
    outp(0x3C8, 0);
    // The DAC holds six bits per component, so each byte is shifted right by two. For example, FCh
    // becomes 3Fh.
    for (int i = 0; i < 768; ++i) outp(0x3C9, static_cast<uint8_t>(pal[i] >> 2));
}

// The banked row copy: a row crosses at most one bank boundary.
inline void write_row(Chipset c, const uint8_t* row, int line, int x, int count, int sw, int sh) {
    const uint32_t bank_size = 0x10000;
    if (x + count >= sw) count = sw - x;
    if (count <= 0 || line < 0 || line >= sh) return;
    uint32_t off = uint32_t(line) * uint32_t(sw) + uint32_t(x);
    int bank = static_cast<int>(off / bank_size);
    select_bank(c, bank);
    uint32_t in = off % bank_size, room = bank_size - in;
    if (uint32_t(count) <= room) {
        std::memcpy(real_ptr(0xA000, static_cast<uint16_t>(in)), row, count);
    } else {
        std::memcpy(real_ptr(0xA000, static_cast<uint16_t>(in)), row, room);
        select_bank(c, bank + 1);
        std::memcpy(real_ptr(0xA000, 0), row + room, count - room);
    }
}

// The detection of the chipset, step by step as the driver does it.
struct Detected {
    // vga_only is set only when a VGA's switch settings are not colour; the two CRT controller
    // fields are filled only in the other case.
    int vga_present = 0, vga_only = 0, ega_colour = 0, crtc_colour = 0, crtc_mono = 0;
    Chipset chipset = Chipset::None;
};

inline bool rom_has(uint16_t off, const char* text) {
    return std::memcmp(real_ptr(0xC000, off), text, std::strlen(text)) == 0;
}
// Scans offsets 0 to limit-1 for the first character, then compares the rest at the next offset.
inline bool rom_search(uint16_t limit, char first, const char* rest) {
    for (uint32_t i = 0; i < limit; ++i)
        if (*real_ptr(0xC000, static_cast<uint16_t>(i)) == first && rom_has(static_cast<uint16_t>(i + 1), rest))
            return true;
    return false;
}

// Writes 66h to index 0Fh, reads it back and restores the saved value, so only a port with a
// register that holds the write answers true.
inline bool crtc_present(uint16_t port) {
    outp(port, 0x0F);
    uint8_t saved = inp(static_cast<uint16_t>(port + 1));
    outp(static_cast<uint16_t>(port + 1), 0x66);
    uint8_t v = inp(static_cast<uint16_t>(port + 1));
    outp(static_cast<uint16_t>(port + 1), saved);
    return v == 0x66;
}

inline int et4000_memory() {
    outp(0x3BF, 0x03);
    // Misc output bit 0 picks 3D8h or 3B8h; the tests record these two writes as BF03h and D8A0h.
    outp((inp(0x3CC) & 1) ? 0x3D8 : 0x3B8, 0xA0);
    static const int codes[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4};
    // The result is in 256 KB units: 0Ah gives 2 (512 KB), 0Bh gives 4 (1024 KB), and every other
    // masked value gives 1.
    return codes[get_reg(0x3D4, 0x37) & 0x0B];
}

inline int tseng_crtc33_test() {
    uint8_t v = get_reg(0x3D4, 0x33);
    // Writes the complement of CR33's low nibble, then restores it. The answer is 4000 only if the
    // nibble held what was written.
    put_reg(0x3D4, 0x33, static_cast<uint8_t>(~v & 0x0F));
    uint8_t back = get_reg(0x3D4, 0x33);
    put_reg(0x3D4, 0x33, v);
    return (back & 0x0F) == (~v & 0x0F) ? 4000 : 3000;
}

inline Chipset probe_ati() {
    if (!rom_has(0x30, " 761295520") || !rom_has(0x40, "31")) return Chipset::None;
    uint16_t port = rom_word(0x10);
    // The BBh read is done between emu_cli and emu_sti, which the ATI test counts.
    emu_cli();
    outp(port, 0xBB);
    uint8_t v = inp(static_cast<uint16_t>(port + 1));
    emu_sti();
    return (v & 0x20) ? Chipset::Ati : Chipset::None;
}

inline Chipset probe_paradise() {
    if (!rom_has(0x7D, "VGA=")) return Chipset::None;
    put_reg(0x3CE, 0x0F, 0x05);
    outp(0x3CE, 0x0B);
    // The word read returns the index in the low byte and GR0B in the high byte, so bit 15 is
    // GR0B's bit 7. GR0F is locked again with 0 before the answer is decided.
    uint16_t w = inpw(0x3CE);
    put_reg(0x3CE, 0x0F, 0x00);
    return (w & 0x8000) ? Chipset::Paradise : Chipset::None;
}

inline int trident_version() { return get_reg(0x3C4, 0x0B) & 0x0F; }
// CR1F bits 0 and 1 plus one, in 256 KB units, so at least 2 means 512 KB.
inline int trident_memory() { return (get_reg(0x3D4, 0x1F) & 3) + 1; }

inline Chipset probe_trident() {
    if (!rom_search(0x1000, 'T', "RIDENT")) return Chipset::None;
    return trident_version() >= 2 && trident_memory() >= 2 ? Chipset::Trident : Chipset::None;
}

inline Chipset probe_tseng() {
    if (!rom_search(0x1000, 'T', "seng") && !rom_search(0x400, 'S', "TB")) return Chipset::None;
    // The ET4000 branch also requires at least 512 KB.
    if (tseng_crtc33_test() == 4000) return et4000_memory() >= 2 ? Chipset::Et4000 : Chipset::None;
    uint8_t saved_mode = bios_mode();
    bios(0x0013);
    uint8_t seg = inp(0x3CD);
    // 64h is what select_bank writes on an ET3000 for bank 4. The word written into A000:1234 only
    // reads back if the chip takes that bank value; 3CDh and the earlier mode are then restored,
    // so detection leaves the mode it found.
    outp(0x3CD, 0x64);
    std::memcpy(real_ptr(0xA000, 0x1234), "\x34\x12", 2);
    uint16_t back = static_cast<uint16_t>(real_ptr(0xA000, 0x1234)[0] | (real_ptr(0xA000, 0x1234)[1] << 8));
    outp(0x3CD, seg);
    bios(saved_mode);
    return back == 0x1234 ? Chipset::Et3000 : Chipset::None;
}

inline Chipset probe_video7() {
    Regs r = bios(0x6F00, 0);
    if (r.bx != 0x5637) return Chipset::None;
    Regs m = bios(0x6F07);
    // AH bits 0 to 6 give the memory in 256 KB units, and at least 2 is required.
    return (m.ah() & 0x7F) >= 2 ? Chipset::Video7 : Chipset::None;
}

inline Detected detect() {
    Detected d;
    Regs r = bios(0x1A00);
    uint8_t dcc = r.bl();
    if (r.al() == 0x1A && (dcc == 0x07 || dcc == 0x08 || dcc == 0x0B || dcc == 0x0C)) {
        d.vga_present = 1;
        // The probes run in this order, and the first one that does not answer None wins.
        for (auto probe : {probe_ati, probe_paradise, probe_trident, probe_tseng, probe_video7}) {
            d.chipset = probe();
            if (d.chipset != Chipset::None) break;
        }
    }
    Regs e = bios(0x1200, 0x0010);
    // BL still 10h means no EGA answered. Otherwise CL/2 masked to three bits indexes the table:
    // CL=9 gives 4, which is colour, and CL=11 gives 5, which is not.
    if (e.bl() != 0x10) {
        static const int colour[8] = {0, 1, 0, 0, 1, 0, 1, 1};
        d.ega_colour = colour[(e.cl() / 2) & 7];
    }
    // A VGA without colour switch settings skips both CRT controller probes.
    if (d.vga_present && !d.ega_colour) {
        d.vga_only = 1;
    } else {
        d.crtc_mono = crtc_present(0x3B4);
        d.crtc_colour = crtc_present(0x3D4);
    }
    return d;
}

}  // namespace vt
