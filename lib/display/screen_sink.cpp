#include "lib/display/screen_sink.hpp"

#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/reduce.hpp"

ScreenSinkState screen_sink_state;

namespace {

// The byte order the nearest-colour mapping reads a pixel kind's bytes in: 1 B, G, R; 0 R, G, B.
int16_t kind_byte_order(int16_t kind) { return (kind == 6 || kind == 8) ? 1 : 0; }

}  // namespace

int16_t screen_sink_open(const uint8_t* palette, int16_t kind, int16_t mode, int16_t x, int16_t y, int16_t direction,
                         int16_t, int16_t) {
    ScreenSinkState& s = screen_sink_state;
    s.kind = kind;
    s.x = x;
    s.y = y;
    s.direction = direction;
    if (palette) {
        pal_table_build(palette, 256);
        s.direct = 0;
    } else {
        s.direct = 1;
    }
    if (mode != SINK_DRAW) return 1;
    // The drawing mode sets the screen mode and learns its resolution and access from the
    // display driver; until the driver is there the sink draws nothing and maps as above.
    s.counter = direction < 0 ? s.sh - 1 : 0;
    return 1;
}

int16_t screen_sink_write(uint8_t* rows, int16_t width, int16_t count, int16_t mode) {
    ScreenSinkState& s = screen_sink_state;
    if (count <= 0 || width <= 0) return 1;
    uint32_t line = 3u * uint32_t(width);
    for (int32_t k = 0; k < count; ++k) {
        uint8_t* src = rows + line * uint32_t(k);
        if (!s.direct) {
            // Index rows are packed at the buffer's start; each lies before its source row,
            // so a row is mapped before anything is written over it.
            pal_map_row(src, width, 24, rows + uint32_t(width) * uint32_t(k), 256, kind_byte_order(s.kind));
        } else {
            convert_row_depth(src, width, 3, 2);
        }
        if (mode == SINK_DRAW || s.direct) s.counter += s.direction;
    }
    return 1;
}

int16_t screen_sink_close(int16_t) { return 1; }
