#include "platform/dos/memory.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/config.hpp"
#include "platform/host_pages.hpp"

namespace {
bool loaded = false;
DosMemFaults g_faults;
uint32_t g_used = 0;
std::unordered_map<void*, uint32_t>& blocks() {
    static std::unordered_map<void*, uint32_t> b;
    return b;
}
void load() {
    if (loaded) return;
    loaded = true;
    g_faults = DosMemFaults{};
    g_faults.fail_at = emu_setting_int("FAIL_ALLOC", 0);
    g_faults.fail_above = emu_setting_int("FAIL_ALLOC_ABOVE", -1);
    int64_t kb = emu_setting_int("CONV_KB", 640);
    if (kb < 0) kb = 0;
    if (kb > 4 * 1024 * 1024) kb = 4 * 1024 * 1024;
    g_faults.pool_bytes = static_cast<uint32_t>(kb * 1024);
}
}  // namespace

DosMemFaults& dos_mem_faults() {
    load();
    return g_faults;
}

void dos_mem_reset() {
    loaded = false;
    load();
}

namespace {

// What dos_alloc checks before it takes host memory, and counts as it does.
bool alloc_allowed(uint32_t n) {
    auto& f = dos_mem_faults();
    f.allocs++;
    if (f.fail_at > 0 && f.allocs == f.fail_at) return false;
    if (f.fail_above >= 0 && n > f.fail_above) return false;
    if (n > f.pool_bytes || g_used > f.pool_bytes - n) return false;
    return true;
}

// A block of 64 KB or more is often written in part only, and calloc leaves the pages of it
// that the heap has never used untouched: they cost nothing until written.
constexpr uint32_t kPartlyWritten = 64 * 1024;

// A smaller block is cleared in full, and calloc clears it page by page, taking a page fault on
// each page the heap has not used before. Its pages are mapped first in one request, at a
// tenth of the cost; a block within a page or two is not worth the request.
void* small_block(uint32_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) return nullptr;
    if (n >= 3 * 4096) host_pages_map_now(p, n);
    std::memset(p, 0, n);
    return p;
}

}  // namespace

void* dos_alloc(uint32_t n) {
    if (!alloc_allowed(n)) return nullptr;
    void* p = n < kPartlyWritten ? small_block(n) : std::calloc(n, 1);
    if (!p) return nullptr;
    // Without room for the pool's record of the block the block cannot be had either.
    try {
        blocks()[p] = n;
    } catch (const std::bad_alloc&) {
        std::free(p);
        return nullptr;
    }
    g_used += n;
    return p;
}

bool dos_alloc_would_fit(uint32_t n) { return alloc_allowed(n); }

void dos_free(void* p) {
    if (!p) return;
    auto it = blocks().find(p);
    if (it == blocks().end()) return;  // not ours: ignore, as DOS refused a bad segment
    g_used -= it->second;
    blocks().erase(it);
    std::free(p);
}

uint32_t dos_mem_free_bytes() {
    auto& f = dos_mem_faults();
    return g_used >= f.pool_bytes ? 0 : f.pool_bytes - g_used;
}

uint32_t dos_mem_used_bytes() { return g_used; }
