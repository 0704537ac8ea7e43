#include "lib/formats/pcx_rle.hpp"

#include <cstring>

#include "lib/buffer/util.hpp"

namespace {

struct PcxRunState {
    uint8_t* buf = nullptr;
    uint32_t size = 0;
    uint32_t pos = 0;
    uint32_t fill = 0;
    uint32_t count = 0;  // pending repeats
    uint8_t value = 0;
    uint8_t one = 0;  // the byte-at-a-time buffer when no block could be had
};
PcxRunState g_run;

bool next_byte(int16_t file, uint8_t* b) {
    PcxRunState& s = g_run;
    if (s.pos >= s.fill) {
        uint8_t* into = s.buf ? s.buf : &s.one;
        int32_t got = dos_read(file, into, s.buf ? s.size : 1);
        s.pos = 0;
        s.fill = got > 0 ? static_cast<uint32_t>(got) : 0;
        if (s.fill == 0) return false;
    }
    *b = s.buf ? s.buf[s.pos++] : (s.pos++, s.one);
    return true;
}

}  // namespace

int16_t pcx_rle_open() {
    pcx_rle_close();
    g_run = PcxRunState{};
    for (uint32_t size = 16384; size >= 16; size /= 2) {
        g_run.buf = static_cast<uint8_t*>(far_alloc(size));
        if (g_run.buf) {
            g_run.size = size;
            return 1;
        }
    }
    return 0;
}

uint32_t pcx_rle_read(uint8_t* dst, int16_t file, uint32_t n) {
    PcxRunState& s = g_run;
    uint32_t out = 0;
    while (out < n) {
        if (s.count) {
            uint32_t m = s.count < n - out ? s.count : n - out;
            std::memset(dst + out, s.value, m);
            out += m;
            s.count -= m;
            continue;
        }
        // Plain bytes and whole runs straight out of the buffer while it holds them; a run
        // whose value byte is not loaded yet goes the byte-at-a-time way below.
        if (s.buf) {
            const uint8_t* in = s.buf;
            uint32_t pos = s.pos;
            const uint32_t fill = s.fill;
            while (out < n && pos < fill) {
                const uint8_t c = in[pos];
                if (c < 0xC0) {
                    dst[out++] = c;
                    ++pos;
                    continue;
                }
                if (pos + 1 >= fill) break;
                const uint32_t count = c & 0x3Fu;  // C0h makes an empty run
                const uint8_t v = in[pos + 1];
                pos += 2;
                const uint32_t m = count < n - out ? count : n - out;
                for (uint32_t i = 0; i < m; ++i) dst[out + i] = v;
                out += m;
                if (m < count) {
                    // The run goes on into the next row or plane.
                    s.count = count - m;
                    s.value = v;
                    break;
                }
            }
            s.pos = pos;
            if (out == n) break;
            if (s.count) continue;
        }
        uint8_t b;
        if (!next_byte(file, &b)) break;
        if (b >= 0xC0) {
            uint8_t v;
            if (!next_byte(file, &v)) break;
            s.count = b & 0x3Fu;  // C0h makes an empty run
            s.value = v;
        } else {
            dst[out++] = b;
        }
    }
    // What the data did not reach reads as zero.
    if (out < n) std::memset(dst + out, 0, n - out);
    return out;
}

int16_t pcx_rle_close() {
    if (g_run.buf) far_free(g_run.buf);
    g_run.buf = nullptr;
    g_run.size = 0;
    g_run.pos = g_run.fill = 0;
    g_run.count = 0;
    return 1;
}
