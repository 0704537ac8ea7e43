// The services a codec run stands on, for the decode drivers and the compressor alike: the
// memory probe that sets the budget, the band's row buffers and block allocation (both use
// them); and for decoding, the reset that starts every decode and classifies the file, the
// decoder's input buffer and read callback (which undoes the own format's byte scramble), and
// the target writer.
#pragma once
#include <cstdint>
#include <string>

#include "lib/codec/codec_params.hpp"
#include "lib/codec/decode_state.hpp"

// Clears the options and the state, then classifies the file: 1 for the own format, JFIF or
// JPEG-in-TIFF, ERR_BAD_FORMAT for anything else (a file that cannot be opened included).
[[nodiscard]] int16_t dec_reset(const std::string& path);
// The decoder's CodecReadFn over src_handle, with positions counted from stream_start. A short
// read is reported through the count and never shrinks later requests. 0, or ERR_READ when a
// seek fails.
[[nodiscard]] int16_t dec_read_cb(uint8_t** data, uint32_t position, uint16_t* count, uint16_t* end_flag);
// Writes count x size bytes of buf to handle; returns the bytes written.
uint32_t dec_write_rows(const uint8_t* buf, uint32_t count, uint32_t size, int16_t handle);
// The bytes the decoder may spend: the largest block of 511 KB down to 20 KB (in 1 KB steps)
// that conventional memory gives, less a 16 KB reserve; 4 MB for direct TARGA output.
// 0, or ERR_NO_MEMORY when not even 20 KB can be had.
[[nodiscard]] int16_t mem_probe_free(uint32_t* budget);
// The most bytes one block of band rows may hold; a row must fit one block.
constexpr uint32_t ROWS_BLOCK_MAX = 65280;
// Gives every row of a codec band a buffer: blocks of R rows (R from the budget, at most
// ROWS_BLOCK_MAX bytes a block), or one buffer per row when fewer than 8 rows fit a block.
// Buffers start zeroed. 0, ERR_NO_MEMORY, or ERR_ROW_BUFFERS when a row got no buffer.
[[nodiscard]] int16_t rows_alloc(uint8_t*** table, const CodecParams* params, uint32_t* budget, uint16_t bits,
                                 uint16_t* blocks, uint16_t* rows_per_block);
void rows_free(uint8_t** table, uint16_t blocks, uint16_t rows_per_block);
// Zero-filled blocks from conventional memory; null when none can be had.
uint8_t* huge_alloc(uint32_t n);
void huge_free(void* p);
// The decoder's input buffer, codec_buffer: a quarter of *budget, at most 65504 bytes, taken
// from it; and params set up (jpeg_params_init) to read the source through dec_read_cb with
// what is left of the budget. 0, or ERR_NO_MEMORY when the buffer cannot be had.
[[nodiscard]] int16_t dec_input_start(uint32_t* budget, CodecParams* params);
