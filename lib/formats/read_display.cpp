/*
 * Connects the readers' screen and board outputs to the display and TARGA drivers.
 */
#include "lib/buffer/status.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/hicolor.hpp"
#include "lib/display/targa_output.hpp"
#include "lib/display/vga_bios.hpp"
#include "lib/display/vga_rows.hpp"
#include "lib/formats/read_frame.hpp"

int16_t read_screen_setup(ReadTargets* t, VBuf* v) {
    int16_t access = SCREEN_NONE;
    int16_t w = v->width, h = v->height;
    // Both paths end in svga_mode_query, whose access and resolution are what read_put_screen_row
    // uses later.
    if (hicolor_pick_mode(&access, &w, &h) == 0) {
        // The 256-colour mode of the current kind, with the picture's palette.
        display_state.display_depth = 8;
        vga_set_mode(display_state.display_mode);
        vga_load_dac(v->palette);
        // A picture deeper than 8 bits cannot go through the palette, so the screen drops out;
        // with no output left the read has no target.
        if (v->bits > 8) t->mode &= static_cast<uint16_t>(~READ_TO_VGA);
        if (t->mode == 0) return ERR_NO_TARGET;
    }
    svga_mode_query(&access, &w, &h);
    t->access = access;
    t->sw = w;
    t->sh = h;
    return 1;
}

void read_put_screen_row(const ReadTargets* t, VBuf* v, uint8_t* buf, int16_t screen_row) {
    vga_put_row(v, buf, v->width, v->height, screen_row, t->access, t->sw, t->sh);
}

void read_put_board_row(VBuf* v, uint8_t* buf, int16_t board_line) { targa_convert_row(v, buf, v->width, board_line); }

uint64_t read_board_row_bytes(const VBuf* v) { return targa_row_buffer_bytes(v, v->width); }
