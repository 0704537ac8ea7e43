#include "lib/display/vga_show.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/hicolor.hpp"
#include "lib/display/resize.hpp"
#include "lib/display/vga_bios.hpp"
#include "lib/display/vga_rows.hpp"

namespace {

// Builds one resized row: every source pixel copied as often as the table says; once the
// source row is used up its last pixel is taken again, never anything beyond it.
void build_row(const uint8_t* src, int32_t w, int16_t bits, const ResizeAxis& ax, uint8_t* out) {
    int32_t m = 0;
    // Past the source row the copies repeat with the table's period; a period with no copy
    // would give none ever again.
    for (int32_t l = 0; m < ax.out && l < w + 256; ++l) {
        int32_t s = std::min(l, w - 1);
        for (int32_t c = ax.copies(l); c > 0 && m < ax.out; --c, ++m) {
            switch (bits) {
                case 1:
                case 4: packed_pixel_copy(out, m * bits, src, s * bits, bits); break;
                case 8: out[m] = src[s]; break;
                case 16: std::memcpy(out + 2 * m, src + 2 * s, 2); break;
                case 24: std::memcpy(out + 3 * m, src + 3 * s, 3); break;
                case 32: std::memcpy(out + 3 * m, src + 4 * s, 3); break;
                default: break;
            }
        }
    }
}

int16_t buffer_row(const VBuf* v, int32_t j) {
    bool top_down = v->orientation == ORIENT_TOP_DOWN || v->orientation == ORIENT_TOP_DOWN_RTL;
    return static_cast<int16_t>(top_down ? j : v->height - 1 - j);
}

// The screen set up for showing a picture: a HiColor mode when the kind has one, else the
// 256-colour mode with the DAC loaded. 1, or ERR_NO_TARGET for a deep picture on 256 colours.
int16_t show_setup(VBuf* vbuf, int16_t* access, int16_t* sw, int16_t* sh) {
    DisplayState& d = display_state;
    *access = SCREEN_NONE;
    *sw = *sh = 0;
    if (!hicolor_pick_mode(access, sw, sh)) {
        d.display_depth = 8;
        vga_set_mode(d.display_mode);
    }
    if (d.display_depth <= 8 && vbuf->bits > 8) return ERR_NO_TARGET;
    display_kind_size(d.display_mode, sw, sh);
    svga_mode_query(access, sw, sh);
    if (d.display_depth == 8) vga_load_dac(vbuf->palette);
    return 1;
}

}  // namespace

int16_t vga_show_image(VBuf* vbuf, int16_t tw, int16_t th) {
    const int32_t w = vbuf->width, h = vbuf->height;
    if (w <= 0 || h <= 0) return ERR_ROW_RANGE;
    if (tw <= 0) tw = static_cast<int16_t>(w);
    if (th <= 0) th = static_cast<int16_t>(h);
    int16_t access = SCREEN_NONE, sw = 0, sh = 0;
    int16_t setup = show_setup(vbuf, &access, &sw, &sh);
    if (setup != 1) return setup;
    tw = std::min(tw, sw);
    th = std::min(th, sh);
    const int32_t row_bytes = vbuf->row_bytes;
    uint8_t* src = static_cast<uint8_t*>(far_alloc(uint32_t(std::max<int32_t>(row_bytes, 4))));
    if (!src) return ERR_NO_MEMORY;
    int16_t result = 1;
    if (tw == w && th == h) {
        // Every row is handed on; the writers drop what lies off the screen.
        for (int32_t j = 0; j < h && access != SCREEN_NONE; ++j) {
            int32_t got = vbuf_read_row(vbuf, src, buffer_row(vbuf, j), uint32_t(row_bytes));
            if (got < 0) {
                result = static_cast<int16_t>(got);
                break;
            }
            vga_put_row(vbuf, src, static_cast<int16_t>(w), static_cast<int16_t>(h), static_cast<int16_t>(j), access,
                        sw, sh);
        }
        far_free(src);
        return result;
    }
    if (tw <= 0 || th <= 0) {
        far_free(src);
        return 1;
    }
    const ResizeAxis ax(w, tw), ay(h, th);
    const uint32_t out_bytes = (uint32_t(tw) + 4) * 3;
    uint8_t* out = static_cast<uint8_t*>(far_alloc(out_bytes));
    uint8_t* scratch = out ? static_cast<uint8_t*>(far_alloc(out_bytes)) : nullptr;
    if (!out || !scratch) {
        if (out) far_free(out);
        far_free(src);
        return ERR_NO_MEMORY;
    }
    std::memset(out, 0, out_bytes);
    // A resized 32-bit row holds 3-byte pixels.
    const int16_t out_bits = vbuf->bits == 32 ? 24 : vbuf->bits;
    // Each row is handed on from a copy: in HiColor the row writer packs 24-bit rows in place.
    auto put = [&](int32_t j) {
        std::memcpy(scratch, out, out_bytes);
        vga_put_row_bits(vbuf, scratch, out_bits, static_cast<int16_t>(ax.out), th, static_cast<int16_t>(j), access, sw,
                         sh);
    };
    int32_t j = 0;
    bool built = false;
    for (int32_t i = 0; i < h && j < ay.out && access != SCREEN_NONE; ++i) {
        int32_t copies = ay.copies(i);
        if (copies <= 0) continue;
        int32_t got = vbuf_read_row(vbuf, src, buffer_row(vbuf, i), uint32_t(row_bytes));
        if (got < 0) {
            result = static_cast<int16_t>(got);
            break;
        }
        build_row(src, w, vbuf->bits, ax, out);
        built = true;
        for (; copies > 0 && j < ay.out; --copies, ++j) put(j);
    }
    // The picture is th rows high: the last row is drawn again below the resized ones.
    for (; built && result == 1 && j < th; ++j) put(j);
    far_free(scratch);
    far_free(out);
    far_free(src);
    return result;
}

