// LZW encoding of GIF image data: the classic hashed encoder with codes of 9 to 12 bits,
// packed least significant bit first into data sub-blocks of 254 bytes.
//
// Strings are found in an open-addressed hash table of 5003 slots. A slot holds the key
// pixel x 4096 + prefix code, or -1 when empty; the code table beside it holds the code of
// that string. The first probe is slot (pixel << 4) XOR prefix; further probes step back by
// 5003 - slot. A probe run ends at a slot whose value is not above 0, so a slot that holds
// the key 0 (pixel 0 after prefix 0) ends a run as an empty slot does; the encoder's output
// depends on this, so it stays.
//
// The encoder state is library-wide: one GIF is written at a time.
#pragma once
#include <cstdint>

#include "lib/buffer/vbuf.hpp"

constexpr int16_t GIF_HASH_SLOTS = 5003;
constexpr int32_t GIF_MAX_CODES = 4096;

struct LzwEncodeState {
    int16_t init_bits = 9;
    int16_t n_bits = 9;     // width of the next code, 9..12
    int32_t maxcode = 511;  // largest code for the width; 4096 once the width is 12
    int16_t clear_code = 256;
    int16_t end_code = 257;
    int32_t free_code = 258;  // next code to be given to a string
    int32_t code_limit = GIF_MAX_CODES;
    uint8_t clear_mark = 0;  // a clear code was emitted: the width goes back to 9
    uint32_t acc = 0;        // bits not yet passed out, least significant first
    int16_t acc_bits = 0;
    uint8_t block[256] = {};  // the data sub-block being filled (254 bytes used)
    int16_t block_count = 0;
    int16_t file = 0;          // the file being written
    int16_t write_status = 1;  // ERR_WRITE once a sub-block could not be written whole
    int32_t prefix = -1;       // the string being extended; -1 before the first pixel
    int32_t* hash = nullptr;   // the caller's tables of gif_lzw_begin
    uint16_t* codes = nullptr;
};
extern LzwEncodeState gif_enc;

constexpr int16_t GIF_BLOCK_BYTES = 254;

// Sets the state for a new image whose data goes to `file`.
void gif_lzw_reset(int16_t file);

// Encodes the image's pixels in picture order from the top row down, each row widened to one
// byte per pixel. Returns 1; ERR_NO_MEMORY without a row buffer; a row read's failure code.
// Sub-block write failures are kept in gif_enc.write_status.
[[nodiscard]] int16_t gif_lzw_compress(int16_t init_bits, int16_t file, VBuf* v, int32_t* hash, uint16_t* codes);

// The same encoding fed pixels as they come: gif_lzw_begin sets the code widths, clears the
// caller's tables (GIF_HASH_SLOTS entries each) and puts the clear code; gif_lzw_pixels
// encodes the next n pixels in picture order (one byte each); gif_lzw_end puts the last
// string and the end code and flushes the sub-block.
void gif_lzw_begin(int16_t init_bits, int16_t file, int32_t* hash, uint16_t* codes);
void gif_lzw_pixels(const uint8_t* px, int32_t n);
void gif_lzw_end();
void gif_put_code(int32_t code);
void gif_clear_block(int32_t* hash);
void gif_clear_hash(int32_t slots, int32_t* hash);
void gif_block_reset();
void gif_block_put(uint8_t byte);
void gif_block_flush();
