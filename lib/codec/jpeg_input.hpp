// The decoder's input reader: one buffer that the caller's read callback fills, and four
// services over it: the next chunk of buffered bytes in place (mode 0), a copy after an
// optional repositioning (mode 2), a forward skip (mode 3), and setting a byte limit before
// handing out a chunk (mode 4). It tracks the stream position of its buffer so that positions
// asked for by the header readers and the tile walk are served from the buffer when they lie
// in it.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

enum : uint16_t {
    READ_CHUNK = 0,
    READ_COPY = 2,
    READ_SKIP = 3,
    READ_LIMIT = 4,
};

// Untiled byte limit (2^28 - 1) and the default read-ahead and tile run.
constexpr uint32_t READ_NO_LIMIT = 268435455u;
constexpr uint32_t READ_AHEAD_DEFAULT = 65535u;

struct InputReader {
    CodecReadFn read_fn = nullptr;
    uint32_t stream_pos = 0;  // stream position of the buffer's first byte
    uint8_t* buffer = nullptr;
    uint16_t fill = 0;       // bytes the callback delivered into the buffer
    uint16_t remaining = 0;  // bytes of the buffer not yet consumed
    uint8_t* read_ptr = nullptr;
    uint32_t byte_limit = READ_NO_LIMIT;       // bytes chunk reads may still hand out
    uint32_t read_ahead = READ_AHEAD_DEFAULT;  // for the next call only
    uint32_t tile_run = READ_AHEAD_DEFAULT;
};
extern InputReader jpeg_reader;

// Starts reading a new stream through read_fn: position 0, nothing buffered.
void jpeg_reader_reset(CodecReadFn read_fn);

// data: modes 0 and 4, a uint8_t** that receives the chunk's start; mode 2, the destination of
// the copy (may be null when count is 0). position: mode 2, the stream position to read from
// or CODEC_NO_POSITION; mode 3, the distance to skip. count: mode 2, in the bytes to copy;
// mode 4, in the new byte limit; modes 0 and 4, out the chunk's size. end_flag (modes 0 and 4,
// may be null otherwise): out, 1 when the chunk ends the data that may be handed out.
// Returns 0, ERR_MODE, ERR_INPUT, or the callback's status.
[[nodiscard]] int16_t jpeg_read_input(void* data, uint32_t position, uint16_t* count, uint16_t mode,
                                      uint16_t* end_flag);

// Bytes of the stream consumed so far (the position of the next unread byte).
uint32_t jpeg_reader_position();
