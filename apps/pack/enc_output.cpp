#include "apps/pack/enc_output.hpp"

#include <cstring>

EncOutput enc_output;

namespace {

EncOutput& eo() { return enc_output; }

// Hands n bytes of the current buffer to the callback at `position` and takes the buffer it
// hands out next.
int16_t exchange(uint32_t position, uint16_t n) {
    EncOutput& e = eo();
    if (!e.write_fn) return ERR_INPUT;
    uint8_t* buf = e.buffer;
    uint16_t cnt = n;
    int16_t st = e.write_fn(&buf, position, &cnt, 0);
    if (st) return st;
    if (!buf || cnt == 0) return ERR_INPUT;
    e.buffer = buf;
    e.size = cnt;
    e.free = cnt;
    e.wp = buf;
    return 0;
}

// The whole buffer is written; the next one follows it in the stream.
int16_t next_full() {
    EncOutput& e = eo();
    e.stream_pos += e.size;
    return exchange(CODEC_NO_POSITION, e.size);
}

uint16_t used() { return static_cast<uint16_t>(eo().size - eo().free); }

// Writes what is pending and starts a new buffer at `position`.
int16_t reposition(uint32_t position) {
    EncOutput& e = eo();
    uint32_t file_pos = e.stream_pos + used();  // where the callback's file stands after the flush
    if (used()) {
        if (!e.write_fn) return ERR_INPUT;
        uint8_t* buf = e.buffer;
        uint16_t cnt = used();
        int16_t st = e.write_fn(&buf, CODEC_NO_POSITION, &cnt, 0);
        if (st) return st;
    }
    int16_t st = exchange(position == file_pos ? CODEC_NO_POSITION : position, 0);
    if (st) return st;
    e.stream_pos = position;
    return 0;
}

int16_t copy_at(uint32_t position, const uint8_t* src, uint16_t n) {
    EncOutput& e = eo();
    uint64_t pos = position;
    if (e.buffer && pos >= e.stream_pos && pos < uint64_t(e.stream_pos) + e.size) {
        uint16_t off = static_cast<uint16_t>(pos - e.stream_pos);
        // A position past the written part: the gap becomes zero bytes, never stale memory.
        if (off > used()) std::memset(e.buffer + used(), 0, off - used());
        e.wp = e.buffer + off;
    } else {
        int16_t st = reposition(position);
        if (st) return st;
    }
    while (n) {
        uint16_t room = static_cast<uint16_t>(e.buffer + e.size - e.wp);
        if (room == 0) {
            // The copy reached the buffer's end. Normally everything up to here is written
            // (free 0) and the next buffer follows; otherwise the written part is flushed and
            // the copy goes on as a positioned write at the next position.
            int16_t st = e.free == 0 ? next_full() : reposition(static_cast<uint32_t>(pos));
            if (st) return st;
            continue;
        }
        uint16_t piece = n < room ? n : room;
        std::memcpy(e.wp, src, piece);
        e.wp += piece;
        src += piece;
        n = static_cast<uint16_t>(n - piece);
        pos += piece;
        int64_t left = int64_t(e.stream_pos) + e.size - int64_t(pos);
        if (left < e.free) e.free = static_cast<uint16_t>(left < 0 ? 0 : left);
    }
    return 0;
}

}  // namespace

void jpeg_output_reset(CodecWriteFn fn) {
    enc_output = EncOutput{};
    enc_output.write_fn = fn;
}

uint32_t jpeg_output_position() { return eo().stream_pos + eo().size - eo().free; }

int16_t jpeg_output_flush() {
    EncOutput& e = eo();
    if (!e.write_fn) return ERR_INPUT;
    uint8_t* buf = e.buffer;
    uint16_t cnt = used();
    int16_t st = e.write_fn(&buf, CODEC_NO_POSITION, &cnt, 0);
    if (st) return st;
    e.stream_pos += used();
    e.buffer = buf;
    e.size = buf ? cnt : 0;
    e.free = e.size;
    e.wp = buf;
    return 0;
}

int16_t jpeg_write_output(void* data, uint32_t position, uint16_t* count, uint16_t mode) {
    EncOutput& e = eo();
    switch (mode) {
        case ENC_OUT_COMMIT:
        case ENC_OUT_COMMIT_LAST:
        case ENC_OUT_COMMIT_ALT: {
            // Commits append: after a rewrite inside the buffer the write pointer goes back to the
            // end of the written part first, so committed bytes never land on earlier output.
            if (e.buffer) e.wp = e.buffer + used();
            uint16_t n = *count;
            if (n) {
                if (n > e.free) n = e.free;
                e.coded += n;
                e.free = static_cast<uint16_t>(e.free - n);
                e.wp += n;
            }
            if (e.free == 0) {
                int16_t st = next_full();
                if (st) return st;
            }
            *static_cast<uint8_t**>(data) = e.wp;
            *count = e.free;
            return 0;
        }
        case ENC_OUT_COPY: {
            uint32_t at = position == CODEC_NO_POSITION ? jpeg_output_position() : position;
            return copy_at(at, static_cast<const uint8_t*>(data), *count);
        }
        case ENC_OUT_SEEK: {
            uint32_t at = jpeg_output_position() + position;
            *count = 0;
            return copy_at(at, nullptr, 0);
        }
        default: return ERR_MODE;
    }
}
