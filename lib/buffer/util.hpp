// Small services every layer uses: files by path with DOS-sized transfers, far memory,
// copies across segment boundaries, the name part of a path, and the ESC poll.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/status.hpp"
#include "platform/dos/files.hpp"

// Opens a file; flags and mode are the run time's (DOS_RDONLY, DOS_WRONLY | DOS_CREAT |
// DOS_TRUNC, ..., DOS_S_IREAD | DOS_S_IWRITE). Returns a handle, or a negative value. Paths of
// any length up to the system's limit are passed on whole, never cut short.
[[nodiscard]] int16_t file_open(const std::string& path, uint16_t flags, uint16_t mode);
// Reads or writes n bytes in pieces of at most 32768 bytes; stops at the first piece that
// moves less than asked. Returns the bytes moved.
uint16_t file_read(int16_t handle, void* buf, uint16_t n);
uint16_t file_write(int16_t handle, const void* buf, uint16_t n);

void far_copy(void* dst, const void* src, uint16_t n);
void* far_alloc(uint32_t size);
void far_free(void* p);
// 0 when the n bytes are equal, ERR_MISMATCH at the first difference.
[[nodiscard]] int16_t far_compare(const void* a, const void* b, uint16_t n);
// Copies n bytes forward (memory is flat here: segment steps need no care). Returns dst.
void* huge_copy(void* dst, const void* src, uint32_t n);

// The name part of a path: after the last '\', '/' or ':'; a blank also ends the scan
// backwards and is kept as the first character of the result.
std::string path_file_name(const std::string& path);

// The ESC switch (on at program start) and the poll: returns 1 when ESC was found among the
// waiting keys. Keys before the ESC are consumed; keys after it stay waiting.
void esc_abort_enable(int16_t on);
[[nodiscard]] int16_t esc_pressed();
// Tests: switch on again.
void esc_reset();
