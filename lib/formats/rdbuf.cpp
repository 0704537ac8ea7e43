/*
 * Keeps one shared input buffer so that sequential reads cost one large file read per refill:
 * rdbuf_open before the reads, rdbuf_discard after any seek, rdbuf_close at the end.
 */
#include "lib/formats/rdbuf.hpp"

#include <cstring>

#include "lib/buffer/util.hpp"

SeqReadBuffer seq_read_buffer;

int16_t rdbuf_open() {
    SeqReadBuffer& b = seq_read_buffer;
    if (b.buf) far_free(b.buf);
    b = SeqReadBuffer{};
    // Tries 61440, 60416 and so on down to 1024 bytes; the old buffer was freed first, so a second
    // open holds only one.
    for (uint32_t size = 61440; size >= 1024; size -= 1024) {
        b.buf = static_cast<uint8_t*>(far_alloc(size));
        if (b.buf) {
            b.size = size;
            return 1;
        }
    }
    return 0;
}

void rdbuf_discard() {
    seq_read_buffer.pos = 0;
    seq_read_buffer.fill = 0;
}

uint32_t rdbuf_read(int16_t file, uint8_t* dst, uint32_t n) {
    SeqReadBuffer& b = seq_read_buffer;
    // Without a buffer the file is read directly, and a failed read counts as 0 bytes.
    if (!b.buf) {
        int32_t got = dos_read(file, dst, n);
        return got > 0 ? static_cast<uint32_t>(got) : 0;
    }
    uint32_t done = 0;
    while (done < n) {
        if (b.pos >= b.fill) {
            int32_t got = dos_read(file, b.buf, b.size);
            b.pos = 0;
            b.fill = got > 0 ? static_cast<uint32_t>(got) : 0;
            if (b.fill == 0) break;
        }
        uint32_t take = b.fill - b.pos;
        if (take > n - done) take = n - done;
        std::memcpy(dst + done, b.buf + b.pos, take);
        b.pos += take;
        done += take;
    }
    return done;
}

int16_t rdbuf_close() {
    if (seq_read_buffer.buf) far_free(seq_read_buffer.buf);
    seq_read_buffer = SeqReadBuffer{};
    return 1;
}
