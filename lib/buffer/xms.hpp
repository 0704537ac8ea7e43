// Extended memory (XMS): the driver found through interrupt 2Fh, reached through its entry
// point, and row transfers between an XMS block and a conventional buffer. An image's XMS
// memory is one block of whole KB; rows are found at row x row bytes.
#pragma once
#include <cstdint>

// Looks for the driver and keeps its entry point.
void xms_init();
// Stores the new block's handle, or 0 when there is no driver or it refused; returns 0 when a
// block was had, 1 otherwise (callers look only at the handle).
int16_t xms_alloc(uint16_t* handle, uint16_t kilobytes);
// 0 on success, -1 on failure.
[[nodiscard]] int16_t xms_free(uint16_t handle);
// Move count bytes from (to) offset row x row_bytes of the block; the column is not used.
// The driver moves whole words: an odd last byte goes through a two-byte bounce buffer, so
// exactly count bytes of the caller's buffer are read or written. Returns count, or 0 when
// the driver reports a failure.
int32_t xms_read(void* dst, uint16_t handle, uint16_t column, uint16_t row, uint32_t count, uint32_t row_bytes);
int32_t xms_write(const void* src, uint16_t handle, uint16_t column, uint16_t row, uint32_t count, uint32_t row_bytes);

// Tests: forget the driver (the machine was built again).
void xms_reset_state();
