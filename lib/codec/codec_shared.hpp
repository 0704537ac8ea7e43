// Library-wide state that the decoder, the decode driver and the compressor share. One decode
// or encode runs at a time; the drivers reset what they use at the start of each file.
#pragma once
#include <cstdint>

// The one compressed-data buffer: filled by the decoder's read callback, written out by the
// encoder's write callback. Its size in bytes (at most 65504 when decoding, 65535 when
// encoding).
extern uint8_t* codec_buffer;
extern uint16_t codec_buffer_size;

// The open source file and the created target file of the current decode or compression
// (0: none).
extern int16_t src_handle;
extern int16_t dst_handle;
