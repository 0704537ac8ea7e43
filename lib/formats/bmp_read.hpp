// The BMP reader: Windows headers of 40 bytes and more and OS/2 headers of 12; 1, 2, 4, 8,
// 16, 24 or 32 bits; uncompressed, RLE8 and RLE4; plain 5-5-5 and 8-8-8 bit fields; rows
// bottom-up or (negative height) top-down.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"
#include "lib/formats/read_frame.hpp"

// The three variants: see read_frame.hpp. Results: 1, ERR_NULL_PATH, ERR_OPEN,
// ERR_BAD_FORMAT, ERR_SEEK, ERR_READ (palette or pixel data short), ERR_SOURCE_BITS (a
// stream request for 8 bits or fewer, or for run-length data), ERR_NO_MEMORY, ERR_NO_TARGET,
// vbuf_alloc's code.
[[nodiscard]] int16_t bmp_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                   int16_t y);
[[nodiscard]] int16_t bmp_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                     int16_t y);
[[nodiscard]] int16_t bmp_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y);

// Stream of a picture of more than 8 bits: its rows in file order, padded to 4 bytes. The
// record keeps orientation 2 although row 0 of the stream is the file's first row (the
// picture's bottom row unless the file is top-down); the conversion load takes that into
// account.
struct BmpStreamState {
    uint16_t compression = 0;
    uint32_t data_offset = 0;
    uint32_t data_bytes = 0;
    uint8_t top_down = 0;
};
[[nodiscard]] int16_t bmp_stream_open(const char* path, void* state);
uint16_t bmp_stream_read(uint16_t file, uint32_t offset, void* buf, uint16_t count, void* state);
void bmp_stream_close(uint16_t file, void* state);
