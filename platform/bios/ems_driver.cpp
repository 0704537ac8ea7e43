/*
 * Emulates an expanded memory manager on interrupt 67h, with all functions sharing one static
 * Driver record. int67 dispatches on AH to the status, frame, count, allocate, map, deallocate,
 * version and handle-count functions. Each handle owns a host block holding its logical pages. The
 * four 16 KB frame pages in emulated real memory hold copies, so mapping copies the old page's
 * bytes back to its block and the new page's bytes in. ems_driver_install resets the record, reads
 * the settings, claims the frame and header memory and sets the vector.
 */
#include "platform/bios/ems_driver.hpp"

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "platform/bios/interrupt.hpp"
#include "platform/host_pages.hpp"
#include "platform/bus/bus.hpp"
#include "platform/config.hpp"

namespace {

constexpr uint32_t kPage = 16384;
constexpr int kPhysPages = 4;
constexpr uint16_t kMaxHandles = 255;
// Segment of the driver's resident part: its device header, then the interrupt entry.
constexpr uint16_t kDriverSeg = 0x0E00;
constexpr uint16_t kEntryOff = 0x0012;

// A handle's storage: its page count and kPage bytes per page laid end to end, so logical page n
// starts at byte n * 16384.
struct Block {
    uint16_t pages = 0;
    ZeroedBlock mem;
};

struct Mapping {
    uint16_t handle = 0;  // 0: nothing mapped
    uint16_t logical = 0;
};

// The single driver state: blocks is keyed by handle number, and phys has one entry per frame page
// naming the handle and logical page it holds.
struct Driver {
    bool broken = false;
    uint8_t version = 0x40;
    uint16_t frame = 0xE000;
    uint32_t total_pages = 0;
    uint32_t free_pages = 0;
    std::map<uint16_t, Block> blocks;
    Mapping phys[kPhysPages];
    EmsDriverFaults faults;
};

Driver& drv() {
    static Driver d;
    return d;
}

// Host address of frame page p; p * kPage must fit 16 bits, which holds for p from 0 to 3 (3 *
// 16384 = 49152).
uint8_t* frame_page(int p) { return real_ptr(drv().frame, static_cast<uint16_t>(p * kPage)); }

// The frame page's bytes go back to the logical page mapped there.
void unmap(int p) {
    auto& d = drv();
    Mapping& m = d.phys[p];
    // A freed handle, or a page beyond its block, has no storage to receive the bytes, so only the
    // mapping is cleared.
    if (m.handle) {
        auto it = d.blocks.find(m.handle);
        if (it != d.blocks.end() && m.logical < it->second.pages)
            std::memcpy(it->second.mem.get() + size_t(m.logical) * kPage, frame_page(p), kPage);
    }
    m = Mapping{};
}

void fn_allocate(Regs& r) {
    auto& d = drv();
    // Counted before any check, so refused calls also count toward fail_alloc_at: with
    // fail_alloc_at = 2 the second call fails whatever became of the first.
    d.faults.allocs++;
    uint16_t pages = r.bx;
    if (pages == 0) return r.set_ah(0x89);
    if (pages > d.total_pages) return r.set_ah(0x87);
    if (pages > d.free_pages) return r.set_ah(0x88);
    if (d.faults.fail_alloc_at > 0 && d.faults.allocs == d.faults.fail_alloc_at) return r.set_ah(0x88);
    // The lowest free handle from 1 up is chosen: with 1, 2 and 4 in use the new handle is 3.
    uint16_t h = 1;
    while (h <= kMaxHandles && d.blocks.count(h)) ++h;
    if (h > kMaxHandles) return r.set_ah(0x85);
    Block b;
    b.pages = pages;
    b.mem = zeroed_block(size_t(pages) * kPage);
    if (!b.mem) return r.set_ah(0x80);
    // The host's memory is the driver's: without room for its record of the block it fails as
    // without the block.
    try {
        d.blocks[h] = std::move(b);
    } catch (const std::bad_alloc&) {
        return r.set_ah(0x80);
    }
    // Pages leave the free count only once the block is stored, so every failure above leaves the
    // counts untouched.
    d.free_pages -= pages;
    r.dx = h;
    r.set_ah(0);
}

void fn_map(Regs& r) {
    auto& d = drv();
    d.faults.maps++;
    auto it = d.blocks.find(r.dx);
    if (it == d.blocks.end()) return r.set_ah(0x83);
    uint8_t p = r.al();
    if (p >= kPhysPages) return r.set_ah(0x8B);
    // FFFFh passes this check for any block size, since it unmaps rather than naming a page.
    if (r.bx != 0xFFFF && r.bx >= it->second.pages) return r.set_ah(0x8A);
    if (d.faults.fail_map_at > 0 && d.faults.maps == d.faults.fail_map_at) return r.set_ah(0x80);
    // The page already mapped there stays: the frame holds its bytes, and copying them out
    // and back in would change nothing.
    if (r.bx != 0xFFFF && d.phys[p].handle == r.dx && d.phys[p].logical == r.bx) return r.set_ah(0);
    // Saves the bytes of whatever was mapped at p before the frame page is overwritten, or only
    // clears it when FFFFh unmaps.
    unmap(p);
    if (r.bx != 0xFFFF) {
        // The same logical page in another frame page is one memory: its bytes go back first.
        for (int q = 0; q < kPhysPages; ++q)
            if (q != p && d.phys[q].handle == r.dx && d.phys[q].logical == r.bx)
                std::memcpy(it->second.mem.get() + size_t(r.bx) * kPage, frame_page(q), kPage);
        std::memcpy(frame_page(p), it->second.mem.get() + size_t(r.bx) * kPage, kPage);
        d.phys[p] = Mapping{r.dx, r.bx};
    }
    r.set_ah(0);
}

void fn_deallocate(Regs& r) {
    auto& d = drv();
    d.faults.frees++;
    auto it = d.blocks.find(r.dx);
    if (it == d.blocks.end()) return r.set_ah(0x83);
    // frees counts every call, even one with an unknown handle. With fail_free_count = 2 the first
    // two calls are refused with 80h, and the block is kept.
    if (d.faults.frees <= d.faults.fail_free_count) return r.set_ah(0x80);
    // Pages of a freed handle that are still mapped leave the frame as they are; nothing goes
    // back into the freed memory.
    for (auto& m : d.phys)
        if (m.handle == r.dx) m = Mapping{};
    d.free_pages += it->second.pages;
    d.blocks.erase(it);
    r.set_ah(0);
}

void int67(Regs& r) {
    auto& d = drv();
    switch (r.ah()) {
        // Status reports 80h when the setting made the driver broken or a test set status_error.
        case 0x40: r.set_ah(d.broken || d.faults.status_error ? 0x80 : 0); break;
        case 0x41:
            r.bx = d.frame;
            r.set_ah(0);
            break;
        case 0x42:
            // total_pages is capped at install so that it never exceeds 65535, so both counts fit
            // the 16-bit registers.
            r.bx = static_cast<uint16_t>(d.free_pages);
            r.dx = static_cast<uint16_t>(d.total_pages);
            r.set_ah(0);
            break;
        case 0x43: fn_allocate(r); break;
        case 0x44: fn_map(r); break;
        case 0x45: fn_deallocate(r); break;
        case 0x46:
            r.set_al(d.version);
            r.set_ah(0);
            break;
        case 0x4B:
            r.bx = static_cast<uint16_t>(d.blocks.size());
            r.set_ah(0);
            break;
        default: r.set_ah(0x84); break;
    }
}

// Lays out the device header at kDriverSeg:0000 up to and including the entry byte; every byte not
// set here, such as bytes 6 to 9, stays zero from the memset.
void write_header(bool good_name) {
    uint8_t* h = real_ptr(kDriverSeg, 0);
    std::memset(h, 0, kEntryOff + 1);
    h[0] = h[1] = h[2] = h[3] = 0xFF;  // no next driver
    h[4] = 0x00;
    h[5] = 0xC0;  // character device with IOCTL
    const char* name = good_name ? "EMMXXXX0" : "EMMQXXX0";
    std::memcpy(h + 10, name, 8);
    h[kEntryOff] = 0xCF;  // IRET: the entry the vector names
}

}  // namespace

