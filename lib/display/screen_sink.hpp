// The screen sink: the decode driver hands it each band of decoded 24-bit rows. For a
// palette picture it maps every row, in the caller's buffer, to palette indices through the
// nearest-colour table; in the drawing mode it also puts the rows on the screen as they
// arrive. The state is library-wide: one sink at a time.
#pragma once
#include <cstdint>

// Pixel kinds the decode driver passes: 6 colour rows as B, G, R; 11 grey rows (three equal
// bytes). 8 is also taken as B, G, R; 7, 9 and 10 as R, G, B.
enum : int16_t {
    SINK_BGR = 6,
    SINK_GREY = 11,
};

// Mode 0 maps rows and draws nothing; mode 5 also draws them.
enum : int16_t {
    SINK_MAP_ONLY = 0,
    SINK_DRAW = 5,
};

struct ScreenSinkState {
    int16_t kind = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t direction = 1;  // +1: the picture's bottom row comes first; -1: its top row
    int16_t direct = 0;     // 1: no palette, rows go out as 15-bit pixels
    int32_t counter = 0;    // how far the next row's line lies above line SH - 1 - y
    int16_t access = 0;     // how rows reach the screen in the drawing mode
    int16_t sw = 0;
    int16_t sh = 0;
};
extern ScreenSinkState screen_sink_state;

// Starts a sink. With a palette (768 bytes, 256 entries R, G, B) the nearest-colour table is
// built for it; without one rows go out as 15-bit pixels. The last two arguments are not
// used. In the drawing mode the screen is set: with a palette the kind's 256-colour mode and
// the DAC (never HiColor); without one the kind's HiColor mode, and -17 when it has none
// (nothing is drawn then). Returns 1.
[[nodiscard]] int16_t screen_sink_open(const uint8_t* palette, int16_t kind, int16_t mode, int16_t x, int16_t y,
                                       int16_t direction, int16_t unused1, int16_t unused2);
// Takes count rows of 3 x width bytes in the order the decoder delivers them. With a palette
// the buffer afterwards begins with the count rows as index bytes, width bytes a row. In the
// drawing mode each row also goes on the next screen line: a picture delivered bottom row
// first grows up from line SH - 1 - y, one delivered top row first down from line -y; rows
// off the screen are dropped. Returns 1.
[[nodiscard]] int16_t screen_sink_write(uint8_t* rows, int16_t width, int16_t count, int16_t mode);
int16_t screen_sink_close(int16_t mode);
