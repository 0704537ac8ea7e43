// Expanded memory (EMS): the driver on interrupt 67h, its page frame, and row transfers
// between EMS pages and a conventional buffer. An image's EMS memory is one handle's 16 KB
// pages used as one run of bytes; rows are found at row x row bytes.
//
// Results: 0 success, 1 the driver reported an error (status in AH not 0), 2 no driver or a
// driver older than version 3.2. Every operation first checks for the driver.
#pragma once
#include <cstdint>

enum : int16_t { EMS_OK = 0, EMS_DRIVER_ERROR = 1, EMS_NO_DRIVER = 2 };
constexpr uint32_t EMS_PAGE_SIZE = 16384;

// Looks for the driver once it has been accepted; until then every call looks again.
[[nodiscard]] int16_t ems_check();
[[nodiscard]] int16_t ems_alloc(uint16_t* handle, uint16_t pages);
// Frees a handle; a driver that refuses is asked again, up to 255 calls in all.
[[nodiscard]] int16_t ems_free(uint16_t handle);
[[nodiscard]] int16_t ems_frame(uint16_t* segment);
[[nodiscard]] int16_t ems_map(uint16_t handle, uint16_t physical, uint16_t logical);
// Copy count bytes starting at byte row x row_bytes + column of the handle's memory, through
// physical page 0 of the frame. A transfer maps as many logical pages as it touches: one or
// two for a row of up to 16 KB, more for longer rows.
[[nodiscard]] int16_t ems_read(void* dst, uint16_t handle, uint16_t column, uint16_t row, uint32_t count,
                               uint32_t row_bytes);
[[nodiscard]] int16_t ems_write(const void* src, uint16_t handle, uint16_t column, uint16_t row, uint32_t count,
                                uint32_t row_bytes);

// Tests: forget that a driver was accepted (the machine was built again).
void ems_reset_state();
