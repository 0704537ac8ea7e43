/*
 * Port handlers for the adapter at 3B0h to 3DFh and for the optional ATI index and data pair, all
 * reached through the bus with the VgaState as context. Each index port stores an index. The
 * matching data port goes through a read or write helper that chooses by adapter kind, chipset and
 * unlock state what is stored, what reads back and what is dropped. Writes to bank registers call
 * vga_bank_changed, which moves the window at once. Reading the status port resets the attribute
 * controller's index/data toggle.
 */
#include "platform/devices/vga_ports.hpp"

#include <new>

#include "platform/bus/bus.hpp"

namespace {

bool is_ega(const VgaState& s) { return s.cfg.kind == AdapterKind::Ega; }
bool is_tseng(const VgaState& s) { return s.cfg.chipset == Chipset::Et3000 || s.cfg.chipset == Chipset::Et4000; }
// Paradise GR09 to GR0Eh are reachable only while GR0Fh's low three bits are 5, so 05h and 0Dh
// both unlock.
bool paradise_unlocked(const VgaState& s) { return (s.gr[0x0F] & 7) == 5; }

// The CRT controller answers at 3Dxh with Misc bit 0 set, at 3Bxh with it clear.
bool crtc_here(const VgaState& s, uint16_t port) {
    // Example: Misc 43h has bit 0 set, so 3D4h answers, while 3B4h reads FFh and drops writes.
    bool colour = (port & 0xFFF0) == 0x3D0;
    return colour == ((s.misc & 1) != 0);
}

// An EGA reads back only 0Ch to 11h and a VGA reads back 00h to 18h. Unknown indexes read 0.
// Trident 1Fh is memory size / 256 - 1: 512 KB gives 1 and 1 MB gives 3.
uint8_t crtc_read(VgaState& s) {
    uint8_t i = s.crtc_index;
    if (is_ega(s)) return i >= 0x0C && i <= 0x11 ? s.crtc[i] : 0xFF;
    if (i <= 0x18) return s.crtc[i];
    switch (s.cfg.chipset) {
        case Chipset::Et4000:
            if (i == 0x37) return s.cfg.vram_kb >= 1024 ? 0x0B : s.cfg.vram_kb >= 512 ? 0x0A : 0x09;
            if (i == 0x33) return s.crtc[i] & 0x0F;
            if (i >= 0x32 && i <= 0x36) return s.crtc[i];
            break;
        case Chipset::Trident:
            if (i == 0x1F) return static_cast<uint8_t>((s.cfg.vram_kb / 256 - 1) & 3);
            break;
        default: break;
    }
    return 0x00;
}

// All adapters, the EGA included, store 00h to 18h. Past 18h, only ET4000 indexes 32h to 36h are
// kept.
void crtc_write(VgaState& s, uint8_t v) {
    uint8_t i = s.crtc_index;
    if (i <= 0x18) {
        s.crtc[i] = v;
        return;
    }
    // Only the ET4000 has CR33 (its low four bits); the key is not needed for it.
    if (s.cfg.chipset == Chipset::Et4000 && i >= 0x32 && i <= 0x36) s.crtc[i] = i == 0x33 ? (v & 0x0F) : v;
}

// Reading Trident SR0B switches the chip to its new mode, so the SR0E read after it returns the
// bank value. Video Seven SR06 reads 1 while the extensions are unlocked.
uint8_t seq_read(VgaState& s) {
    uint8_t i = s.seq_index;
    if (i <= 0x04) return s.seq[i];
    switch (s.cfg.chipset) {
        case Chipset::Video7:
            if (i == 0x06) return s.v7_unlocked ? 1 : 0;
            if (i >= 0x80) return s.seq[i];
            break;
        case Chipset::Trident:
            if (i == 0x0B) {
                s.trident_new_mode = true;
                return s.cfg.trident_version & 0x0F;
            }
            if (i == 0x0E) return s.trident_new_mode ? s.trident_bank : s.trident_old_0e;
            break;
        default: break;
    }
    return 0x00;
}

// Video Seven: writing EAh to SR06 unlocks, and any other value locks again. Extended writes made
// while locked are dropped. SR F6h = 04h gives read bank 1 and write bank 0, so it counts as a
// split. Trident: writing SR0B goes back to the old mode.
void seq_write(VgaState& s, uint8_t v) {
    uint8_t i = s.seq_index;
    if (i <= 0x04) {
        s.seq[i] = v;
        return;
    }
    switch (s.cfg.chipset) {
        case Chipset::Video7:
            if (i == 0x06) {
                s.v7_unlocked = v == 0xEA;
            } else if (i >= 0x80 && s.v7_unlocked) {
                s.seq[i] = v;
                if (i == 0xF6 && ((v >> 2) & 3) != (v & 3)) s.bank_splits++;
                if (i == 0xF6 || i == 0xF9) vga_bank_changed();
            }
            break;
        case Chipset::Trident:
            if (i == 0x0B) {
                s.trident_new_mode = false;
            } else if (i == 0x0E) {
                if (s.trident_new_mode) {
                    s.trident_bank = v;
                    vga_bank_changed();
                } else {
                    s.trident_old_0e = v;
                }
            }
            break;
        default: break;
    }
}

// GR0Fh reads back whether locked or not. GR0Bh reports memory size: C0h for 1 MB, 80h for 512 KB.
uint8_t gr_read(VgaState& s) {
    uint8_t i = s.gr_index;
    if (i <= 0x08) return s.gr[i];
    if (s.cfg.chipset == Chipset::Paradise) {
        if (i == 0x0F) return s.gr[i];
        if (!paradise_unlocked(s)) return 0x00;
        if (i == 0x0B) return s.cfg.vram_kb >= 1024 ? 0xC0 : s.cfg.vram_kb >= 512 ? 0x80 : 0x00;
        if (i >= 0x09 && i <= 0x0E) return s.gr[i];
    }
    return 0x00;
}

// GR0Bh is read-only, and only GR09 moves the window.
void gr_write(VgaState& s, uint8_t v) {
    uint8_t i = s.gr_index;
    if (i <= 0x08) {
        s.gr[i] = v;
        return;
    }
    if (s.cfg.chipset != Chipset::Paradise) return;
    if (i == 0x0F) {
        s.gr[i] = v;
    } else if (paradise_unlocked(s) && i >= 0x09 && i <= 0x0E && i != 0x0B) {
        s.gr[i] = v;
        if (i == 0x09) vga_bank_changed();
    }
}

// Bits 0 and 3 alternate: the first read gives 09h and the next gives 00h.
uint8_t status_read(VgaState& s) {
    s.attr_data_next = false;
    // Display enable and vertical retrace flip on every read, so that loops waiting for
    // either end.
    s.status_toggle ^= 0x09;
    return s.status_toggle;
}

// Each entry takes three reads. Because the index is a uint8_t, it wraps from 255 to 0, so the
// largest offset is 767.
uint8_t dac_data_read(VgaState& s) {
    uint8_t v = s.dac[s.dac_read_index * 3 + s.dac_read_part];
    if (++s.dac_read_part == 3) {
        s.dac_read_part = 0;
        s.dac_read_index++;
    }
    return v;
}

// Values are masked to six bits, so FFh is stored as 3Fh.
void dac_data_write(VgaState& s, uint8_t v) {
    s.dac[s.dac_write_index * 3 + s.dac_write_part] = v & 0x3F;
    s.dac_loaded = true;
    if (++s.dac_write_part == 3) {
        s.dac_write_part = 0;
        s.dac_write_index++;
    }
}

void tseng_segment_write(VgaState& s, uint8_t v) {
    s.tseng_segment = v;
    // The ET3000 read bank is in bits 3 to 5 and the ET4000 read bank in the high nibble. Example:
    // ET4000 21h gives read bank 2 and write bank 1, counts as a split, and moves the window to
    // 10000h.
    bool split = s.cfg.chipset == Chipset::Et3000 ? ((v >> 3) & 7) != (v & 7) : (v >> 4) != (v & 0x0F);
    if (split) s.bank_splits++;
    vga_bank_changed();
}

// On an EGA most registers read FFh, but its CRTC data still answers through crtc_read.
uint8_t vga_in(void* ctx, uint16_t port) {
    VgaState& s = *static_cast<VgaState*>(ctx);
    bool ega = is_ega(s);
    switch (port) {
        case 0x3B4:
        case 0x3D4:
            if (!crtc_here(s, port) || ega) return 0xFF;
            return s.crtc_index;
        case 0x3B5:
        case 0x3D5:
            if (!crtc_here(s, port)) return 0xFF;
            return crtc_read(s);
        case 0x3BA:
        case 0x3DA:
            if (!crtc_here(s, port)) return 0xFF;
            return status_read(s);
        case 0x3C0: return ega ? 0xFF : s.attr_index;
        // The index can reach 1Fh, but only 21 entries exist, so indexes 15h to 1Fh read 0.
        case 0x3C1: return ega ? 0xFF : (s.attr_index < s.attr.size() ? s.attr[s.attr_index] : 0x00);
        case 0x3C2: return 0x10;  // input status 0: the switch sense line
        case 0x3C4: return ega ? 0xFF : s.seq_index;
        case 0x3C5: return ega ? 0xFF : seq_read(s);
        case 0x3CE: return ega ? 0xFF : s.gr_index;
        case 0x3CF: return ega ? 0xFF : gr_read(s);
        case 0x3CC: return ega ? 0xFF : s.misc;
        case 0x3C6: return ega ? 0xFF : s.pel_mask;
        case 0x3C7: return ega ? 0xFF : s.dac_state;
        case 0x3C8: return ega ? 0xFF : s.dac_write_index;
        case 0x3C9: return ega ? 0xFF : dac_data_read(s);
        case 0x3CD: return is_tseng(s) ? s.tseng_segment : 0xFF;
        default: return 0xFF;
    }
}

void vga_out(void* ctx, uint16_t port, uint8_t v) {
    VgaState& s = *static_cast<VgaState*>(ctx);
    bool ega = is_ega(s);
    switch (port) {
        case 0x3B4:
        case 0x3D4:
            if (crtc_here(s, port)) s.crtc_index = v;
            break;
        case 0x3B5:
        case 0x3D5:
            if (crtc_here(s, port)) crtc_write(s, v);
            break;
        case 0x3B8:
        case 0x3D8:
        case 0x3BF:
            // Only recorded (tests read the key sequence): a write the host has no memory to
            // record is not, and the port takes it all the same.
            try {
                if (is_tseng(s)) s.tseng_key_writes.push_back(static_cast<uint16_t>((port & 0xFF) << 8 | v));
            } catch (const std::bad_alloc&) {
            }
            break;
        case 0x3C0:
            // Writes alternate between index and data. Data aimed at indexes 15h to 1Fh is
            // dropped, but the toggle still flips.
            if (!s.attr_data_next) {
                s.attr_index = v & 0x1F;
            } else if (s.attr_index < s.attr.size()) {
                s.attr[s.attr_index] = v;
            }
            s.attr_data_next = !s.attr_data_next;
            break;
        case 0x3C2: {
            uint8_t old = s.misc;
            // A change to bit 0 moves the CRTC between 3Bxh and 3Dxh right away. Bit 5 matters
            // only to the Video Seven bank.
            s.misc = v;
            if (s.cfg.chipset == Chipset::Video7 && ((old ^ v) & 0x20)) vga_bank_changed();
            break;
        }
        case 0x3C4: s.seq_index = v; break;
        case 0x3C5: seq_write(s, v); break;
        case 0x3CE: s.gr_index = v; break;
        case 0x3CF: gr_write(s, v); break;
        case 0x3C6:
            if (!ega) s.pel_mask = v;
            break;
        case 0x3C7:
            if (!ega) s.dac_read_index = v, s.dac_read_part = 0, s.dac_state = 3;
            break;
        case 0x3C8:
            if (!ega) s.dac_write_index = v, s.dac_write_part = 0, s.dac_state = 0;
            break;
        case 0x3C9:
            if (!ega) dac_data_write(s, v);
            break;
        case 0x3CD:
            if (is_tseng(s)) tseng_segment_write(s, v);
            break;
        default: break;
    }
}

uint8_t ati_in(void* ctx, uint16_t port) {
    VgaState& s = *static_cast<VgaState*>(ctx);
    // The configured port is the index port, and the port after it is data.
    if (port == s.cfg.ati_port) return s.ati_index;
    return s.ati[s.ati_index];
}

void ati_out(void* ctx, uint16_t port, uint8_t v) {
    VgaState& s = *static_cast<VgaState*>(ctx);
    if (port == s.cfg.ati_port) {
        s.ati_index = v;
        return;
    }
    uint8_t i = s.ati_index;
    // BBh, B0h and A7h describe the board and do not change.
    if (i == 0xBB || i == 0xB0 || i == 0xA7) return;
    s.ati[i] = v;
    if (i == 0xB2) vga_bank_changed();
}

}  // namespace

// The ATI board registers are seeded before the handlers are attached. The returned ids let
// vga_install detach them again.
std::vector<int> vga_attach_ports(VgaState& s) {
    std::vector<int> ids;
    PortDevice d;
    d.ctx = &s;
    d.in8 = vga_in;
    d.out8 = vga_out;
    ids.push_back(bus_attach(0x3B0, 0x3DF, d));
    if (s.cfg.chipset == Chipset::Ati) {
        s.ati[0xBB] = 0x20;
        s.ati[0xB0] = s.cfg.ati_b0;
        s.ati[0xA7] = s.cfg.ati_a7;
        PortDevice a;
        a.ctx = &s;
        a.in8 = ati_in;
        a.out8 = ati_out;
        ids.push_back(bus_attach(s.cfg.ati_port, static_cast<uint16_t>(s.cfg.ati_port + 1), a));
    }
    return ids;
}