int16_t vga_show_squeezed(VBuf* rows, int16_t w, int16_t h, int16_t planned_w, int16_t planned_h) {
    if (w <= 0 || h <= 0) return ERR_ROW_RANGE;
    int16_t access = SCREEN_NONE, sw = 0, sh = 0;
    int16_t setup = show_setup(rows, &access, &sw, &sh);
    if (setup != 1) return setup;
    const int16_t tw = std::min(w, sw), th = std::min(h, sh);
    if (tw != planned_w || th != planned_h || tw <= 0 || th <= 0) return SHOW_PLAN_CHANGED;
    const ResizeAxis ax(w, tw), ay(h, th);
    if (rows->width != ax.out || rows->height != th || rows->bits != 24) return SHOW_PLAN_CHANGED;
    std::vector<int32_t> map;
    try {
        map.assign(size_t(th), -1);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    resize_row_map(ay, h, th, map.data());
    const int32_t row_bytes = rows->row_bytes;
    uint8_t* src = static_cast<uint8_t*>(far_alloc(uint32_t(std::max<int32_t>(row_bytes, 4))));
    if (!src) return ERR_NO_MEMORY;
    int16_t result = 1;
    for (int32_t j = 0; j < th && access != SCREEN_NONE; ++j) {
        if (map[size_t(j)] < 0) continue;
        int32_t got = vbuf_read_row(rows, src, buffer_row(rows, j), uint32_t(row_bytes));
        if (got < 0) {
            result = static_cast<int16_t>(got);
            break;
        }
        vga_put_row(rows, src, static_cast<int16_t>(ax.out), th, static_cast<int16_t>(j), access, sw, sh);
    }
    far_free(src);
    return result;
}

int16_t vga_grab_area(VBuf* vbuf, int16_t x, int16_t y, int16_t w, int16_t h) {
    int16_t access = SCREEN_NONE, sw = 0, sh = 0;
    svga_max_mode(&access, &sw, &sh);
    if (w + x > sw || w <= 0) w = static_cast<int16_t>(sw - x);
    if (h + y > sh || h <= 0) h = static_cast<int16_t>(sh - y);
    int16_t r = vbuf_init(vbuf, w, h, 8);
    if (r != 0) return r;
    r = vbuf_alloc(vbuf, VBUF_ALLOC_ANY);
    if (r != 1) return r;
    vbuf->orientation = ORIENT_TOP_DOWN;
    vbuf->byte_order = 0;
    vga_read_dac(vbuf->palette);
    vbuf->palette_size = 256;
    uint8_t* row = static_cast<uint8_t*>(far_alloc(uint32_t(vbuf->row_bytes)));
    if (!row) {
        vbuf_free(vbuf);
        return ERR_NO_MEMORY;
    }
    for (int32_t j = 0; j < h; ++j) {
        std::memset(row, 0, size_t(vbuf->row_bytes));
        // The lines the placement gives: y counts up from the bottom.
        int32_t line = int32_t(sh) - y - h + j;
        if (access == SCREEN_BANKED)
            svga_read_row(row, line, x, w, sw, sh);
        else if (access == SCREEN_LINEAR)
            vga13_read_row(row, line, x, w, sw, sh);
        vbuf_write_row(vbuf, row, static_cast<int16_t>(j), uint32_t(vbuf->row_bytes));
    }
    far_free(row);
    return 1;
}

void vga_idle() {}
