// Conventional memory of the emulated PC: DOS memory blocks and the run time's far and huge
// heaps draw on one pool of a fixed size (ZOLT_EMU_CONV_KB, 640 by default), so that what fits
// and how large the decoder's bands are never depends on the host. Blocks come zero-filled.
#pragma once
#include <cstdint>

// A block of n bytes (n may exceed 64 KB: the huge heap), or nullptr when the pool cannot
// give it or an injected failure hits.
void* dos_alloc(uint32_t n);
void dos_free(void* p);
// Whether dos_alloc(n) would give a block now, without taking one: the answer of an allocation
// followed at once by its release, counted as an allocation (injected failures hit it alike).
bool dos_alloc_would_fit(uint32_t n);
// Bytes still free in the pool, and bytes handed out.
uint32_t dos_mem_free_bytes();
uint32_t dos_mem_used_bytes();

// Injected failures: the n-th allocation (counted from the reset) fails; any allocation of
// more than `fail_above` bytes fails. Read from ZOLT_EMU_FAIL_ALLOC, ZOLT_EMU_FAIL_ALLOC_ABOVE
// and ZOLT_EMU_CONV_KB at reset.
struct DosMemFaults {
    int64_t fail_at = 0;
    int64_t fail_above = -1;
    uint32_t pool_bytes = 640u * 1024u;
    int64_t allocs = 0;
};
DosMemFaults& dos_mem_faults();
void dos_mem_reset();
