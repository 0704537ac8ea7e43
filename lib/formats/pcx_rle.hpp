// PCX run decoding: a byte C0h..FFh repeats the next byte (its low 6 bits) times, any other
// byte stands for itself. Runs carry on across rows and planes. One library-wide decoder
// with its own input buffer.
#pragma once
#include <cstdint>

// Starts a decode: the pending run is dropped; an input buffer of 16384 bytes, halving after
// each failed allocation. 1 when a buffer was had, else 0 (reads then go a byte at a time).
int16_t pcx_rle_open();
// Zeroes n bytes of dst and decodes into them. Returns the bytes produced: n, fewer only
// when the data ends.
uint32_t pcx_rle_read(uint8_t* dst, int16_t file, uint32_t n);
int16_t pcx_rle_close();
