// LZW decoding of GIF image data: codes of N + 1 to 12 bits read least significant bit first
// from data sub-blocks, with clear and end codes. The decoder and the code reader are
// library-wide and set afresh by each image: one GIF is decoded at a time.
#pragma once
#include <cstdint>

constexpr int16_t LZW_END = -2;
constexpr uint32_t GIF_CODE_TABLE_BYTES = 4096 * 4;  // {u16 prefix, u16 suffix} x 4096
constexpr uint32_t GIF_PIXEL_STACK_BYTES = 16384 * 2;

// With init (min_code_size 1..11): sets the decoder up and returns 0 (ERR_BAD_FORMAT for a
// code size outside 1..11). Otherwise the next pixel index; LZW_END at the end code;
// ERR_READ when a sub-block comes up short; ERR_BAD_FORMAT when the data ended before an end
// code or the codes make no sense.
[[nodiscard]] int16_t gif_lzw_read(int16_t file, int16_t init, int16_t min_code_size, uint16_t* table, uint16_t* stack);
// The next n pixels into dst: n, or the negative result that ended them.
int32_t gif_lzw_read_pixels(int16_t file, uint8_t* dst, int32_t n, uint16_t* table, uint16_t* stack);
// With reset: 0. Otherwise the next n-bit code; ERR_BAD_FORMAT when the data is exhausted;
// ERR_READ when a sub-block comes up short.
[[nodiscard]] int16_t gif_read_code(int16_t file, int16_t n, int16_t reset);
// Reads one sub-block into dst (255 bytes): its count 0..255, or ERR_READ when short.
[[nodiscard]] int16_t gif_read_block(int16_t file, uint8_t* dst);
