// The encoder's output writer: its only way to the output file. It works on one buffer at a
// time that the caller's write callback hands out; the coprocessor driver puts coded bytes
// straight into that buffer and commits them, the header writers copy bytes in at the current
// position or at a given file position.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// Modes of jpeg_write_output.
enum EncOutputMode : uint16_t {
    ENC_OUT_COMMIT = 0,       // commit count bytes placed at the write pointer and get room
    ENC_OUT_COMMIT_LAST = 1,  // the same, for the last commit of a tile
    ENC_OUT_COPY = 2,         // copy count bytes at a position (or the current one)
    ENC_OUT_SEEK = 3,         // move the position by a distance
    ENC_OUT_COMMIT_ALT = 4,   // the same as 0
};

struct EncOutput {
    uint32_t stream_pos = 0;    // output position of the buffer's first byte
    uint8_t* buffer = nullptr;  // the buffer last handed out by the write callback
    uint16_t size = 0;          // its capacity
    uint16_t free = 0;          // bytes after the last written byte
    uint8_t* wp = nullptr;      // where the next byte goes
    uint32_t coded = 0;         // bytes committed in modes 0, 1 and 4 since last cleared
    CodecWriteFn write_fn = nullptr;
};

// The writer's one instance; reset by the encoder's start.
extern EncOutput enc_output;

// Back to all zero, writing through fn.
void jpeg_output_reset(CodecWriteFn fn);
// The current output position: stream position + size - free.
uint32_t jpeg_output_position();
// Writes the used part of the buffer at the current position (the final flush after the last
// band). Returns 0 or the callback's status.
[[nodiscard]] int16_t jpeg_output_flush();

// data: modes 0, 1, 4: the address of a pointer that receives the write pointer; mode 2: the
// bytes to copy. position: mode 2: where to write (CODEC_NO_POSITION: the current position);
// mode 3: a distance from the current position. count: modes 0, 1, 4: in the bytes placed at
// the write pointer since the last call, out the free space; mode 2: the bytes to copy.
// Returns 0, ERR_MODE for a mode above 4, ERR_INPUT when the callback hands out no buffer or
// no room, or the callback's own status.
[[nodiscard]] int16_t jpeg_write_output(void* data, uint32_t position, uint16_t* count, uint16_t mode);
