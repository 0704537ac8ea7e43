/*
 * Talks to the expanded-memory driver on interrupt 67h and moves rows between one handle's pages
 * and a conventional buffer. ems_check accepts the driver once, after a name test, a status call
 * and a version test, and records that in g_confirmed; every other call runs it first. ems_read
 * and ems_write both go through ems_transfer, which fetches the frame segment and then walks the
 * byte run page by page, mapping each logical page before copying the part of it that is needed.
 * ems_reset_state clears the acceptance, so the next call tests again.
 */
#include "lib/buffer/ems.hpp"

#include <cstring>

#include "lib/buffer/util.hpp"
#include "platform/bios/interrupt.hpp"
#include "platform/bus/bus.hpp"

namespace {

// Set to 1 only after all three driver tests in ems_check pass, and cleared only by
// ems_reset_state.
uint8_t g_confirmed = 0;

// One driver call; the status byte comes back in AH.
uint8_t ems_call(Regs& r) {
    int86(0x67, r);
    return r.ah();
}

// Copies between the handle's memory and a buffer; to_frame chooses the direction.
int16_t ems_transfer(uint8_t* buf, bool to_frame, uint16_t handle, uint16_t column, uint16_t row, uint32_t count,
                     uint32_t row_bytes) {
    int16_t rc = ems_check();
    if (rc) return rc;
    uint16_t seg = 0;
    rc = ems_frame(&seg);
    if (rc) return rc;
    uint8_t* frame = real_ptr(seg, 0);
    // Worked in 64 bits so that row x row_bytes cannot wrap. Example: row 3, row_bytes 10000 and
    // column 100 give byte 30100, which is logical page 1 at offset 13716.
    uint64_t linear = uint64_t(row) * row_bytes + column;
    uint32_t done = 0;
    while (done < count) {
        uint64_t page = (linear + done) / EMS_PAGE_SIZE;
        // The map call takes a 16-bit logical page number, so a run that reaches past page 65535
        // is refused.
        if (page > 0xFFFF) return EMS_DRIVER_ERROR;
        // Logical page k goes to physical page k mod 4: rows on either side of a page border,
        // taken in either order, find their pages still mapped.
        uint16_t physical = static_cast<uint16_t>(page % 4);
        rc = ems_map(handle, physical, static_cast<uint16_t>(page));
        if (rc) return rc;
        uint32_t off = static_cast<uint32_t>((linear + done) % EMS_PAGE_SIZE);
        // Bytes left on this page, capped at what remains to copy: in the example, 16384 - 13716 =
        // 2668 bytes come from page 1 and the rest from page 2 onward.
        uint32_t n = EMS_PAGE_SIZE - off;
        if (n > count - done) n = count - done;
        // Physical page p lies p x 16 KB into the frame.
        uint8_t* at = frame + uint32_t(physical) * EMS_PAGE_SIZE + off;
        if (to_frame)
            huge_copy(at, buf + done, n);
        else
            huge_copy(buf + done, at, n);
        done += n;
    }
    return EMS_OK;
}

}  // namespace

void ems_reset_state() { g_confirmed = 0; }

int16_t ems_check() {
    if (g_confirmed) return EMS_OK;
    Regs v;
    v.ax = 0x3567;  // DOS: get the interrupt 67h vector
    int86(0x21, v);
    // Nothing is called on interrupt 67h until the driver's name is found at offset 10 of the
    // vector's segment.
    if (std::memcmp(real_ptr(v.es, 10), "EMMXXXX0", 8) != 0) return EMS_NO_DRIVER;
    Regs s;
    s.ax = 0x4000;
    if (ems_call(s) != 0) return EMS_DRIVER_ERROR;
    Regs ver;
    ver.ax = 0x4600;
    if (ems_call(ver) != 0) return EMS_DRIVER_ERROR;
    // AL holds the major version in its high nibble and the minor version in its low nibble, so
    // 0x32 stands for 3.2.
    if (ver.al() < 0x32) return EMS_NO_DRIVER;
    g_confirmed = 1;
    return EMS_OK;
}

int16_t ems_alloc(uint16_t* handle, uint16_t pages) {
    int16_t rc = ems_check();
    if (rc) return rc;
    Regs r;
    r.ax = 0x4300;
    r.bx = pages;
    // BX carries the page count. The new handle comes back in DX and is stored only when the call
    // succeeds.
    if (ems_call(r) != 0) return EMS_DRIVER_ERROR;
    *handle = r.dx;
    return EMS_OK;
}

int16_t ems_free(uint16_t handle) {
    int16_t rc = ems_check();
    if (rc) return rc;
    for (int calls = 0; calls < 255; ++calls) {
        Regs r;
        r.ax = 0x4500;
        r.dx = handle;
        if (ems_call(r) == 0) return EMS_OK;
    }
    return EMS_DRIVER_ERROR;
}

int16_t ems_frame(uint16_t* segment) {
    int16_t rc = ems_check();
    if (rc) return rc;
    Regs r;
    r.ax = 0x4100;
    if (ems_call(r) != 0) return EMS_DRIVER_ERROR;
    *segment = r.bx;
    return EMS_OK;
}

int16_t ems_map(uint16_t handle, uint16_t physical, uint16_t logical) {
    int16_t rc = ems_check();
    if (rc) return rc;
    Regs r;
    // AL selects the physical page, and only the low byte of physical is kept. BX holds the
    // logical page and DX the handle.
    r.ax = static_cast<uint16_t>(0x4400 | (physical & 0xFF));
    r.bx = logical;
    r.dx = handle;
    return ems_call(r) == 0 ? EMS_OK : EMS_DRIVER_ERROR;
}

int16_t ems_read(void* dst, uint16_t handle, uint16_t column, uint16_t row, uint32_t count, uint32_t row_bytes) {
    return ems_transfer(static_cast<uint8_t*>(dst), false, handle, column, row, count, row_bytes);
}

int16_t ems_write(const void* src, uint16_t handle, uint16_t column, uint16_t row, uint32_t count, uint32_t row_bytes) {
    // const is cast away only so the shared transfer can be used; with to_frame true, the buffer
    // is only read.
    return ems_transfer(static_cast<uint8_t*>(const_cast<void*>(src)), true, handle, column, row, count, row_bytes);
}
