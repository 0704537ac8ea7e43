// The PCX reader: one plane of 1, 2, 4 or 8 bits; 2, 3 or 4 planes of 1 bit (merged into
// 4-bit pixels, plane k giving bit k); 3 planes of 8 bits (24-bit R, G, B). Rows top first.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"
#include "lib/formats/read_frame.hpp"

// The three variants: see read_frame.hpp. Results: 1, ERR_NULL_PATH, ERR_OPEN,
// ERR_BAD_FORMAT (no PCX, a layout not listed above, bytes per line short of the width),
// ERR_SEEK, ERR_READ (palette trailer missing, data that ends before the last row),
// ERR_SOURCE_BITS (stream storage for several planes), ERR_NO_MEMORY, ERR_NO_TARGET,
// vbuf_alloc's code.
[[nodiscard]] int16_t pcx_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                   int16_t y);
[[nodiscard]] int16_t pcx_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                     int16_t y);
[[nodiscard]] int16_t pcx_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y);

// Stream of a one-plane file: decoded bytes, bytes-per-line bytes a row.
struct PcxStreamState {
    uint32_t data_offset = 0;  // the run-length data's first byte
    uint32_t file_pos = 0;     // where the next decode continues
    uint32_t decoded = 0;      // decoded bytes delivered up to file_pos
    uint32_t chunk = 0;        // the unit of decoding: one file row
    uint16_t run_count = 0;    // a run carried over to the next call
    uint8_t run_byte = 0;
};
[[nodiscard]] int16_t pcx_stream_open(const char* path, void* state);
uint16_t pcx_stream_read(uint16_t file, uint32_t offset, void* buf, uint16_t count, void* state);
void pcx_stream_close(uint16_t file, void* state);
// Decodes up to n bytes (no zeroing) with the stream's run state from `in` (in_len bytes,
// *in_pos advanced). Returns the bytes produced.
uint32_t pcx_stream_decode(PcxStreamState* s, uint8_t* dst, uint32_t n, const uint8_t* in, uint32_t in_len,
                           uint32_t* in_pos);
