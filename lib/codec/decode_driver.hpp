// The decode driver: decodes one own-format, JFIF or JPEG-in-TIFF file band by band and hands
// the rows to the destination the options (decode_state.hpp) choose: a TGA file it writes
// itself, the caller's VBuf (8 bits with the file's palette, or 24 bits), the screen sink, or a
// row sink through which the decompressor streams 24-bit BMP and TIFF files.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"

// The row sink: begin (target path, width, height, bits (24), 0, 0, row direction +1/-1) gives
// a handle above 0, or a failure of 0 or less that ends the decode; row (handle, count rows of
// 3 x width bytes B, G, R, count, bits) and end (handle) return a status (0 or above: done).
// A grey picture's sink (begin's bits 8, see grey_rows_to_sink) may get rows of width bytes,
// one level a pixel, with row's bits 8.
using RowSinkBegin = int16_t (*)(const std::string& path, int16_t width, int16_t height, int16_t bits, int16_t, int16_t,
                                 int16_t direction);
using RowSinkRow = int16_t (*)(int16_t handle, uint8_t* rows, int16_t count, int16_t bits);
using RowSinkEnd = int16_t (*)(int16_t handle);

// Calling order: dec_reset(source); set the options; decode_compressed_file; read
// palette_image, vbuf_filled and rows_top_down of decode_options; use and free the VBuf when
// vbuf_filled is 1.
// Returns 1, or a negative status. The target is created as a TGA file unless a stream depth is
// 24; a failed decode leaves it holding what was written. An empty target path means no
// target: nothing is created or written (the viewer's decodes, whose rows all go to the
// caller's VBuf or the screen).
[[nodiscard]] int16_t decode_compressed_file(const std::string& src, const std::string& dst, VBuf* vbuf,
                                             RowSinkBegin begin, RowSinkRow row, RowSinkEnd end);
