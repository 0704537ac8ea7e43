#include "lib/formats/gif_lzw_read.hpp"

#include <algorithm>
#include <cstring>

#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"

namespace {

// The code reader: the current sub-block behind the two bytes carried over from the one
// before, read least significant bit first.
struct GifCodeReader {
    uint8_t buf[2 + 255 + 2] = {};  // two more bytes, always 0, so a code reads 3 bytes at once
    int32_t cur_bit = 0;
    int32_t last_bit = 0;
    int32_t loaded = 2;  // index of the byte after the last one loaded
    bool data_ended = false;
    // The file's bytes are taken a few kilobytes at a time, not one read for each sub-block
    // count and one for its data: nothing reads the file behind the image data.
    uint8_t in[4096] = {};
    uint32_t in_at = 0;
    uint32_t in_len = 0;
};
GifCodeReader g_codes;

// n bytes of the file into dst through the read-ahead: the count moved (short at the end).
uint32_t take(int16_t file, uint8_t* dst, uint32_t n) {
    GifCodeReader& r = g_codes;
    uint32_t done = 0;
    while (done < n) {
        if (r.in_at == r.in_len) {
            r.in_at = 0;
            r.in_len = file_read(file, r.in, sizeof r.in);
            if (r.in_len == 0) break;
        }
        uint32_t k = std::min(n - done, r.in_len - r.in_at);
        std::memcpy(dst + done, r.in + r.in_at, k);
        r.in_at += k;
        done += k;
    }
    return done;
}

struct LzwDecodeState {
    int16_t root = 0;
    int16_t code_size = 0;
    int32_t clear = 0;
    int32_t end = 0;
    int32_t limit = 0;
    int32_t next = 0;
    int32_t prev = 0;
    int32_t first = 0;
    bool fresh = false;
    uint32_t sp = 0;  // stack top
    bool terminator_seen = false;
};
LzwDecodeState g_lzw;

constexpr uint32_t kStackEntries = GIF_PIXEL_STACK_BYTES / 2;

void push(uint16_t* stack, uint16_t v) {
    if (g_lzw.sp < kStackEntries)
        stack[g_lzw.sp++] = v;
    else
        stack[kStackEntries - 1] = v;  // a full stack takes the new value on its top
}

void reset_table(uint16_t* table) {
    for (int32_t i = 0; i < 4096; ++i) {
        table[2 * i] = 0;
        table[2 * i + 1] = static_cast<uint16_t>(i < g_lzw.clear ? i : 0);
    }
    g_lzw.code_size = static_cast<int16_t>(g_lzw.root + 1);
    g_lzw.limit = 2 * g_lzw.clear;
    g_lzw.next = g_lzw.clear + 2;
    g_lzw.sp = 0;
}

// The new table entry: the previous string and the first pixel of the one just read. A full
// table takes no more; at each power of two the codes grow by a bit.
inline void add_entry(uint16_t* table) {
    LzwDecodeState& s = g_lzw;
    if (s.next < 4096) {
        table[2 * s.next] = static_cast<uint16_t>(s.prev);
        table[2 * s.next + 1] = static_cast<uint16_t>(s.first);
        ++s.next;
        if (s.next >= s.limit && s.limit < 4096) {
            s.limit *= 2;
            ++s.code_size;
        }
    }
}

// Reads the next code that is not a clear code (the first code after a start or a clear).
int32_t first_code(int16_t file, uint16_t* table) {
    for (;;) {
        int16_t c = gif_read_code(file, g_lzw.code_size, 0);
        if (c < 0) return c;
        if (c == g_lzw.clear) {
            reset_table(table);
            continue;
        }
        if (c == g_lzw.end) return LZW_END;
        if (c >= g_lzw.clear) return ERR_BAD_FORMAT;  // no string is defined yet
        g_lzw.prev = c;
        g_lzw.first = c;
        return c;
    }
}

}  // namespace

int16_t gif_read_block(int16_t file, uint8_t* dst) {
    uint8_t n;
    if (take(file, &n, 1) != 1) return ERR_READ;
    g_lzw.terminator_seen = n == 0;
    if (n && take(file, dst, n) != n) return ERR_READ;
    return n;
}

