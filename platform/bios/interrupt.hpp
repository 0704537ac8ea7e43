// Software interrupts of the emulated PC, called with a register record as the run time's
// int86/int86x did. A vector with nothing behind it leaves the registers as they were, which
// is how a missing BIOS extension or driver shows itself.
#pragma once
#include <cstdint>

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;
    // A buffer that the call reads or fills (what ES:DI, ES:DX or DS:SI addressed on DOS).
    void* ptr = nullptr;

    static constexpr uint16_t CF = 0x0001, ZF = 0x0040;
    uint8_t al() const { return ax & 0xFF; }
    uint8_t ah() const { return ax >> 8; }
    uint8_t bl() const { return bx & 0xFF; }
    uint8_t bh() const { return bx >> 8; }
    uint8_t cl() const { return cx & 0xFF; }
    uint8_t ch() const { return cx >> 8; }
    uint8_t dl() const { return dx & 0xFF; }
    uint8_t dh() const { return dx >> 8; }
    void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
    void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = (cx & 0xFF00) | v; }
    void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = (dx & 0xFF00) | v; }
    void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
    bool cf() const { return flags & CF; }
    bool zf() const { return flags & ZF; }
    void set_cf(bool on) { flags = on ? (flags | CF) : (flags & ~CF); }
    void set_zf(bool on) { flags = on ? (flags | ZF) : (flags & ~ZF); }
};

using IntHandler = void (*)(Regs&);

// Issues software interrupt `vec` with the registers in r.
void int86(uint8_t vec, Regs& r);
// Devices and drivers of the emulated machine install themselves on their vectors.
void emu_set_vector(uint8_t vec, IntHandler h);
IntHandler emu_get_vector(uint8_t vec);
// The real-mode vector table at 0000:0000 holds a segment:offset per vector. A driver that
// programs find by a signature at its segment (the expanded memory manager) stores its
// address there; DOS's "get interrupt vector" (interrupt 21h, function 35h, AL = vector)
// reports it in ES:BX.
void emu_set_vector_address(uint8_t vec, uint16_t seg, uint16_t off);

// A far call into a driver's entry point (the XMS driver's entry, obtained through
// interrupt 2Fh), with the registers in r. An entry of 0 does nothing.
using FarEntry = uint32_t;
void far_call(FarEntry entry, Regs& r);
// Registers a callable entry point and returns its far address.
FarEntry emu_register_entry(IntHandler h);