void ems_driver_install() {
    auto& d = drv();
    // Everything from an earlier install is dropped first, so a machine built again in the same
    // process starts with no handles and fresh counters.
    d.blocks.clear();
    for (auto& m : d.phys) m = Mapping{};
    d.faults = EmsDriverFaults{};
    d.total_pages = d.free_pages = 0;
    // Releases the claims of an earlier install before they are made again below; this also
    // happens when the driver is turned off.
    bus_release_memory("ems");
    std::string mode = emu_setting("EMS").value_or("on");
    if (mode == "off" || mode == "none" || mode == "absent") {
        emu_set_vector(0x67, nullptr);
        // Zeroing the table entry makes DOS function 35h report 0000:0000 for vector 67h, so no
        // header is found there.
        emu_set_vector_address(0x67, 0, 0);
        return;
    }
    d.broken = mode == "broken";
    int64_t kb = emu_setting_int("EMS_KB", 32768);
    if (kb < 0) kb = 0;
    // The default 32768 KB gives 2048 pages, anything from 1048560 KB up gives 65535, and under 16
    // KB gives 0 pages.
    if (kb > 65535ll * 16) kb = 65535ll * 16;
    d.total_pages = d.free_pages = static_cast<uint32_t>(kb / 16);
    // Only the low byte of the setting is kept.
    d.version = static_cast<uint8_t>(emu_setting_int("EMS_VERSION", 0x40));
    int64_t frame = emu_setting_int("EMS_FRAME", 0xE000);
    // A segment outside 1000h to F000h falls back to E000h.
    d.frame = static_cast<uint16_t>(frame >= 0x1000 && frame <= 0xF000 ? frame : 0xE000);
    d.faults.fail_alloc_at = emu_setting_int("EMS_FAIL_ALLOC", 0);
    d.faults.fail_map_at = emu_setting_int("EMS_FAIL_MAP", 0);
    d.faults.fail_free_count = emu_setting_int("EMS_FAIL_FREE", 0);
    // The frame starts zeroed, so nothing in that memory from before the install shows through an
    // unmapped page.
    real_mem_zero(real_linear(d.frame, 0), kPage * kPhysPages);
    bus_claim_memory(real_linear(d.frame, 0), kPage * kPhysPages, "ems");
    // Claims header bytes 0 through kEntryOff, 19 bytes in all.
    bus_claim_memory(real_linear(kDriverSeg, 0), kEntryOff + 1, "ems");
    write_header(mode != "badsig");
    emu_set_vector(0x67, int67);
    emu_set_vector_address(0x67, kDriverSeg, kEntryOff);
}

EmsDriverFaults& ems_driver_faults() { return drv().faults; }

uint32_t ems_driver_free_pages() { return drv().free_pages; }

int ems_driver_handles_in_use() { return static_cast<int>(drv().blocks.size()); }
