// The compressor's write callback: positions the target when asked, applies the own format's
// byte scramble, writes the codec buffer and hands it back for the next bytes.
#pragma once
#include <cstdint>

// A CodecWriteFn. Writes *count bytes of codec_buffer to dst_handle (after an absolute move to
// position unless it is CODEC_NO_POSITION), scrambled when
// the output is the own format. Then *buffer = codec_buffer and *count = the room handed back,
// codec_buffer_size - 80 (80 bytes are always kept in reserve). Returns 0, or ERR_WRITE when
// the move misses its position (nothing is written) or fewer bytes were written than asked.
// The final-flush flag is not looked at.
[[nodiscard]] int16_t enc_write_cb(uint8_t** buffer, uint32_t position, uint16_t* count, uint16_t final_flag);
