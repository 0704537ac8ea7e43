/*
 * Thin helpers over the DOS and BIOS calls. Transfers go in pieces of 32768 bytes, and memory goes
 * through dos_alloc, dos_free, memmove and memcmp. One switch decides whether esc_pressed reads
 * keys.
 */
#include "lib/buffer/util.hpp"

#include <climits>
#include <cstring>

#include "platform/bios/key_poll.hpp"
#include "platform/dos/memory.hpp"

namespace {
int16_t g_esc_switch = 1;
constexpr uint16_t kPiece = 32768;
}  // namespace

int16_t file_open(const std::string& path, uint16_t flags, uint16_t mode) {
    if (path.size() >= PATH_MAX) return -DOSERR_NO_PATH;
    return dos_open(path, flags, mode);
}

uint16_t file_read(int16_t handle, void* buf, uint16_t n) {
    uint16_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (done < n) {
        // For n = 40000 the pieces are 32768, then 7232.
        uint16_t want = static_cast<uint16_t>(n - done > kPiece ? kPiece : n - done);
        int32_t got = dos_read(handle, p + done, want);
        if (got <= 0) break;
        done = static_cast<uint16_t>(done + got);
        if (got < want) break;
    }
    return done;
}

uint16_t file_write(int16_t handle, const void* buf, uint16_t n) {
    uint16_t done = 0;
    auto* p = static_cast<const uint8_t*>(buf);
    while (done < n) {
        uint16_t want = static_cast<uint16_t>(n - done > kPiece ? kPiece : n - done);
        int32_t put = dos_write(handle, p + done, want);
        if (put <= 0) break;
        done = static_cast<uint16_t>(done + put);
        if (put < want) break;
    }
    return done;
}

void far_copy(void* dst, const void* src, uint16_t n) {
    if (n) std::memmove(dst, src, n);
}

void* far_alloc(uint32_t size) { return dos_alloc(size); }

void far_free(void* p) { dos_free(p); }

int16_t far_compare(const void* a, const void* b, uint16_t n) {
    return (n == 0 || std::memcmp(a, b, n) == 0) ? 0 : ERR_MISMATCH;
}

void* huge_copy(void* dst, const void* src, uint32_t n) {
    if (n) std::memmove(dst, src, n);
    return dst;
}

std::string path_file_name(const std::string& path) {
    auto stop = [](char c) { return c == '\\' || c == '/' || c == ':' || c == ' '; };
    size_t p = path.size();  // the terminator's place
    while (p > 0 && (p == path.size() || !stop(path[p]))) --p;
    if (p < path.size() && path[p] != ' ' && stop(path[p])) ++p;
    return path.substr(p);
}

void esc_abort_enable(int16_t on) { g_esc_switch = on; }

void esc_reset() { g_esc_switch = 1; }

int16_t esc_pressed() {
    // With the switch off no key is read, so waiting keys stay queued.
    if (!g_esc_switch) return 0;
    for (;;) {
        uint16_t key = 0;
        if (!bios_key_poll(&key)) return 0;
        if ((key & 0xFF) == 27) return 1;
    }
}
