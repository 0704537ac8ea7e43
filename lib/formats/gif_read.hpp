// The GIF reader: the first image of a GIF87a or GIF89a file whose image descriptor follows
// the colour table, with its global or local table of any size, interlaced or not. The
// picture comes back as 8-bit indices, its top row in the last buffer row.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"
#include "lib/formats/read_frame.hpp"

// The three variants: see read_frame.hpp. Results: 1, ERR_NULL_PATH, ERR_OPEN,
// ERR_BAD_FORMAT (no GIF, bad size or code size, broken codes), ERR_READ (no image
// descriptor after the table, an extension there included; data that ends before the last
// pixel), ERR_NO_MEMORY, ERR_NO_TARGET, ERR_SOURCE_BITS (a stream request), vbuf_alloc's code.
[[nodiscard]] int16_t gif_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                   int16_t y);
[[nodiscard]] int16_t gif_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x,
                                     int16_t y);
[[nodiscard]] int16_t gif_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y);
