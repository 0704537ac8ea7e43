// The readers' sequential read buffer: one library-wide input buffer through which the TGA
// and BMP readers take their uncompressed rows, one large file read filling many rows.
#pragma once
#include <cstdint>

struct SeqReadBuffer {
    uint8_t* buf = nullptr;
    uint32_t size = 0;  // 0: no buffer; reads go straight to the file
    uint32_t pos = 0;
    uint32_t fill = 0;
};
extern SeqReadBuffer seq_read_buffer;

// Takes a buffer of 61440 bytes, or 1024 bytes less after each failed allocation down to
// 1024. 1 when a buffer was had, 0 when reads go straight to the file.
int16_t rdbuf_open();
// Delivers n bytes of the file: n, fewer only when the file ends or a read fails.
uint32_t rdbuf_read(int16_t file, uint8_t* dst, uint32_t n);
// Forgets what the buffer holds (after the file was moved to another position).
void rdbuf_discard();
// Releases the buffer. 1.
int16_t rdbuf_close();
