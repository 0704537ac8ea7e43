#include "lib/display/screen_sink.hpp"

#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/reduce.hpp"
#include "lib/buffer/status.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/hicolor.hpp"
#include "lib/display/vga_bios.hpp"
#include "lib/display/vga_rows.hpp"

ScreenSinkState screen_sink_state;

namespace {

// The byte order the nearest-colour mapping reads a pixel kind's bytes in: 1 B, G, R; 0 R, G, B.
int16_t kind_byte_order(int16_t kind) { return (kind == 6 || kind == 8) ? 1 : 0; }

void write_line(const ScreenSinkState& s, const uint8_t* bytes, int32_t line, int32_t x, int32_t count, int32_t sw) {
    if (s.access == SCREEN_BANKED)
        svga_write_row(bytes, line, x, count, sw, s.sh);
    else if (s.access == SCREEN_LINEAR)
        vga13_write_row(bytes, line, x, count, sw, s.sh);
}

}  // namespace

int16_t screen_sink_open(const uint8_t* palette, int16_t kind, int16_t mode, int16_t x, int16_t y, int16_t direction,
                         int16_t, int16_t) {
    ScreenSinkState& s = screen_sink_state;
    s.kind = kind;
    s.x = x;
    s.y = y;
    s.direction = direction;
    s.access = SCREEN_NONE;
    if (palette) {
        pal_table_build(palette, 256);
        s.direct = 0;
    } else {
        s.direct = 1;
    }
    if (mode != SINK_DRAW) return 1;
    DisplayState& d = display_state;
    int16_t w = 0, h = 0;
    if (s.direct) {
        // Rows go out as 15-bit pixels: only a HiColor mode can take them.
        if (!hicolor_pick_mode(&s.access, &w, &h)) return ERR_NO_TARGET;
    } else {
        // Index rows need the 256-colour mode and the DAC.
        d.display_depth = 8;
        vga_set_mode(d.display_mode);
        vga_load_dac(palette);
    }
    s.sw = s.sh = 0;
    display_kind_size(d.display_mode, &s.sw, &s.sh);
    svga_mode_query(&s.access, &s.sw, &s.sh);
    s.counter = direction < 0 ? s.sh - 1 : 0;
    return 1;
}

int16_t screen_sink_write(uint8_t* rows, int16_t width, int16_t count, int16_t mode) {
    ScreenSinkState& s = screen_sink_state;
    if (count <= 0 || width <= 0) return 1;
    const uint32_t line_bytes = 3u * uint32_t(width);
    const bool draw = mode == SINK_DRAW || s.direct;
    for (int32_t k = 0; k < count; ++k) {
        uint8_t* src = rows + line_bytes * uint32_t(k);
        int32_t line = int32_t(s.sh) - s.y - s.counter - 1;
        if (!s.direct) {
            // Index rows are packed at the buffer's start; each lies before its source row,
            // so a row is mapped before anything is written over it.
            uint8_t* index_row = rows + uint32_t(width) * uint32_t(k);
            pal_map_row(src, width, 24, index_row, 256, kind_byte_order(s.kind));
            if (mode == SINK_DRAW && int32_t(s.y) + s.counter < s.sh && s.counter >= 0)
                write_line(s, index_row, line, s.x, width, s.sw);
        } else {
            convert_row_depth(src, width, 3, 2);
            // Only a banked HiColor screen takes the words: nothing through a linear window,
            // nothing without a screen, nothing in the mapping mode.
            if (mode == SINK_DRAW && s.access == SCREEN_BANKED && display_state.display_depth == 16)
                svga_write_row(src, line, 2 * int32_t(s.x), 2 * int32_t(width), 2 * int32_t(s.sw), s.sh);
        }
        if (draw) s.counter += s.direction;
    }
    return 1;
}

int16_t screen_sink_close(int16_t) { return 1; }
