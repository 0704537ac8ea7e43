/*
 * Keeps one C++ handler per interrupt vector, which int86 calls, and a list of far-call entry
 * points. An entry's address is F0000000h ORed with its list position plus one. The real-mode
 * vector table at 0000:0000 is written separately, and only DOS function 35h reads it here.
 */
#include "platform/bios/interrupt.hpp"

#include <cstddef>
#include <vector>

#include "platform/bus/bus.hpp"

namespace {
IntHandler g_vectors[256] = {};
std::vector<IntHandler>& entries() {
    static std::vector<IntHandler> e;
    return e;
}
}  // namespace

void emu_set_vector(uint8_t vec, IntHandler h) { g_vectors[vec] = h; }

IntHandler emu_get_vector(uint8_t vec) { return g_vectors[vec]; }

void emu_set_vector_address(uint8_t vec, uint16_t seg, uint16_t off) {
    uint8_t* p = real_ptr(0, static_cast<uint16_t>(vec * 4));
    p[0] = off & 0xFF;
    p[1] = off >> 8;
    p[2] = seg & 0xFF;
    p[3] = seg >> 8;
}

void int86(uint8_t vec, Regs& r) {
    if (vec == 0x21 && r.ah() == 0x35) {  // DOS: get interrupt vector AL
        const uint8_t* p = real_ptr(0, static_cast<uint16_t>(r.al() * 4));
        r.bx = static_cast<uint16_t>(p[0] | (p[1] << 8));
        r.es = static_cast<uint16_t>(p[2] | (p[3] << 8));
        return;
    }
    if (g_vectors[vec]) g_vectors[vec](r);
}

FarEntry emu_register_entry(IntHandler h) {
    auto& e = entries();
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i] == h) return static_cast<FarEntry>(0xF0000000u | (i + 1));
    e.push_back(h);
    return static_cast<FarEntry>(0xF0000000u | e.size());
}

void far_call(FarEntry entry, Regs& r) {
    auto& e = entries();
    uint32_t i = entry & 0xFFFF;
    // Entry 0, a value without the tag, or a position past the list returns without touching r.
    if ((entry & 0xF0000000u) != 0xF0000000u || i == 0 || i > e.size()) return;
    e[i - 1](r);
}
