// The TGA reader: image types 1, 2, 3 (colour-mapped, true colour, grey) and 9, 10, 11 (the
// same run-length coded), 8, 15, 16, 24 or 32 bits a pixel, every origin: rows leave the
// reader left to right, whichever edge the file starts them at.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"
#include "lib/formats/read_frame.hpp"

// The three variants (screen, board, buffer): see read_frame.hpp. When x and y are both 0
// the file's own origin becomes the screen position. Results: 1, ERR_NULL_PATH (empty path),
// ERR_OPEN, ERR_READ (short header, ID, map or pixel data), ERR_BAD_FORMAT, ERR_NO_MEMORY,
// ERR_NO_TARGET, ERR_SOURCE_BITS (stream storage asked for run-length data), vbuf_alloc's code.
[[nodiscard]] int16_t tga_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                   int16_t y);
[[nodiscard]] int16_t tga_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                     int16_t y);
[[nodiscard]] int16_t tga_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y);

// Stream callbacks of an uncompressed TGA left in its file.
struct TgaStreamState {
    int16_t rle = 0;
    uint32_t data_offset = 0;  // file position of the first pixel byte
    uint32_t data_bytes = 0;   // bytes of pixel data the file holds
    // Rows stored from the right edge: reads deliver them turned round, left to right.
    int16_t right_origin = 0;
    uint32_t row_bytes = 0;  // bytes of one stored row
    uint16_t bytes_per_pixel = 0;
};
[[nodiscard]] int16_t tga_stream_open(const char* path, void* state);
uint16_t tga_stream_read(uint16_t file, uint32_t offset, void* buf, uint16_t count, void* state);
void tga_stream_close(uint16_t file, void* state);
