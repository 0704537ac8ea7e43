/*
 * Drives an XMS driver. xms_init uses interrupt 2Fh to find an installed driver and keeps its far
 * entry point; the other calls load registers and far_call it. xms_alloc runs xms_init on first
 * use, while xms_free and the transfers fail while no driver is known.
 */
#include "lib/buffer/xms.hpp"

#include "platform/bios/interrupt.hpp"
#include "platform/bios/xms_driver.hpp"

namespace {

uint8_t g_present = 0;
FarEntry g_entry = 0;

// One move through the driver; true when it reports AX = 1.
bool xms_move(XmsMove& m) {
    Regs r;
    r.ax = 0x0B00;
    r.ptr = &m;
    far_call(g_entry, r);
    return r.ax == 1;
}

// Moves between the block at `offset` and a conventional buffer, in whole words.
bool move_block(uint16_t handle, uint32_t offset, void* conv, uint32_t length, bool to_block) {
    // Handle 0 on one side marks a conventional-memory address in place of a block offset, as the
    // XMS move structure defines.
    XmsMove m;
    m.length = length;
    if (to_block) {
        m.source_handle = 0;
        m.source_address = conv;
        m.dest_handle = handle;
        m.dest_offset = offset;
    } else {
        m.source_handle = handle;
        m.source_offset = offset;
        m.dest_handle = 0;
        m.dest_address = conv;
    }
    return xms_move(m);
}

int32_t xms_transfer(uint8_t* buf, bool to_block, uint16_t handle, uint16_t row, uint32_t count, uint32_t row_bytes) {
    if (!g_present) return 0;
    // A row whose end would pass 4 GB is refused with 0 before any move.
    uint64_t offset = uint64_t(row) * row_bytes;
    if (offset + count > 0xFFFFFFFFull) return 0;
    // For count 7, the first 6 bytes move in one go.
    uint32_t even = count & ~1u;
    if (even && !move_block(handle, static_cast<uint32_t>(offset), buf, even, to_block)) return 0;
    if (count & 1) {
        // The last byte travels with its neighbour in the block, through a word of our own.
        uint8_t word[2] = {0, 0};
        uint32_t at = static_cast<uint32_t>(offset + even);
        // The word is read from the block first, so a write changes only the last byte and keeps
        // the block's byte after it.
        if (!move_block(handle, at, word, 2, false)) return 0;
        if (to_block) {
            word[0] = buf[even];
            if (!move_block(handle, at, word, 2, true)) return 0;
        } else {
            buf[even] = word[0];
        }
    }
    return static_cast<int32_t>(count);
}

}  // namespace

void xms_reset_state() {
    g_present = 0;
    g_entry = 0;
}

void xms_init() {
    Regs r;
    r.ax = 0x4300;
    int86(0x2F, r);
    if (r.al() != 0x80) return;
    g_present = 1;
    Regs e;
    e.ax = 0x4310;
    int86(0x2F, e);
    g_entry = (uint32_t(e.es) << 16) | e.bx;
}

int16_t xms_alloc(uint16_t* handle, uint16_t kilobytes) {
    *handle = 0;
    if (!g_present) xms_init();
    if (!g_present) return 1;
    Regs r;
    r.ax = 0x0900;
    r.dx = kilobytes;
    far_call(g_entry, r);
    // AX = 0 is a refusal, and *handle stays 0.
    if (r.ax == 0) return 1;
    *handle = r.dx;
    return 0;
}

int16_t xms_free(uint16_t handle) {
    if (!g_present) return -1;
    Regs r;
    r.ax = 0x0A00;
    r.dx = handle;
    far_call(g_entry, r);
    // AX = 1 becomes 0 and AX = 0 becomes -1.
    return static_cast<int16_t>(r.ax - 1);
}

int32_t xms_read(void* dst, uint16_t handle, uint16_t, uint16_t row, uint32_t count, uint32_t row_bytes) {
    return xms_transfer(static_cast<uint8_t*>(dst), false, handle, row, count, row_bytes);
}

int32_t xms_write(const void* src, uint16_t handle, uint16_t, uint16_t row, uint32_t count, uint32_t row_bytes) {
    return xms_transfer(static_cast<uint8_t*>(const_cast<void*>(src)), true, handle, row, count, row_bytes);
}
