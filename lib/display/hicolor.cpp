/*
 * Sets and probes HiColor modes through video BIOS calls and, on ATI adapters, the ROM and an
 * extended port. Per-kind outcomes live in display_state's hicolor_tried and hicolor_works, shared
 * by set, usable and pick.
 */
#include "lib/display/hicolor.hpp"

#include <cstring>

#include "lib/display/display_state.hpp"
#include "lib/display/svga_detect.hpp"
#include "platform/bios/interrupt.hpp"
#include "platform/bus/bus.hpp"

namespace {

// BIOS 10F0h: AL = 10h and AH = 00h when the mode was set.
bool bios_hicolor_mode(uint8_t mode) {
    Regs r;
    r.ax = 0x10F0;
    r.bx = mode;
    int86(0x10, r);
    return r.al() == 0x10 && r.ah() == 0x00;
}

}  // namespace

int16_t hicolor_set_mode(int16_t kind) {
    if (kind != DM_640X480 && kind != DM_800X600) return -1;
    DisplayState& d = display_state;
    (void)svga_info();  // detection before the first mode set of any kind
    // A kind that failed once returns -1 without a BIOS call; one that worked is set again each
    // time.
    if (d.hicolor_tried[kind] && !d.hicolor_works[kind]) return -1;
    bool ok = bios_hicolor_mode(kind == DM_800X600 ? 0x30 : 0x2E);
    d.hicolor_tried[kind] = 1;
    d.hicolor_works[kind] = ok ? 1 : 0;
    if (!ok) return -1;
    d.hicolor_on = 1;
    return kind;
}

int16_t hicolor_usable(int16_t kind) {
    if (kind != DM_640X480 && kind != DM_800X600) return 0;
    DisplayState& d = display_state;
    // the attempt is recorded in hicolor_works, read next
    if (!d.hicolor_tried[kind]) (void)hicolor_set_mode(kind);
    return d.hicolor_works[kind];
}

int16_t hicolor_pick_mode(int16_t* access, int16_t* width, int16_t* height) {
    DisplayState& d = display_state;
    int16_t kind = hicolor_set_mode(d.display_mode);
    if (kind < 0) {
        display_kind_size(d.display_mode, width, height);
        d.hicolor_available = 0;
        return 0;
    }
    d.display_depth = 16;
    *access = SCREEN_BANKED;
    d.display_mode = kind;
    display_kind_size(kind, width, height);
    return 1;
}

int16_t ati_hicolor_probe() {
    if (std::memcmp(real_ptr(0xC000, 0x0031), "761295520", 9) != 0) return 0;
    const uint8_t* w = real_ptr(0xC000, 0x0010);
    uint16_t port = static_cast<uint16_t>(w[0] | (w[1] << 8));
    // The revision byte is read signed, so values 0x80 and up fail the > 0x32 test.
    int8_t revision = static_cast<int8_t>(*real_ptr(0xC000, 0x0043));
    if (revision > 0x32) {
        outp(port, 0xB0);
        // 2 needs both reads: bits 3-4 of the first equal to 01b and bit 1 or 3 of the second set;
        // any ATI ROM failing them gives 1.
        if ((inp(static_cast<uint16_t>(port + 1)) & 0x18) == 0x08) {
            outp(port, 0xA7);
            if (inp(static_cast<uint16_t>(port + 1)) & 0x0A) return 2;
        }
    }
    return 1;
}

int16_t hicolor_present() {
    // The DAC-type call runs only when the ATI probe does not give 2.
    if (ati_hicolor_probe() == 2) return 1;
    Regs r;
    r.ax = 0x10F1;
    r.bx = 0;  // "not supported" shows only as registers coming back unchanged
    int86(0x10, r);
    return (r.al() == 0x10 && r.bl() == 1) ? 1 : 0;
}
