// The emulated PC's buses: I/O ports and the first megabyte of real-mode memory.
//
// Ports: devices claim ranges of ports with handlers. A port no device claims reads all ones
// (FFh, FFFFh for a word), as a floating ISA bus does, and ignores writes. A 16-bit access goes
// to the device as one 16-bit access when it has a word handler, otherwise as two byte accesses
// (low byte at the port, high byte at port + 1).
//
// Memory: one flat array of 1 MB + 64 KB addressed as segment:offset. Devices that show memory
// through a window (video memory at A000h, a board's frame buffer) claim the window and keep
// it coherent themselves (swapping it against their own memory on a bank switch), so the
// programs' copies into a window stay plain memory copies. Overlapping claims are counted.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PortDevice {
    void* ctx = nullptr;
    uint8_t (*in8)(void* ctx, uint16_t port) = nullptr;
    void (*out8)(void* ctx, uint16_t port, uint8_t v) = nullptr;
    uint16_t (*in16)(void* ctx, uint16_t port) = nullptr;           // optional
    void (*out16)(void* ctx, uint16_t port, uint16_t v) = nullptr;  // optional
    // Optional block handlers: a run of writes to one port taken at once, the same writes as
    // out16 (words) or out16 then out8 per element (pairs: two bytes as a word, then a byte).
    void (*outs16)(void* ctx, uint16_t port, const uint16_t* words, uint32_t count) = nullptr;
    void (*outs_pairs)(void* ctx, uint16_t port, const uint8_t* bytes, uint32_t count) = nullptr;
};

// Claims ports first..last (inclusive) for a device; returns an id for bus_detach.
int bus_attach(uint16_t first, uint16_t last, const PortDevice& dev);
void bus_detach(int id);
// Detaches every device, clears memory and the trace (the machine's reset).
void bus_reset();

uint8_t inp(uint16_t port);
uint16_t inpw(uint16_t port);
void outp(uint16_t port, uint8_t v);
void outpw(uint16_t port, uint16_t v);
// String output of words to one port (REP OUTSW).
void outsw(uint16_t port, const uint16_t* words, uint32_t count);
// count elements of 3 bytes to one port, each as a 16-bit write of its first two bytes (low
// byte first) and an 8-bit write of its third: the writes of count outpw / outp pairs.
void outs_pairs(uint16_t port, const uint8_t* bytes, uint32_t count);

// Interrupts off and on around register sequences: nothing to do here, but counted for tests.
void emu_cli();
void emu_sti();
uint64_t emu_cli_count();

// Real-mode memory.
uint8_t* real_ptr(uint16_t seg, uint16_t off);
inline uint32_t real_linear(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }
uint8_t* real_mem();  // base of the whole array
constexpr uint32_t REAL_MEM_SIZE = 0x110000;
// Zeroes [linear, linear + length) of real memory, writing zeros only where a resident page holds
// something: memory nothing has written yet stays unmapped, and a device clearing its area at
// start-up costs nothing.
void real_mem_zero(uint32_t linear, uint32_t length);
// Claims the linear range [first, first + length) for a device; returns the number of claims
// that overlap it (0 when it is free). bus_release drops the claims of that owner.
int bus_claim_memory(uint32_t first, uint32_t length, const std::string& owner);
void bus_release_memory(const std::string& owner);
uint64_t bus_memory_conflicts();
// A device behind a window can watch it: real_ptr calls the device's hook for an address
// inside the watched range before handing the pointer out. The device notes that the program
// looked at its memory, and refreshes what must read the same every time (a bank that is not
// fitted reads all ones, whatever was stored into the window before). Returns an id.
using MemoryTouch = void (*)(void* ctx, uint32_t linear);
int bus_watch_memory(uint32_t first, uint32_t length, MemoryTouch touch, void* ctx);
void bus_unwatch_memory(int id);

// A trace of every port access, for tests.
struct BusAccess {
    uint16_t port;
    uint16_t value;
    uint8_t width;  // 8 or 16
    bool write;
};
void bus_trace_enable(bool on);
const std::vector<BusAccess>& bus_trace();
void bus_trace_clear();
