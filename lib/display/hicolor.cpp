#include "lib/display/hicolor.hpp"

#include <cstring>

#include "platform/bios/interrupt.hpp"
#include "platform/bus/bus.hpp"

uint8_t hicolor_available = 0;

int16_t ati_hicolor_probe() {
    if (std::memcmp(real_ptr(0xC000, 0x0031), "761295520", 9) != 0) return 0;
    const uint8_t* w = real_ptr(0xC000, 0x0010);
    uint16_t port = static_cast<uint16_t>(w[0] | (w[1] << 8));
    int8_t revision = static_cast<int8_t>(*real_ptr(0xC000, 0x0043));
    if (revision > 0x32) {
        outp(port, 0xB0);
        if ((inp(static_cast<uint16_t>(port + 1)) & 0x18) == 0x08) {
            outp(port, 0xA7);
            if (inp(static_cast<uint16_t>(port + 1)) & 0x0A) return 2;
        }
    }
    return 1;
}

int16_t hicolor_present() {
    if (ati_hicolor_probe() == 2) return 1;
    Regs r;
    r.ax = 0x10F1;
    r.bx = 0;  // "not supported" shows only as registers coming back unchanged
    int86(0x10, r);
    return (r.al() == 0x10 && r.bl() == 1) ? 1 : 0;
}
