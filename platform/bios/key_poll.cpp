/*
 * Polls the BIOS keyboard once, taking any waiting key through interrupt 16h.
 */
#include "platform/bios/key_poll.hpp"

#include "platform/bios/interrupt.hpp"

bool bios_key_poll(uint16_t* key) {
    Regs r;
    r.ax = 0x0100;
    int86(0x16, r);
    if (r.zf()) return false;
    Regs t;
    t.ax = 0x0000;
    int86(0x16, t);
    if (key) *key = t.ax;
    return true;
}
