// Services shared by the raster writers: creating the target, writing blocks of any length
// with the short-write check, and the rows a writer reads from the image it was given.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"

// Creates (or truncates) a writer's target, untranslated, with write permission; write-only,
// or read-write when the writer rewrites what it wrote. Returns the handle or ERR_CREATE.
[[nodiscard]] int16_t write_create(const std::string& path, bool read_write = false);

// Writes n bytes in pieces the file service takes. Returns 1, or ERR_WRITE when the file
// took fewer bytes than asked.
[[nodiscard]] int16_t write_block(int16_t handle, const void* buf, uint32_t n);

// Closes a written target: 1, or ERR_WRITE when the close fails (where a network or a full
// disk may first report that the data did not arrive).
[[nodiscard]] int16_t write_close(int16_t handle);

// The file position, or ERR_SEEK when it cannot be had or reached.
int32_t write_tell(int16_t handle);
[[nodiscard]] int16_t write_seek(int16_t handle, uint32_t pos);

// Whether the writers can take the image at all: a depth of 1, 4, 8, 16, 24 or 32 bits (2-bit
// rows have no conversion to any written depth) and at least one pixel.
bool write_source_ok(const VBuf* v);

// Reads buffer row `row` of an image for a writer. The writers read through the caller's own
// record, so that its window cache stays the only one that knows what the window holds.
// Returns 1, or the failure's code (ERR_READ when storage moved nothing).
[[nodiscard]] int16_t write_read_row(VBuf* v, uint8_t* dst, int16_t row);

// Buffer row of the k-th picture row counted from the top (top_first) or from the bottom.
[[nodiscard]] int16_t write_buffer_row(const VBuf* v, int32_t k, bool top_first);

// Clears the bits of a packed row that follow its last pixel, up to `bytes` bytes, so that
// pad bits and pad bytes are always zero.
void write_clear_tail(uint8_t* row, int32_t pixels, int16_t bits, uint32_t bytes);

// The image a writer writes: the caller's, or an 8-bit reduction of it made for a writer
// that writes palette indices. write_source_release frees the reduction.
struct WriteSource {
    VBuf reduced;
    VBuf* image = nullptr;
    bool owns_reduction = false;
};
// Reduces when `want_indices` and the image has more than 8 bits. Returns 1 or the
// reduction's code (nothing is then held).
[[nodiscard]] int16_t write_source_open(WriteSource* s, VBuf* v, bool want_indices);
void write_source_release(WriteSource* s);
// A writer's start: creates the target and takes the image (reduced when `want_indices`).
// Returns 1, or the creation's or the reduction's code with nothing left open.
[[nodiscard]] int16_t write_begin(const std::string& path, VBuf* v, bool want_indices, bool read_write, int16_t* file,
                                  WriteSource* src);
