// Nearest-neighbour resizing by step tables: n items are resized to t by giving every source
// item `step` = out div n copies plus one more for the items that a 256-entry table marks.
//
//   out   = ((t x 256) div n) x n div 256 (32-bit; out <= t)
//   step  = out div n, rem = out mod n
//   extra = (rem x 256) div n, plus 1 when (rem x 256) mod n > n div 2
//   table = resize_step_table (extra)
//   copies of source item i = step + table[i mod 256]
#pragma once
#include <cstdint>

// Clears the 256 entries and marks n of them, spread evenly: with step = FF00h div n (16-bit
// division), entry (i x step + 128) div 256 for i = 0 .. n - 1.
void resize_step_table(int16_t n, uint8_t* table);
