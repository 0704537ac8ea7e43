// The compressed-file viewer of the VGA screen: own format, JFIF and JPEG-in-TIFF through the
// decode driver.
#include <new>
#include <string>

#include "apps/view/view_squeeze.hpp"
#include "apps/view/viewers.hpp"
#include "lib/buffer/reduce.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/decode_driver.hpp"
#include "lib/codec/zolt_format.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/hicolor.hpp"
#include "lib/display/screen_sink.hpp"
#include "lib/display/vga_bios.hpp"
#include "lib/display/vga_show.hpp"
#include "lib/formats/detect.hpp"

namespace {

// One decode and show. `squeeze`: a colour picture is squeezed while it is decoded, for the
// screen the current kind's HiColor mode gives; `plan_changed` is set when the screen set in
// the end is another one (nothing is drawn: the caller takes the plain road). The squeeze's
// record and the picture's buffers are the caller's, to be given back however the show ends.
int16_t decode_and_show(const std::string& path, int16_t x, int16_t y, bool squeeze, bool* plan_changed,
                        ViewSqueeze& sq, VBuf& buf, VBuf& reduced) {
    int16_t r = dec_reset(path);
    if (r <= 0) return r;
    decode_options.screen_output = 1;
    decode_options.to_vbuf = 1;
    decode_options.screen_map = 1;
    if (x < 0 || x > 2048) return ERR_X_RANGE;
    decode_x = x;
    if (y < 0 || y > 2048) return ERR_Y_RANGE;
    decode_y = y;
    // Whether the current kind's HiColor mode can really be set decides, before decoding,
    // whether own-format colour pictures go to the 15-bit sink and whether a colour picture in
    // the buffer needs the reduction.
    display_state.hicolor_available = hicolor_usable(display_state.display_mode) == 1 && hicolor_present() == 1 ? 1 : 0;
    bool hicolor = display_state.hicolor_available == 1;
    if (decode_state.zolt_input == 1 && ((zolt_image_type & ZH_GREY) != 0 || zolt_map_type == 1))
        vga_set_mode(display_state.display_mode);

    // Squeezing while decoding needs the picture shown as it is decoded, without the
    // reduction (which looks at every pixel): on a HiColor screen only.
    if (squeeze && hicolor) {
        int16_t sw = 0, sh = 0;
        display_kind_size(display_state.display_mode, &sw, &sh);
        view_squeeze_begin(&sq, sw, sh, x, y);
        r = decode_compressed_file(path, std::string(), nullptr, view_squeeze_rows_begin, view_squeeze_rows,
                                   view_squeeze_rows_end);
        if (r <= 0 || decode_state.screen_sink_mode == SINK_DRAW || !sq.began) {
            view_squeeze_free(&sq);
            return r;
        }
        vga_set_mode(display_state.display_mode);
        int16_t shown = vga_show_squeezed(&sq.rows, sq.width, sq.height, sq.planned_w, sq.planned_h);
        view_squeeze_free(&sq);
        *plan_changed = shown == SHOW_PLAN_CHANGED;
        if (shown == 1) ++view_squeeze_shown;
        return shown == 1 ? r : shown;
    }

    // The decode needs no target file: every picture goes to the buffer or the screen.
    r = decode_compressed_file(path, std::string(), &buf, nullptr, nullptr, nullptr);
    if (r <= 0) return r;
    if (decode_state.screen_sink_mode == SINK_DRAW) return r;
    if (decode_options.vbuf_filled != 1 || buf.bits != 24) {
        vbuf_free(&buf);
        return r;
    }
    buf.byte_order = 1;
    // Buffer row 0 holds the last row the decoder delivered: the bottom row when the picture
    // came top row first.
    buf.orientation = decode_options.rows_top_down == 1 ? ORIENT_BOTTOM_UP : ORIENT_TOP_DOWN;
    if (!hicolor) {
        int16_t s = reduce_to_256(&buf, &reduced, 0, 256);
        vbuf_free(&buf);
        if (s != 1) return s;
        vbuf_copy(&buf, &reduced);
        reduced = VBuf{};  // the storage is buf's now
    }
    buf.screen_x = x;
    buf.screen_y = y;
    vga_set_mode(display_state.display_mode);
    int16_t shown = vga_show_image(&buf, probe_width, probe_height);
    vbuf_free(&buf);
    return shown == 1 ? r : shown;
}

// Host memory that runs out on the way (a mode set, a copy of a record) ends the show with
// ERR_NO_MEMORY and what it holds given back.
int16_t show_or_no_memory(const std::string& path, int16_t x, int16_t y, bool squeeze, bool* plan_changed) {
    ViewSqueeze sq;
    VBuf buf{}, reduced{};
    try {
        return decode_and_show(path, x, y, squeeze, plan_changed, sq, buf, reduced);
    } catch (const std::bad_alloc&) {
        view_squeeze_free(&sq);
        vbuf_free(&reduced);
        vbuf_free(&buf);
        return ERR_NO_MEMORY;
    }
}

}  // namespace

int16_t view_compressed_vga(const std::string& path, int16_t x, int16_t y) {
    bool plan_changed = false;
    int16_t r = show_or_no_memory(path, x, y, view_squeeze_while_decoding, &plan_changed);
    // The screen set was not the one the squeeze was planned for: the whole picture again.
    if (plan_changed) r = show_or_no_memory(path, x, y, false, &plan_changed);
    return r;
}
