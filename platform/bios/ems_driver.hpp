// The expanded memory manager of the emulated PC, on interrupt 67h.
//
// It behaves as an EMS 3.2/4.0 driver does for the functions programs of its time used:
//   40h status                       AH = 0
//   41h page frame                   BX = frame segment (four physical pages of 16 KB)
//   42h page counts                  BX = unallocated pages, DX = total pages
//   43h allocate, BX = pages         DX = handle (handle 0 is the system's and never handed out)
//   44h map, AL = physical page, BX = logical page (FFFFh unmaps), DX = handle
//   45h deallocate, DX = handle
//   46h version                      AL = BCD version (40h = 4.0)
//   4Bh handle count                 BX = handles in use
// Every function reports its status in AH: 0, or the driver's error numbers (80h internal
// error, 83h unknown handle, 84h unknown function, 85h no handle left, 87h more pages than
// the machine has, 88h more pages than are free, 89h zero pages asked, 8Ah logical page out
// of range, 8Bh physical page out of range).
//
// The page frame lives in the emulated real-mode memory (at E000h unless ZOLT_EMU_EMS_FRAME
// says otherwise), so programs copy rows in and out of it with plain memory copies. Mapping a
// page swaps it: the frame page's bytes go back to the logical page mapped there before, and
// the newly mapped page's bytes come in. Pages come zero-filled from an allocation.
//
// The driver's device header, with its name "EMMXXXX0" at offset 10, sits at the segment
// that the interrupt 67h vector names, where programs look for it.
//
// Settings (read when the machine is built):
//   ZOLT_EMU_EMS          on (default), off (no driver), badsig (a driver whose header does
//                         not carry the name), broken (the status function reports 80h)
//   ZOLT_EMU_EMS_KB       expanded memory in KB (default 32768); 0 makes every allocation fail
//   ZOLT_EMU_EMS_VERSION  the BCD version reported by function 46h (default 40h)
//   ZOLT_EMU_EMS_FRAME    page frame segment (default E000h)
//   ZOLT_EMU_EMS_FAIL_ALLOC  the n-th allocation is refused (88h)
//   ZOLT_EMU_EMS_FAIL_MAP    the n-th mapping fails (80h)
//   ZOLT_EMU_EMS_FAIL_FREE   the first n deallocation calls fail (80h)
#pragma once
#include <cstdint>

void ems_driver_install();

struct EmsDriverFaults {
    bool status_error = false;
    int64_t fail_alloc_at = 0;
    int64_t fail_map_at = 0;
    int64_t fail_free_count = 0;
    // counters since the machine was built
    int64_t allocs = 0, maps = 0, frees = 0;
};
// The driver's faults and counters (tests may change the faults after the machine is built).
EmsDriverFaults& ems_driver_faults();
// Pages not allocated, and handles in use (tests check that nothing leaks).
uint32_t ems_driver_free_pages();
int ems_driver_handles_in_use();
