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

// One axis of a picture shown on the screen: n items resized to a target t by the rule above.
struct ResizeAxis {
    int32_t out = 0;
    int32_t step = 0;
    int16_t extra = 0;
    uint8_t table[256] = {};

    ResizeAxis(int32_t n, int32_t t);
    int32_t copies(int32_t i) const { return step + table[i % 256]; }
};

// The source column of each of the axis's `out` columns of a row w pixels wide: every source
// pixel copied as often as the axis says; once the row is used up its last pixel is taken
// again. Columns the walk never reaches (it stops 256 items past the row) get -1: they are
// drawn black. `map` holds `out` entries.
void resize_column_map(const ResizeAxis& ax, int32_t w, int32_t* map);
// The source row of each of th screen rows of a picture h rows high: rows in picture order
// until the axis's `out` rows are given, then the last one again until th rows are given.
// With no row kept every entry is -1 (nothing is drawn). `map` holds th entries.
void resize_row_map(const ResizeAxis& ay, int32_t h, int32_t th, int32_t* map);
