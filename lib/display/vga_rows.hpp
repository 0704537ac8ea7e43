// Rows onto the Super VGA or mode 13h screen: one picture row converted to the display's
// pixels and placed on its line, and the two writers (and their read-back twins) that copy
// bytes through the banked window or the linear one.
#pragma once
#include <cstdint>

struct VBuf;

// Puts picture row r (0 = the top row) of a picture of `height` rows on screen line
// SH - screen_y - height + r, at x = screen_x. The row is in the buffer's pixel format; it is
// converted by its depth and display_depth: 1, 4 and 8 bits through a bounded buffer of the
// driver's own (indices, or 15-bit words from the palette in HiColor); 16 bits unchanged in
// HiColor; 24 and 32 bits converted in place in the caller's row in HiColor (byte order
// swapped when R, G, B, then packed to 15-bit words), so such a row is not reusable.
// Returns 1; 0 when this depth cannot be drawn (more than 8 bits on a 256-colour screen).
int16_t vga_put_row(VBuf* vbuf, uint8_t* row, int16_t width, int16_t height, int16_t r, int16_t access, int16_t sw,
                    int16_t sh);
// The same, told the row's bits per pixel (24 for a resized 32-bit row).
int16_t vga_put_row_bits(VBuf* vbuf, uint8_t* row, int16_t bits, int16_t width, int16_t height, int16_t r,
                         int16_t access, int16_t sw, int16_t sh);

// Copy count bytes to (from) screen line `line` at byte x of a screen sw bytes wide and sh
// lines high. A row is cut at the right edge and at a negative x at the left; a line outside
// the screen, x at or beyond the width or a count of 0 or less draws nothing. The banked
// writer switches banks once per row, twice when the row crosses a bank boundary. Return 0.
int16_t svga_write_row(const uint8_t* bytes, int32_t line, int32_t x, int32_t count, int32_t sw, int32_t sh);
int16_t vga13_write_row(const uint8_t* bytes, int32_t line, int32_t x, int32_t count, int32_t sw, int32_t sh);
int16_t svga_read_row(uint8_t* bytes, int32_t line, int32_t x, int32_t count, int32_t sw, int32_t sh);
int16_t vga13_read_row(uint8_t* bytes, int32_t line, int32_t x, int32_t count, int32_t sw, int32_t sh);
