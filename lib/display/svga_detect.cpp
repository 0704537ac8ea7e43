#include "lib/display/svga_detect.hpp"

#include <cstring>

#include "lib/display/display_state.hpp"
#include "platform/bios/interrupt.hpp"
#include "platform/bus/bus.hpp"

namespace {

Regs video(uint16_t ax, uint16_t bx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    int86(0x10, r);
    return r;
}

uint8_t get_reg(uint16_t port, uint8_t index) {
    outp(port, index);
    return inp(static_cast<uint16_t>(port + 1));
}
void put_reg(uint16_t port, uint8_t index, uint8_t v) { outpw(port, static_cast<uint16_t>(index | (v << 8))); }

bool rom_has(uint16_t off, const char* text, size_t n) { return std::memcmp(real_ptr(0xC000, off), text, n) == 0; }

// A letter followed by the rest of a text anywhere in C000:0000 .. limit - 1. After a partial
// match the search goes on at the next byte, so overlapping texts are found.
bool rom_search(uint16_t limit, char first, const char* rest) {
    size_t n = std::strlen(rest);
    for (uint32_t i = 0; i < limit; ++i)
        if (*real_ptr(0xC000, static_cast<uint16_t>(i)) == static_cast<uint8_t>(first) &&
            rom_has(static_cast<uint16_t>(i + 1), rest, n))
            return true;
    return false;
}

uint16_t rom_word(uint16_t off) {
    const uint8_t* w = real_ptr(0xC000, off);
    return static_cast<uint16_t>(w[0] | (w[1] << 8));
}

// The ET3000 test: with the write and read bank at 4 in mode 13h, a word written at
// A000:1234 reads back only when that bank is there.
int16_t et3000_test() {
    uint8_t saved_mode = video(0x0F00).al();
    video(0x0013);
    uint8_t segment = inp(0x3CD);
    outp(0x3CD, 0x64);
    uint8_t* w = real_ptr(0xA000, 0x1234);
    w[0] = 0x34;
    w[1] = 0x12;
    // A fresh pointer: the window shows what the bank really holds.
    const uint8_t* back = real_ptr(0xA000, 0x1234);
    uint16_t value = static_cast<uint16_t>(back[0] | (back[1] << 8));
    outp(0x3CD, segment);
    video(saved_mode);
    return value == 0x1234 ? CHIPSET_ET3000 : CHIPSET_NONE;
}

}  // namespace

bool crtc_present(uint16_t port) {
    uint16_t data = static_cast<uint16_t>(port + 1);
    outp(port, 0x0F);
    uint8_t saved = inp(data);
    outp(data, 0x66);
    // The old code waited 256 turns of an empty loop here; the emulated bus needs no time.
    volatile int spin = 0;
    for (int i = 0; i < 256; ++i) spin = i;
    (void)spin;
    uint8_t v = inp(data);
    outp(data, saved);
    return v == 0x66;
}

int16_t tseng_crtc33_test() {
    uint8_t v = get_reg(0x3D4, 0x33);
    uint8_t want = static_cast<uint8_t>(~v & 0x0F);
    put_reg(0x3D4, 0x33, want);
    uint8_t back = get_reg(0x3D4, 0x33);
    put_reg(0x3D4, 0x33, v);
    return (back & 0x0F) == want ? 4000 : 3000;
}

int16_t et4000_memory() {
    static const int16_t codes[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4};
    outp(0x3BF, 0x03);
    outp((inp(0x3CC) & 1) ? 0x3D8 : 0x3B8, 0xA0);
    return codes[get_reg(0x3D4, 0x37) & 0x0B];
}

int16_t trident_version() { return get_reg(0x3C4, 0x0B) & 0x0F; }
int16_t trident_memory() { return static_cast<int16_t>((get_reg(0x3D4, 0x1F) & 3) + 1); }

int16_t svga_probe_ati() {
    // The ROM texts first: without them no port is touched.
    if (!rom_has(0x30, " 761295520", 10) || !rom_has(0x40, "31", 2)) return CHIPSET_NONE;
    uint16_t port = rom_word(0x10);
    emu_cli();
    outp(port, 0xBB);
    uint8_t v = inp(static_cast<uint16_t>(port + 1));
    emu_sti();
    return (v & 0x20) ? CHIPSET_ATI : CHIPSET_NONE;
}

int16_t svga_probe_paradise() {
    if (!rom_has(0x7D, "VGA=", 4)) return CHIPSET_NONE;
    put_reg(0x3CE, 0x0F, 0x05);
    outp(0x3CE, 0x0B);
    uint16_t w = inpw(0x3CE);
    put_reg(0x3CE, 0x0F, 0x00);
    return (w & 0x8000) ? CHIPSET_PARADISE : CHIPSET_NONE;
}

int16_t svga_probe_trident() {
    if (!rom_search(0x1000, 'T', "RIDENT")) return CHIPSET_NONE;
    return trident_version() >= 2 && trident_memory() >= 2 ? CHIPSET_TRIDENT : CHIPSET_NONE;
}

int16_t svga_probe_tseng() {
    if (!rom_search(0x1000, 'T', "seng") && !rom_search(0x400, 'S', "TB")) return CHIPSET_NONE;
    if (tseng_crtc33_test() == 4000) return et4000_memory() >= 2 ? CHIPSET_ET4000 : CHIPSET_NONE;
    return et3000_test();
}

int16_t svga_probe_video7() {
    // "Not there" shows only as BX coming back as it went in.
    if (video(0x6F00, 0).bx != 0x5637) return CHIPSET_NONE;
    return (video(0x6F07).ah() & 0x7F) >= 2 ? CHIPSET_VIDEO7 : CHIPSET_NONE;
}

void svga_detect(SvgaInfo* info) {
    *info = SvgaInfo{};
    Regs r = video(0x1A00);
    uint8_t dcc = r.bl();
    if (r.al() == 0x1A && (dcc == 0x07 || dcc == 0x08 || dcc == 0x0B || dcc == 0x0C)) {
        info->vga_present = 1;
        for (auto probe :
             {svga_probe_ati, svga_probe_paradise, svga_probe_trident, svga_probe_tseng, svga_probe_video7}) {
            int16_t c = probe();
            if (c) {
                info->chipset = static_cast<int16_t>(c & 0xFF);
                break;
            }
        }
    }
    Regs e = video(0x1200, 0x0010);
    if (e.bl() != 0x10) {
        static const int16_t colour[8] = {0, 1, 0, 0, 1, 0, 1, 1};
        info->ega_present = 1;
        unsigned group = e.cl() / 2u;
        // Switch settings beyond the table are not a colour group.
        info->ega_colour = group < 8 ? colour[group] : 0;
    }
    if (info->vga_present && !info->ega_colour) {
        info->vga_only = 1;
    } else {
        info->crtc_mono = crtc_present(0x3B4) ? 1 : 0;
        info->crtc_colour = crtc_present(0x3D4) ? 1 : 0;
    }
}

const SvgaInfo& svga_info() {
    DisplayState& d = display_state;
    if (!d.svga_known) {
        svga_detect(&d.svga);
        d.svga_known = 1;
    }
    return d.svga;
}
