/*
 * Allocates zero-filled host blocks: requests of 2 MB or more get their own anonymous mapping
 * aligned to 2 MB; smaller requests, or a mapping that fails, fall back to calloc; FreeZeroedBlock
 * undoes whichever path was used.
 */
#include "platform/bios/zeroed_block.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}  // namespace

void FreeZeroedBlock::operator()(uint8_t* p) const {
    if (!p) return;
    if (mapped)
        munmap(p - offset, mapped);
    else
        std::free(p);
}

ZeroedBlock zeroed_block(size_t bytes) {
    if (bytes >= kLargePage) {
        // One large page more than asked, so that the block can start on a large-page border.
        size_t mapped = bytes + kLargePage;
        void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            auto base = reinterpret_cast<uintptr_t>(m);
            // Example: a mapping at 300000h rounds up to 400000h, so the offset is 100000h, and
            // the extra 2 MB still covers the whole block.
            size_t offset = ((base + kLargePage - 1) & ~(kLargePage - 1)) - base;
            auto* p = static_cast<uint8_t*>(m) + offset;
#ifdef MADV_HUGEPAGE
            madvise(p, bytes, MADV_HUGEPAGE);
#endif
            return ZeroedBlock(p, FreeZeroedBlock{mapped, offset});
        }
    }
    return ZeroedBlock(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
}
