/*
 * Implements the video BIOS over the adapter state that vga_state supplies. build_rom writes the
 * option ROM image with the chipset's identifying texts, and int10 answers the functions chosen by
 * AH. Every mode change goes through set_mode, which asks the adapter device and then mirrors the
 * result into the BIOS data area. video_bios_install needs the adapter installed first; with no
 * adapter state it removes the handler and clears the ROM.
 */
#include "platform/bios/video.hpp"

#include <cstring>

#include "platform/bios/interrupt.hpp"
#include "platform/bus/bus.hpp"
#include "platform/devices/vga.hpp"

namespace {

constexpr uint32_t kRom = 0xC0000;
constexpr uint32_t kRomSize = 0x8000;
constexpr uint32_t kBda = 0x400;

// Pointer into the BIOS data area at linear 400h, that is segment 0040h.
uint8_t* bda(uint16_t off) { return real_mem() + kBda + off; }

void put_text(uint32_t off, const char* text) { std::memcpy(real_mem() + kRom + off, text, std::strlen(text)); }

void build_rom(const VideoConfig& c) {
    uint8_t* rom = real_mem() + kRom;
    real_mem_zero(kRom, kRomSize);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    // Size in 512-byte blocks: 8000h / 512 = 40h.
    rom[2] = kRomSize / 512;
    switch (c.chipset) {
        case Chipset::Ati:
            rom[0x10] = static_cast<uint8_t>(c.ati_port & 0xFF);
            rom[0x11] = static_cast<uint8_t>(c.ati_port >> 8);
            put_text(0x30, " 761295520");
            put_text(0x40, "31");
            rom[0x43] = static_cast<uint8_t>(c.ati_rev);
            break;
        case Chipset::Paradise: put_text(0x7D, "VGA="); break;
        case Chipset::Trident: put_text(0x100, "TRIDENT"); break;
        case Chipset::Et3000:
        case Chipset::Et4000: put_text(0x100, "Tseng"); break;
        case Chipset::Video7:
        case Chipset::None: break;
    }
    uint32_t at = 0x200;
    for (const auto& t : c.rom_texts) {
        // Each extra text is followed by one zero byte left from the clearing, and copying stops
        // at the first text that does not fit: "AB" and "CDE" land at 0200h and 0203h.
        if (at + t.size() + 1 > kRomSize) break;
        std::memcpy(rom + at, t.data(), t.size());
        at += static_cast<uint32_t>(t.size()) + 1;
    }
}

void store_mode_in_bda(const VgaState& s) {
    *bda(0x49) = s.mode.number;
    bda(0x4A)[0] = s.mode.columns;
    bda(0x4A)[1] = 0;
    *bda(0x62) = s.page;
    // Bit 0 of the misc register picks the CRT controller port: 3D4h when set, 3B4h when clear.
    uint16_t crtc = (s.misc & 1) ? 0x3D4 : 0x3B4;
    bda(0x63)[0] = static_cast<uint8_t>(crtc & 0xFF);
    bda(0x63)[1] = static_cast<uint8_t>(crtc >> 8);
}

bool set_mode(uint8_t number, bool hicolor, bool keep) {
    VgaState* s = vga_state();
    // The data area is written only when the device accepted the mode, so a refused mode leaves it
    // as it was.
    if (!vga_device_set_mode(number, hicolor, keep)) return false;
    store_mode_in_bda(*s);
    return true;
}

void int10(Regs& r) {
    VgaState* sp = vga_state();
    // Without adapter state the registers stay as they were.
    if (!sp) return;
    VgaState& s = *sp;
    const VideoConfig& c = s.cfg;
    bool vga = c.kind == AdapterKind::Vga;
    switch (r.ah()) {
        case 0x00: {
            // Bit 7 asks to keep the memory and is not part of the mode number.
            uint8_t mode = r.al() & 0x7F;
            // The Video Seven's own modes are reached through its extension call only.
            if (c.chipset == Chipset::Video7 && mode >= 0x14) return;
            set_mode(mode, false, (r.al() & 0x80) != 0);
            return;
        }
        case 0x05:
            s.page = r.al();
            *bda(0x62) = s.page;
            return;
        case 0x0F:
            r.set_al(s.mode.number);
            r.set_ah(s.mode.columns);
            r.set_bh(s.page);
            return;
        case 0x10:
            if (r.al() == 0x09 && vga) {
                if (r.ptr) {
                    uint8_t* out = static_cast<uint8_t*>(r.ptr);
                    for (int i = 0; i < 16; ++i) out[i] = s.attr[i];
                    out[16] = s.attr[0x11];
                }
                return;
            }
            if (r.al() == 0xF0 && c.hicolor_bios) {
                bool ok = (r.bl() == 0x2E || r.bl() == 0x30) && set_mode(r.bl(), true, false);
                r.set_al(0x10);
                r.set_ah(ok ? 0x00 : 0x01);
                return;
            }
            if (r.al() == 0xF1 && c.dac_type != 0) {
                r.set_al(0x10);
                r.set_bl(static_cast<uint8_t>(c.dac_type));
                return;
            }
            return;
        case 0x12:
            if (r.bl() == 0x10) {
                r.set_bh(c.mono ? 1 : 0);
                // Memory above 256 KB is reported as 256 KB: 256 gives BL = 3, 128 gives 1, and 64
                // gives 0.
                uint32_t kb = c.vram_kb > 256 ? 256 : c.vram_kb;
                r.set_bl(static_cast<uint8_t>(kb / 64 - 1));
                r.set_ch(0);
                r.set_cl(c.switches);
            }
            return;
        case 0x1A:
            if (r.al() == 0x00 && vga) {
                r.set_al(0x1A);
                r.set_bl(c.dcc);
                r.set_bh(0);
            }
            return;
        case 0x6F:
            if (c.chipset != Chipset::Video7) return;
            if (r.al() == 0x00) {
                r.bx = 0x5637;
            } else if (r.al() == 0x05) {
                set_mode(r.bl() & 0x7F, false, (r.bl() & 0x80) != 0);
            } else if (r.al() == 0x07) {
                // 512 KB of video RAM gives AH = 82h.
                r.set_ah(static_cast<uint8_t>(0x80 | (c.vram_kb / 256)));
                r.set_al(0);
            }
            return;
        default: return;
    }
}

}  // namespace

void video_bios_install() {
    VgaState* s = vga_state();
    if (!s) {
        emu_set_vector(0x10, nullptr);
        bus_release_memory("video-rom");
        real_mem_zero(kRom, kRomSize);
        return;
    }
    build_rom(s->cfg);
    bus_release_memory("video-rom");
    // The earlier install's claim is released before the same range is claimed again.
    bus_claim_memory(kRom, kRomSize, "video-rom");
    // Equipment byte bits 4-5: the initial display, 80-column colour or monochrome.
    uint8_t& equip = *bda(0x10);
    equip = static_cast<uint8_t>((equip & ~0x30) | (s->cfg.mono ? 0x30 : 0x20));
    emu_set_vector(0x10, int10);
    // If the adapter refuses the configured start mode, mode 07h (monochrome) or 03h is set
    // instead.
    if (!set_mode(s->cfg.start_mode, false, false)) set_mode(s->cfg.mono ? 0x07 : 0x03, false, false);
}
