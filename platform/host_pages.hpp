// Host memory: how the emulated machine takes memory from the host and gives it back. All of
// the process's policy for it is here:
// - the C heap's settings for the whole process (host_memory_policy), set when the machine is
//   built;
// - pages mapped in one request before they are written in full (host_pages_map_now);
// - the emulated machine's first megabyte, cleared without touching pages never written
//   (HostZeroPages);
// - the blocks behind expanded and extended memory, mapped fresh and on large pages
//   (zeroed_block);
// - video memory, a vector whose storage comes zeroed (ZeroedAllocator).
// The first touch of a fresh page costs the host a page fault, about ten times what the same
// page costs when it is mapped together with others in one request; a program that writes a
// few hundred fresh pages at start-up spends a good part of a short run on those faults. Where
// memory is about to be written in full anyway, its pages are mapped at once; memory nothing
// writes is left to come (or not) page by page. Handing written pages back makes the host drop
// them from its address translations, one page at a time for a range of up to 33 pages: on a
// virtual machine that costs tens of microseconds a page, far more than keeping them, so
// nothing small is handed back mid-run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

// The C heap's settings for the whole process, set once (later calls do nothing): blocks under
// 160 KB come from the heap and go back to it; larger ones are mapped fresh from the system,
// whose pages cost nothing until written (calloc knows they are zero), and are handed back
// whole when freed (a range that large is dropped at once). The heap is not trimmed until 64 MB
// of it are free.
void host_memory_policy();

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

// Host memory behind an expanded or extended memory block. It comes zeroed and unwritten from
// the system, whose fresh pages cost nothing until the program writes them: a picture buffer
// is written once, by its reader, instead of first with zeros. Blocks of megabytes are
// mapped on large pages where the system offers them, so that the first write of a picture
// takes a few page faults instead of one per 4 KB.
struct FreeZeroedBlock {
    size_t mapped = 0;  // bytes of an own mapping, 0 for a calloc block
    size_t offset = 0;  // where the block starts in its mapping
    void operator()(uint8_t* p) const;
};
using ZeroedBlock = std::unique_ptr<uint8_t[], FreeZeroedBlock>;

// Null when the memory cannot be had.
ZeroedBlock zeroed_block(size_t bytes);

// An allocator whose storage comes zeroed from calloc, whose fresh pages cost nothing until
// written: video memory that a run never draws on keeps its megabyte untouched. Growing a
// vector with it leaves the new elements as calloc gave them (zero) instead of writing zeros
// over them, so it serves only element types for which all-zero bytes are the value zero.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::calloc(n ? n : 1, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U>
    void construct(U*) {}  // the storage is already zero
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const {
        return true;
    }
};
