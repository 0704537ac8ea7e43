#include "platform/bus/bus.hpp"

#include <cstring>
#include <new>

#include "platform/host_pages.hpp"

namespace {

struct Range {
    int id;
    uint16_t first, last;
    PortDevice dev;
};

struct Claim {
    uint32_t first, length;
    std::string owner;
};

struct Watch {
    int id;
    uint32_t first, length;
    MemoryTouch touch;
    void* ctx;
};

struct Bus {
    std::vector<Range> ranges;
    std::vector<Watch> watches;
    int next_id = 1;
    // A page of the address space becomes resident only when something writes it; a clear
    // leaves the pages nothing has written unmapped.
    HostZeroPages mem{REAL_MEM_SIZE};
    std::vector<Claim> claims;
    uint64_t conflicts = 0;
    bool tracing = false;
    std::vector<BusAccess> trace;
    uint64_t cli = 0;
};

// Never destroyed: the memory goes with the process, whose end drops all its pages at once;
// freeing the few pages a run writes would have the host drop them one at a time.
Bus& bus() {
    static Bus* b = [] {
        auto* made = new Bus;
        // Neither a mapping nor a block of the host could hold the address space: there is no
        // machine, and the program says so (its main takes std::bad_alloc).
        if (!made->mem.get()) {
            delete made;
            throw std::bad_alloc();
        }
        return made;
    }();
    return *b;
}

const Range* find(const Bus& b, uint16_t port) {
    // Later attachments win, so a test can lay a device over another.
    for (auto it = b.ranges.rbegin(); it != b.ranges.rend(); ++it)
        if (port >= it->first && port <= it->last) return &*it;
    return nullptr;
}

const Range* find(uint16_t port) { return find(bus(), port); }

[[gnu::noinline]] void record(Bus& b, uint16_t port, uint16_t v, uint8_t w, bool write) {
    b.trace.push_back({port, v, w, write});
}

inline void note(Bus& b, uint16_t port, uint16_t v, uint8_t w, bool write) {
    if (b.tracing) [[unlikely]]
        record(b, port, v, w, write);
}

void note(uint16_t port, uint16_t v, uint8_t w, bool write) { note(bus(), port, v, w, write); }

uint8_t raw_in8(uint16_t port) {
    const Range* r = find(port);
    if (!r || !r->dev.in8) return 0xFF;
    return r->dev.in8(r->dev.ctx, port);
}

void raw_out8(uint16_t port, uint8_t v) {
    const Range* r = find(port);
    if (r && r->dev.out8) r->dev.out8(r->dev.ctx, port, v);
}

}  // namespace

int bus_attach(uint16_t first, uint16_t last, const PortDevice& dev) {
    auto& b = bus();
    int id = b.next_id++;
    b.ranges.push_back({id, first, last, dev});
    return id;
}

void bus_detach(int id) {
    auto& r = bus().ranges;
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it->id == id) {
            r.erase(it);
            return;
        }
}

void bus_reset() {
    auto& b = bus();
    b.ranges.clear();
    b.claims.clear();
    b.watches.clear();
    b.conflicts = 0;
    b.trace.clear();
    b.tracing = false;
    b.cli = 0;
    b.mem.clear(0, REAL_MEM_SIZE);
}

uint8_t inp(uint16_t port) {
    uint8_t v = raw_in8(port);
    note(port, v, 8, false);
    return v;
}

namespace {

// A word from a port whose device takes bytes only (or from no device): two byte reads.
[[gnu::noinline]] uint16_t in_two_bytes(uint16_t port) {
    return static_cast<uint16_t>(raw_in8(port) | (raw_in8(static_cast<uint16_t>(port + 1)) << 8));
}

[[gnu::noinline]] void out_two_bytes(uint16_t port, uint16_t v) {
    raw_out8(port, v & 0xFF);
    raw_out8(static_cast<uint16_t>(port + 1), v >> 8);
}

}  // namespace

