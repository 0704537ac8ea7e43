/*
 * Emulates an extended memory driver backed by host memory. xms_driver_install resets one static
 * Driver, takes its size and fault triggers from the settings, and hooks interrupt 2Fh with int2f.
 * int2f answers the install check and the entry-point query, and hands every other request to the
 * handler it displaced. entry dispatches on AH to the function handlers. Those handlers share the
 * block map keyed by handle, the free-KB count and the fault counters.
 */
#include "platform/bios/xms_driver.hpp"

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "platform/bios/interrupt.hpp"
#include "platform/host_pages.hpp"
#include "platform/config.hpp"

namespace {

struct Block {
    uint32_t bytes = 0;
    ZeroedBlock mem;
};

struct Driver {
    uint32_t free_kb = 0;
    std::map<uint16_t, Block> blocks;
    uint16_t next_handle = 1;
    XmsDriverFaults faults;
    IntHandler chained = nullptr;  // whatever answered interrupt 2Fh before us
};

Driver& drv() {
    static Driver d;
    return d;
}

// Every failure leaves AX 0 and the error in BL; the other registers, DX included, keep what the
// caller passed in.
void fail(Regs& r, uint8_t code) {
    r.ax = 0;
    r.set_bl(code);
}

void fn_allocate(Regs& r) {
    auto& d = drv();
    // The counter rises before any check, so the n-th call is counted, and can be the injected
    // refusal, even when it would have failed for another reason.
    d.faults.allocs++;
    uint16_t kb = r.dx;
    if (kb > d.free_kb) return fail(r, 0xA0);
    if (d.faults.fail_alloc_at > 0 && d.faults.allocs == d.faults.fail_alloc_at) return fail(r, 0xA0);
    if (d.blocks.size() >= 0xFFFE) return fail(r, 0xA1);
    // Handles are numbers the driver chooses; 0 stays free, since it names conventional memory.
    while (d.next_handle == 0 || d.blocks.count(d.next_handle)) ++d.next_handle;
    Block b;
    b.bytes = uint32_t(kb) * 1024;
    b.mem = zeroed_block(b.bytes);
    if (!b.mem) return fail(r, 0xA0);
    // The handle number is used up before the map insert, so if the insert throws, that number is
    // skipped and the next search starts past it.
    uint16_t h = d.next_handle++;
    // The host's memory is the driver's: without room for its record of the block it fails as
    // without the block.
    try {
        d.blocks[h] = std::move(b);
    } catch (const std::bad_alloc&) {
        return fail(r, 0xA0);
    }
    d.free_kb -= kb;
    r.ax = 1;
    r.dx = h;
    r.set_bl(0);
}

void fn_free(Regs& r) {
    auto& d = drv();
    d.faults.frees++;
    auto it = d.blocks.find(r.dx);
    if (it == d.blocks.end()) return fail(r, 0xA2);
    if (d.faults.fail_free_at > 0 && d.faults.frees == d.faults.fail_free_at) return fail(r, 0xA2);
    d.free_kb += it->second.bytes / 1024;
    d.blocks.erase(it);
    r.ax = 1;
    r.set_bl(0);
}

void fn_move(Regs& r) {
    auto& d = drv();
    d.faults.moves++;
    const auto* m = static_cast<const XmsMove*>(r.ptr);
    if (!m) return fail(r, 0xA3);
    d.faults.last_move_length = m->length;
    if (m->length & 1) {
        d.faults.odd_move_seen = true;
        return fail(r, 0xA7);
    }
    const uint8_t* src = nullptr;
    uint8_t* dst = nullptr;
    if (m->source_handle == 0) {
        src = static_cast<const uint8_t*>(m->source_address);
        if (!src) return fail(r, 0xA4);
    } else {
        auto it = d.blocks.find(m->source_handle);
        if (it == d.blocks.end()) return fail(r, 0xA3);
        // The sum is taken in 64 bits so a large offset cannot wrap: offset FFFFFFFEh plus length
        // 4 would give 2 in 32 bits and pass the check.
        if (uint64_t(m->source_offset) + m->length > it->second.bytes) return fail(r, 0xA4);
        src = it->second.mem.get() + m->source_offset;
    }
    if (m->dest_handle == 0) {
        dst = static_cast<uint8_t*>(m->dest_address);
        if (!dst) return fail(r, 0xA6);
    } else {
        auto it = d.blocks.find(m->dest_handle);
        if (it == d.blocks.end()) return fail(r, 0xA5);
        if (uint64_t(m->dest_offset) + m->length > it->second.bytes) return fail(r, 0xA6);
        dst = it->second.mem.get() + m->dest_offset;
    }
    // The injected failure comes after every check, so it only hits a move that would otherwise
    // succeed.
    if (d.faults.fail_move_at > 0 && d.faults.moves == d.faults.fail_move_at) return fail(r, 0x82);
    if (m->length) std::memmove(dst, src, m->length);
    d.faults.bytes_moved += m->length;
    r.ax = 1;
    r.set_bl(0);
}

void largest_free(Regs& r) {
    auto& d = drv();
    // The largest block and the total free memory report the same figure, capped at FFFFh: 131072
    // KB free reads as 65535 in both AX and DX.
    r.ax = static_cast<uint16_t>(d.free_kb > 0xFFFF ? 0xFFFF : d.free_kb);
    r.dx = static_cast<uint16_t>(d.free_kb > 0xFFFF ? 0xFFFF : d.free_kb);
    r.set_bl(0);
}

void entry(Regs& r) {
    switch (r.ah()) {
        case 0x00:
            r.ax = 0x0300;
            r.bx = 0x0301;
            r.dx = 0;
            break;
        case 0x08: largest_free(r); break;
        case 0x09: fn_allocate(r); break;
        case 0x0A: fn_free(r); break;
        case 0x0B: fn_move(r); break;
        default: fail(r, 0x80); break;
    }
}

void int2f(Regs& r) {
    if (r.ax == 0x4300) {
        r.set_al(0x80);
        return;
    }
    if (r.ax == 0x4310) {
        FarEntry e = emu_register_entry(entry);
        r.es = static_cast<uint16_t>(e >> 16);
        r.bx = static_cast<uint16_t>(e & 0xFFFF);
        return;
    }
    // Any other multiplex request goes to the displaced handler, or gets no answer when there was
    // none.
    if (drv().chained) drv().chained(r);
}

}  // namespace

