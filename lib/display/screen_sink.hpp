// The screen sink: the decode driver hands it the rows of a palette picture (or, on a HiColor
// screen, of a colour picture) while it decodes them. With a palette the sink maps every
// 24-bit row to palette indices in the caller's buffer (the decompressor stores those in its
// image buffer); asked to draw (mode 5, the viewer), it also puts each row on the next screen
// line. Without a palette it would draw 15-bit pixels.
#pragma once
#include <cstdint>

// Pixel kinds the sink knows: 6 and 8 colour rows B, G, R; 7, 9 and 10 colour rows R, G, B;
// 11 grey rows (three equal bytes).
enum : int16_t { SINK_BGR = 6, SINK_GREY = 11 };
enum : int16_t { SINK_MAP_ONLY = 0, SINK_DRAW = 5 };

// palette: 256 R, G, B entries, or null for direct 15-bit output. direction: +1 when the
// picture comes bottom row first, -1 top row first. The last two arguments are not used.
// Returns 1.
int16_t screen_sink_open(const uint8_t* palette, int16_t kind, int16_t mode, int16_t x, int16_t y, int16_t direction,
                         int16_t, int16_t);
// count rows of 3 x width bytes; with a palette, afterwards the buffer begins with the count
// index rows packed at width bytes a row. Returns 1.
int16_t screen_sink_write(uint8_t* rows, int16_t width, int16_t count, int16_t mode);
int16_t screen_sink_close(int16_t mode);
