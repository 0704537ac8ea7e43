#include "lib/display/screen_sink.hpp"

#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/reduce.hpp"

namespace {

struct ScreenSinkState {
    int16_t kind = SINK_BGR;
    int16_t x = 0;
    int16_t y = 0;
    int16_t direction = 1;
    int16_t direct = 0;
    int32_t counter = 0;
};
ScreenSinkState g_sink;

// Kinds whose colour rows come as B, G, R; the others come as R, G, B. Grey rows have three
// equal bytes, so their order does not matter.
int16_t kind_byte_order(int16_t kind) { return (kind == 6 || kind == 8) ? 1 : 0; }

}  // namespace

// The drawing half (mode 5: the mode set, the DAC and writing each row on its screen line)
// belongs to the display driver; until it is there the sink maps rows and draws nothing.
int16_t screen_sink_open(const uint8_t* palette, int16_t kind, int16_t mode, int16_t x, int16_t y, int16_t direction,
                         int16_t, int16_t) {
    (void)mode;
    g_sink = ScreenSinkState{};
    g_sink.kind = kind;
    g_sink.x = x;
    g_sink.y = y;
    g_sink.direction = direction;
    if (palette) {
        pal_table_build(palette, 256);
        g_sink.direct = 0;
    } else {
        g_sink.direct = 1;
    }
    g_sink.counter = 0;
    return 1;
}

int16_t screen_sink_write(uint8_t* rows, int16_t width, int16_t count, int16_t mode) {
    (void)mode;
    if (count <= 0 || width <= 0) return 1;
    const uint32_t src_bytes = 3u * uint32_t(width);
    for (int32_t k = 0; k < count; ++k) {
        uint8_t* row = rows + src_bytes * uint32_t(k);
        if (g_sink.direct == 0) {
            // The index row lands at width x k: never after the 24-bit row it comes from, so
            // the in-place mapping reads every pixel before it is overwritten.
            pal_map_row(row, width, 24, rows + uint32_t(width) * uint32_t(k), 256, kind_byte_order(g_sink.kind));
        } else {
            convert_row_depth(row, width, 3, 2);
        }
        g_sink.counter += g_sink.direction;
    }
    return 1;
}

int16_t screen_sink_close(int16_t) { return 1; }
