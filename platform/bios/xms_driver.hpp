// The extended memory driver of the emulated PC.
//
// Programs find it through the multiplex interrupt 2Fh: AX = 4300h returns AL = 80h when it
// is installed, AX = 4310h returns its entry point in ES:BX, which is then reached with a far
// call (far_call) and the function number in AH:
//   00h version           AX = 0300h (BCD), BX = driver revision, DX = 0 (no HMA)
//   08h free memory       AX = largest free block in KB, DX = total free KB
//   09h allocate, DX = KB AX = 1 and DX = handle; handle 0 is never handed out
//   0Ah free, DX = handle AX = 1
//   0Bh move, the move record at DS:SI (Regs::ptr)  AX = 1
// A failing function returns AX = 0 with the error number in BL: 80h unknown function,
// A0h no memory left, A2h unknown handle, A3h/A5h bad source/destination handle, A4h/A6h
// source/destination offset out of the block, A7h odd length (moves are whole words).
// Blocks come zero-filled.
//
// Settings (read when the machine is built):
//   ZOLT_EMU_XMS            on (default) or off (no driver)
//   ZOLT_EMU_XMS_KB         extended memory in KB (default 131072); 0 makes every allocation fail
//   ZOLT_EMU_XMS_FAIL_ALLOC the n-th allocation is refused (A0h)
//   ZOLT_EMU_XMS_FAIL_MOVE  the n-th move fails (82h, an A20 error)
//   ZOLT_EMU_XMS_FAIL_FREE  the n-th free fails (A2h)
#pragma once
#include <cstdint>

// The move record. A handle of 0 names conventional memory: on DOS its offset field was a
// segment:offset address; here that memory is the host buffer named in the address field.
struct XmsMove {
    uint32_t length = 0;
    uint16_t source_handle = 0;
    uint32_t source_offset = 0;
    uint16_t dest_handle = 0;
    uint32_t dest_offset = 0;
    const void* source_address = nullptr;  // conventional source when source_handle is 0
    void* dest_address = nullptr;          // conventional destination when dest_handle is 0
};

void xms_driver_install();

struct XmsDriverFaults {
    int64_t fail_alloc_at = 0;
    int64_t fail_move_at = 0;
    int64_t fail_free_at = 0;
    // counters since the machine was built
    int64_t allocs = 0, moves = 0, frees = 0;
    uint64_t bytes_moved = 0;
    uint32_t last_move_length = 0;
    bool odd_move_seen = false;  // a move with an odd length was asked for (and refused)
};
XmsDriverFaults& xms_driver_faults();
uint32_t xms_driver_free_kb();
int xms_driver_handles_in_use();