void xms_driver_install() {
    auto& d = drv();
    d.blocks.clear();
    d.next_handle = 1;
    d.faults = XmsDriverFaults{};
    d.free_kb = 0;
    IntHandler cur = emu_get_vector(0x2F);
    // Skipping the case where int2f already owns the vector keeps a second install from chaining
    // the driver to itself.
    if (cur != int2f) d.chained = cur;
    std::string mode = emu_setting("XMS").value_or("on");
    if (mode == "off" || mode == "none" || mode == "absent") {
        emu_set_vector(0x2F, d.chained);
        return;
    }
    int64_t kb = emu_setting_int("XMS_KB", 131072);
    if (kb < 0) kb = 0;
    // The size is clamped to 0..4194304 KB, which is 4 GB, so the count fits in free_kb's 32 bits.
    if (kb > 4ll * 1024 * 1024) kb = 4ll * 1024 * 1024;
    d.free_kb = static_cast<uint32_t>(kb);
    d.faults.fail_alloc_at = emu_setting_int("XMS_FAIL_ALLOC", 0);
    d.faults.fail_move_at = emu_setting_int("XMS_FAIL_MOVE", 0);
    d.faults.fail_free_at = emu_setting_int("XMS_FAIL_FREE", 0);
    // The entry point exists from the driver's load, as a resident driver's does: asking for it
    // later takes no memory.
    (void)emu_register_entry(entry);
    emu_set_vector(0x2F, int2f);
}

XmsDriverFaults& xms_driver_faults() { return drv().faults; }

uint32_t xms_driver_free_kb() { return drv().free_kb; }

int xms_driver_handles_in_use() { return static_cast<int>(drv().blocks.size()); }