int16_t gif_read_code(int16_t file, int16_t n, int16_t reset) {
    GifCodeReader& r = g_codes;
    if (reset) {
        r.cur_bit = 0;
        r.last_bit = 0;
        r.loaded = 2;
        r.data_ended = false;
        r.in_at = r.in_len = 0;
        return 0;
    }
    if (n < 1 || n > 12) return ERR_BAD_FORMAT;
    while (r.cur_bit + n > r.last_bit) {
        if (r.data_ended) return ERR_BAD_FORMAT;
        // Carry the last two bytes to the front and load the next sub-block behind them.
        r.buf[0] = r.loaded >= 2 ? r.buf[r.loaded - 2] : 0;
        r.buf[1] = r.loaded >= 1 ? r.buf[r.loaded - 1] : 0;
        int16_t count = gif_read_block(file, r.buf + 2);
        if (count < 0) return ERR_READ;
        if (count == 0) r.data_ended = true;
        r.cur_bit = r.cur_bit - r.last_bit + 16;
        r.last_bit = 8 * (count + 2);
        r.loaded = count + 2;
        r.buf[r.loaded] = r.buf[r.loaded + 1] = 0;
        if (r.cur_bit < 0) r.cur_bit = 16;  // nothing valid is carried at the start
    }
    const int32_t at = r.cur_bit >> 3;
    const uint32_t v = uint32_t(r.buf[at]) | uint32_t(r.buf[at + 1]) << 8 | uint32_t(r.buf[at + 2]) << 16;
    const int32_t code = static_cast<int32_t>((v >> (r.cur_bit & 7)) & ((1u << n) - 1));
    r.cur_bit += n;
    return static_cast<int16_t>(code);
}

int16_t gif_lzw_read(int16_t file, int16_t init, int16_t min_code_size, uint16_t* table, uint16_t* stack) {
    LzwDecodeState& s = g_lzw;
    if (init) {
        if (min_code_size < 1 || min_code_size > 11) return ERR_BAD_FORMAT;
        s = LzwDecodeState{};
        s.root = min_code_size;
        s.clear = 1 << min_code_size;
        s.end = s.clear + 1;
        reset_table(table);
        // a reset reads nothing and gives 0
        (void)gif_read_code(file, 0, 1);
        s.fresh = true;
        return 0;
    }
    if (s.fresh) {
        s.fresh = false;
        return static_cast<int16_t>(first_code(file, table));
    }
    if (s.sp > 0) return static_cast<int16_t>(stack[--s.sp]);
    int16_t c = gif_read_code(file, s.code_size, 0);
    if (c < 0) return c;
    if (c == s.clear) {
        reset_table(table);
        return static_cast<int16_t>(first_code(file, table));
    }
    if (c == s.end) {
        if (!s.terminator_seen) {
            uint8_t skip[255];
            for (;;) {
                int16_t k = gif_read_block(file, skip);
                if (k <= 0) break;
            }
        }
        return LZW_END;
    }
    int32_t code = c;
    const int32_t incoming = code;
    if (code >= s.next) {
        // The string being defined: the previous string and its own first pixel.
        push(stack, static_cast<uint16_t>(s.first));
        code = s.prev;
    }
    // Walk the prefix chain; a chain longer than the table holds is a broken stream.
    int32_t steps = 0;
    while (code >= s.clear) {
        if (++steps > 4096 || code >= 4096) return ERR_BAD_FORMAT;
        push(stack, table[2 * code + 1]);
        code = table[2 * code];
    }
    s.first = table[2 * code + 1];
    push(stack, static_cast<uint16_t>(s.first));
    add_entry(table);
    s.prev = incoming;
    return static_cast<int16_t>(stack[--s.sp]);
}

int32_t gif_lzw_read_pixels(int16_t file, uint8_t* dst, int32_t n, uint16_t* table, uint16_t* stack) {
    LzwDecodeState& s = g_lzw;
    GifCodeReader& r = g_codes;
    int32_t done = 0;
    while (done < n) {
        // Pixels waiting on the stack come straight off it.
        while (s.sp > 0 && done < n) dst[done++] = static_cast<uint8_t>(stack[--s.sp]);
        if (done == n) break;
        // A code whose bits are loaded and that is neither a clear nor an end code is decoded
        // here, as gif_lzw_read would decode it, without the call and the stack checks: the
        // stack is empty, and a chain is never longer than the table.
        if (!s.fresh && r.cur_bit + s.code_size <= r.last_bit) {
            const int32_t at = r.cur_bit >> 3;
            const uint32_t v = uint32_t(r.buf[at]) | uint32_t(r.buf[at + 1]) << 8 | uint32_t(r.buf[at + 2]) << 16;
            const int32_t c = static_cast<int32_t>((v >> (r.cur_bit & 7)) & ((1u << s.code_size) - 1));
            if (c != s.clear && c != s.end) {
                r.cur_bit += s.code_size;
                int32_t code = c;
                uint32_t sp = 0;
                if (code >= s.next) {
                    stack[sp++] = static_cast<uint16_t>(s.first);
                    code = s.prev;
                }
                int32_t steps = 0;
                while (code >= s.clear) {
                    if (++steps > 4096 || code >= 4096) return ERR_BAD_FORMAT;
                    stack[sp++] = table[2 * code + 1];
                    code = table[2 * code];
                }
                s.first = table[2 * code + 1];
                stack[sp++] = static_cast<uint16_t>(s.first);
                add_entry(table);
                s.prev = c;
                s.sp = sp;
                continue;
            }
        }
        int16_t p = gif_lzw_read(file, 0, 0, table, stack);
        if (p < 0) return p;
        dst[done++] = static_cast<uint8_t>(p);
    }
    return done;
}
