/*
 * Serves the decoder's reads from a single buffer that the read callback fills, and records the
 * stream position of that buffer's first byte. This lets a requested position be served in place
 * when it lies inside the buffer. jpeg_read_input dispatches on the mode: chunk reads hand out
 * buffered bytes in place, bounded by byte_limit; copies first reposition and then memcpy,
 * refilling as needed; skips become a zero-byte copy to a computed position. A read-ahead set
 * before a call applies to that call only, because each entry restores the default.
 */
#include "lib/codec/jpeg_input.hpp"

#include <cstring>

InputReader jpeg_reader;

void jpeg_reader_reset(CodecReadFn read_fn) {
    jpeg_reader = InputReader{};
    jpeg_reader.read_fn = read_fn;
}

uint32_t jpeg_reader_position() {
    const InputReader& r = jpeg_reader;
    // Example: a buffer starting at 1000 with fill 500 and remaining 200 gives position 1300.
    return r.stream_pos + r.fill - r.remaining;
}

namespace {

// The callback's count is 16-bit, so requests are clamped to 65535.
uint16_t request_size(uint64_t n) { return static_cast<uint16_t>(n > 65535 ? 65535 : n); }

// Asks the callback for the next buffer: the stream position moves past the old one (or to
// the position sought). The delivered count is never taken as more than asked.
int16_t refill(uint32_t seek, uint16_t request, uint16_t* end_flag) {
    InputReader& r = jpeg_reader;
    if (!r.read_fn) return ERR_NO_CALLBACK;
    // The position is moved before the callback runs, so on failure the reader still reports where
    // the lost buffer would have started.
    r.stream_pos = seek == CODEC_NO_POSITION ? r.stream_pos + r.fill : seek;
    uint8_t* data = nullptr;
    uint16_t got = request;
    uint16_t flag = 0;
    int16_t status = r.read_fn(&data, seek, &got, &flag);
    if (end_flag) *end_flag = flag;
    // On failure nothing is buffered, and the position becomes stream_pos.
    if (status != 0) {
        r.fill = r.remaining = 0;
        return status;
    }
    // A null buffer counts as zero bytes delivered.
    if (!data) got = 0;
    if (got > request) got = request;
    r.buffer = data;
    r.fill = r.remaining = got;
    r.read_ptr = data;
    return 0;
}

int16_t next_chunk(uint8_t** chunk, uint16_t* count, uint16_t* end_flag) {
    InputReader& r = jpeg_reader;

    uint16_t size;
    uint16_t end = 0;
    if (r.remaining > 0) {
        // Chunks never pass byte_limit; e.g. remaining 300 and limit 200 give a 200-byte chunk
        // flagged as the end.
        size = r.remaining < r.byte_limit ? r.remaining : static_cast<uint16_t>(r.byte_limit);
        end = size == r.byte_limit ? 1 : 0;
    } else {
        uint16_t cb_end = 0;
        // The request covers the tile run plus the bytes still allowed, clamped.
        int16_t status = refill(CODEC_NO_POSITION, request_size(uint64_t(r.tile_run) + r.byte_limit), &cb_end);
        if (status != 0) return status;
        // An empty delivery is an error if the callback flagged the end; otherwise it yields a
        // zero-size chunk flagged as the end.
        if (r.fill == 0) {
            if (cb_end) return ERR_INPUT;
            *chunk = r.buffer;
            *count = 0;
            if (end_flag) *end_flag = 1;
            return 0;
        }
        size = r.fill < r.byte_limit ? r.fill : static_cast<uint16_t>(r.byte_limit);
        // the end of the tile counts as the end of the data, as it does from buffered bytes
        end = (cb_end || size == r.byte_limit) ? 1 : 0;
    }
    *chunk = r.read_ptr;
    *count = size;
    if (end_flag) *end_flag = end;
    // Taking the chunk out of the limit makes later chunks stop at it.
    r.byte_limit -= size;
    r.remaining = static_cast<uint16_t>(r.remaining - size);
    r.read_ptr += size;
    return 0;
}

// Mode 2: reposition when a position is given, then copy count bytes.
int16_t copy(uint8_t* dest, uint32_t position, uint16_t count, uint32_t read_ahead) {
    InputReader& r = jpeg_reader;

    if (position != CODEC_NO_POSITION) {
        uint64_t start = r.stream_pos;
        uint64_t end = start + r.fill;
        uint16_t request = request_size(uint64_t(count) + read_ahead);
        // The position lies in the buffer, so only the read pointer moves.
        if (r.buffer && position >= start && position < end) {
            // inside the buffered bytes
            r.read_ptr = r.buffer + (position - start);
            r.remaining = static_cast<uint16_t>(end - position);
        } else if (position >= end && position - end < 512) {
            // a little ahead: read on and drop the bytes in between (the request covers them;
            // a callback that delivers less is read on until they are passed)
            uint32_t skip = static_cast<uint32_t>(position - end);
            for (;;) {
                int16_t status = refill(CODEC_NO_POSITION, request_size(uint64_t(skip) + count + read_ahead), nullptr);
                if (status != 0) return status;
                if (r.fill == 0) return ERR_INPUT;
                // Example: skip 100 with 60 bytes delivered leaves skip 40 and reads again.
                if (r.fill > skip || (r.fill == skip && count == 0)) break;
                skip -= r.fill;
            }
            r.read_ptr = r.buffer + skip;
            r.remaining = static_cast<uint16_t>(r.fill - skip);
        } else {
            // For positions behind the buffer or far ahead, the callback is asked to seek.
            int16_t status = refill(position, request, nullptr);
            if (status != 0) return status;
            if (r.fill == 0) return ERR_INPUT;
        }
    }
    while (count > 0) {
        if (r.remaining == 0) {
            int16_t status = refill(CODEC_NO_POSITION, request_size(uint64_t(count) + read_ahead), nullptr);
            if (status != 0) return status;
            if (r.fill == 0) return ERR_INPUT;
        }
        uint16_t n = r.remaining < count ? r.remaining : count;
        std::memcpy(dest, r.read_ptr, n);
        dest += n;
        r.read_ptr += n;
        r.remaining = static_cast<uint16_t>(r.remaining - n);
        count = static_cast<uint16_t>(count - n);
    }
    return 0;
}

}  // namespace

int16_t jpeg_read_input(void* data, uint32_t position, uint16_t* count, uint16_t mode, uint16_t* end_flag) {
    InputReader& r = jpeg_reader;
    // The read-ahead is saved and reset, so a value set before this call does not carry over to
    // the next.
    uint32_t saved_read_ahead = r.read_ahead;
    r.read_ahead = READ_AHEAD_DEFAULT;
    switch (mode) {
        case READ_CHUNK: return next_chunk(static_cast<uint8_t**>(data), count, end_flag);
        case READ_LIMIT:
            r.byte_limit = *count;
            // The saved read-ahead becomes the tile run that next_chunk adds to its refill
            // request.
            r.tile_run = saved_read_ahead;
            return next_chunk(static_cast<uint8_t**>(data), count, end_flag);
        case READ_COPY: return copy(static_cast<uint8_t*>(data), position, *count, saved_read_ahead);
        case READ_SKIP: {
            uint64_t target = uint64_t(jpeg_reader_position()) + position;
            // A target at or beyond CODEC_NO_POSITION is rejected, since that value means no
            // position.
            if (target >= CODEC_NO_POSITION) return ERR_INPUT;
            return copy(nullptr, static_cast<uint32_t>(target), 0, saved_read_ahead);
        }
        default: return ERR_MODE;
    }
}
