#include "platform/host_pages.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#define ZOLT_HOST_MMAN 1
#endif

namespace {

#ifdef ZOLT_HOST_MMAN
uintptr_t page_size() {
    static const uintptr_t size = [] {
        long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<uintptr_t>(s) : uintptr_t(4096);
    }();
    return size;
}
#endif

// Writes zeros over the pieces of [p, p + n) that are not zero already, a page at a time, so
// that a page nothing has written is read but not made private.
void clear_written(uint8_t* p, size_t n) {
    const size_t piece = 4096;
    for (size_t at = 0; at < n; at += piece) {
        size_t len = n - at < piece ? n - at : piece;
        uint8_t* q = p + at;
        bool zero = true;
        for (size_t i = 0; i < len && zero; i += 8) {
            uint64_t w = 0;
            std::memcpy(&w, q + i, len - i < 8 ? len - i : 8);
            zero = w == 0;
        }
        if (!zero) std::memset(q, 0, len);
    }
}

constexpr size_t kLargePage = size_t(2) << 20;

}  // namespace

void host_memory_policy() {
#if defined(__GLIBC__)
    static const bool set = mallopt(M_MMAP_THRESHOLD, 160 * 1024) != 0 && mallopt(M_TRIM_THRESHOLD, 64 << 20) != 0;
    (void)set;
#endif
}

void host_pages_map_now(void* p, size_t bytes) {
#if defined(ZOLT_HOST_MMAN) && defined(MADV_POPULATE_WRITE)
    if (!p || bytes == 0) return;
    const uintptr_t mask = page_size() - 1;
    const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~mask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes + mask) & ~mask;
    // A host without the request refuses it; the pages then come on first touch.
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

HostZeroPages::HostZeroPages(size_t bytes) {
#if defined(ZOLT_HOST_MMAN) && defined(MADV_DONTNEED)
    void* m = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) {
        p_ = static_cast<uint8_t*>(m);
        mapped_ = true;
        return;
    }
#endif
    // calloc maps a block this large fresh as well, but cannot drop its pages again
    p_ = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
}

void HostZeroPages::clear(size_t at, size_t n) {
    if (!p_ || n == 0) return;
    uint8_t* p = p_ + at;
#if defined(ZOLT_HOST_MMAN) && defined(MADV_DONTNEED)
    if (mapped_) {
        // A page that is resident is cleared by writing zeros where it holds something. One that
        // is not (never written, or swapped out) is dropped: a dropped private anonymous page
        // reads as zeros again, and dropping it costs nothing, where dropping a resident page
        // makes the host forget its address translation, page by page, at a far higher price
        // than writing it. The parts of pages at the two ends are written.
        const uintptr_t size = page_size(), mask = size - 1;
        const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + mask) & ~mask;
        const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~mask;
        if (from < to) {
            const size_t pages = (to - from) / size;
            std::vector<unsigned char> resident(pages);
            if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) == 0) {
                clear_written(p, from - reinterpret_cast<uintptr_t>(p));
                clear_written(reinterpret_cast<uint8_t*>(to), reinterpret_cast<uintptr_t>(p) + n - to);
                for (size_t i = 0; i < pages;) {
                    size_t j = i;
                    const bool here = resident[i] & 1;
                    while (j < pages && bool(resident[j] & 1) == here) ++j;
                    auto* run = reinterpret_cast<uint8_t*>(from + i * size);
                    if (here || madvise(run, (j - i) * size, MADV_DONTNEED) != 0) clear_written(run, (j - i) * size);
                    i = j;
                }
                return;
            }
        }
    }
#endif
    clear_written(p, n);
}

void FreeZeroedBlock::operator()(uint8_t* p) const {
    if (!p) return;
#ifdef ZOLT_HOST_MMAN
    if (mapped) {
        munmap(p - offset, mapped);
        return;
    }
#endif
    std::free(p);
}

ZeroedBlock zeroed_block(size_t bytes) {
#ifdef ZOLT_HOST_MMAN
    if (bytes >= kLargePage) {
        // One large page more than asked, so that the block can start on a large-page border.
        size_t mapped = bytes + kLargePage;
        void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            auto base = reinterpret_cast<uintptr_t>(m);
            size_t offset = ((base + kLargePage - 1) & ~(kLargePage - 1)) - base;
            auto* p = static_cast<uint8_t*>(m) + offset;
#ifdef MADV_HUGEPAGE
            madvise(p, bytes, MADV_HUGEPAGE);
#endif
            return ZeroedBlock(p, FreeZeroedBlock{mapped, offset});
        }
    }
#endif
    return ZeroedBlock(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
}