uint16_t inpw(uint16_t port) {
    Bus& b = bus();
    const Range* r = find(b, port);
    const uint16_t v = r && r->dev.in16 ? r->dev.in16(r->dev.ctx, port) : in_two_bytes(port);
    note(b, port, v, 16, false);
    return v;
}

void outp(uint16_t port, uint8_t v) {
    note(port, v, 8, true);
    raw_out8(port, v);
}

void outpw(uint16_t port, uint16_t v) {
    Bus& b = bus();
    note(b, port, v, 16, true);
    const Range* r = find(b, port);
    if (r && r->dev.out16)
        r->dev.out16(r->dev.ctx, port, v);
    else
        out_two_bytes(port, v);
}

// A block goes to a device's block handler when it has one; the trace still records every
// write of it, so a trace shows the same writes either way.
void outsw(uint16_t port, const uint16_t* words, uint32_t count) {
    const Range* r = find(port);
    if (!r || !r->dev.outs16) {
        for (uint32_t i = 0; i < count; ++i) outpw(port, words[i]);
        return;
    }
    if (bus().tracing)
        for (uint32_t i = 0; i < count; ++i) note(port, words[i], 16, true);
    r->dev.outs16(r->dev.ctx, port, words, count);
}

void outs_pairs(uint16_t port, const uint8_t* bytes, uint32_t count) {
    const Range* r = find(port);
    if (!r || !r->dev.outs_pairs) {
        for (uint32_t i = 0; i < count; ++i, bytes += 3) {
            outpw(port, static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
            outp(port, bytes[2]);
        }
        return;
    }
    if (bus().tracing)
        for (uint32_t i = 0; i < count; ++i) {
            note(port, static_cast<uint16_t>(bytes[3 * i] | (bytes[3 * i + 1] << 8)), 16, true);
            note(port, bytes[3 * i + 2], 8, true);
        }
    r->dev.outs_pairs(r->dev.ctx, port, bytes, count);
}

void emu_cli() { bus().cli++; }
void emu_sti() {}
uint64_t emu_cli_count() { return bus().cli; }

uint8_t* real_mem() { return bus().mem.get(); }

void real_mem_zero(uint32_t linear, uint32_t length) {
    if (linear >= REAL_MEM_SIZE) return;
    if (length > REAL_MEM_SIZE - linear) length = REAL_MEM_SIZE - linear;
    bus().mem.clear(linear, length);
}

uint8_t* real_ptr(uint16_t seg, uint16_t off) {
    auto& b = bus();
    uint32_t lin = real_linear(seg, off);
    for (size_t i = 0; i < b.watches.size(); ++i) {
        const Watch& w = b.watches[i];
        if (lin >= w.first && lin - w.first < w.length) w.touch(w.ctx, lin);
    }
    return b.mem.get() + lin;
}

int bus_watch_memory(uint32_t first, uint32_t length, MemoryTouch touch, void* ctx) {
    auto& b = bus();
    int id = b.next_id++;
    b.watches.push_back({id, first, length, touch, ctx});
    return id;
}

void bus_unwatch_memory(int id) {
    auto& w = bus().watches;
    for (auto it = w.begin(); it != w.end(); ++it)
        if (it->id == id) {
            w.erase(it);
            return;
        }
}

int bus_claim_memory(uint32_t first, uint32_t length, const std::string& owner) {
    auto& b = bus();
    int overlaps = 0;
    for (const auto& c : b.claims)
        if (c.owner != owner && first < c.first + c.length && c.first < first + length) ++overlaps;
    b.conflicts += overlaps;
    b.claims.push_back({first, length, owner});
    return overlaps;
}

void bus_release_memory(const std::string& owner) {
    auto& c = bus().claims;
    for (auto it = c.begin(); it != c.end();) it = it->owner == owner ? c.erase(it) : it + 1;
}

uint64_t bus_memory_conflicts() { return bus().conflicts; }

void bus_trace_enable(bool on) { bus().tracing = on; }
const std::vector<BusAccess>& bus_trace() { return bus().trace; }
void bus_trace_clear() { bus().trace.clear(); }
