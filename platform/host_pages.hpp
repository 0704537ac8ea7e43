// Pages of host memory. The first touch of a fresh page costs the host a page fault, about ten
// times what the same page costs when it is mapped together with others in one request; a
// program that writes a few hundred fresh pages at start-up spends a good part of a short
// run on those faults. Where memory is about to be written in full anyway, its pages are
// mapped at once; memory nothing writes is left to come (or not) page by page.
#pragma once
#include <cstddef>
#include <cstdint>

// Maps every page that [p, p + bytes) touches, ready to be written, in one request. The
// contents do not change. Does nothing where the host cannot (the pages then come one at a
// time on first touch, as they would have).
void host_pages_map_now(void* p, size_t bytes);

// A zero-filled block of its own mapping: none of its pages is resident before something
// writes it, and clearing a range writes zeros only over its resident pages and drops the
// others, so clearing memory nothing has written costs nothing and touches no page. Where the host has no such mappings it is a
// calloc block, and a clear writes only the pages that hold a non-zero byte. The block is kept
// until the process ends (the emulated machine's memory, which hooks that run at exit may
// still read).
class HostZeroPages {
public:
    explicit HostZeroPages(size_t bytes);
    HostZeroPages(const HostZeroPages&) = delete;
    HostZeroPages& operator=(const HostZeroPages&) = delete;

    uint8_t* get() const { return p_; }
    // Zeroes [at, at + n), which must lie inside the block.
    void clear(size_t at, size_t n);

private:
    uint8_t* p_ = nullptr;
    bool mapped_ = false;
};
