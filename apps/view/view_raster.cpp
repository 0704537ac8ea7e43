// The raster viewers: TGA, TIFF, BMP, GIF and PCX on the VGA screen and on the TARGA board.
#include <new>
#include <string>

#include "apps/view/viewers.hpp"
#include "lib/buffer/reduce.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/hicolor.hpp"
#include "lib/display/targa_output.hpp"
#include "lib/display/targa_setup.hpp"
#include "lib/display/vga_bios.hpp"
#include "lib/display/vga_show.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/detect.hpp"
#include "lib/formats/gif_read.hpp"
#include "lib/formats/pcx_read.hpp"
#include "lib/formats/read_frame.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tif_read.hpp"

namespace {

using Loader = int16_t (*)(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y);

// The size to show a buffered picture at: the limits when given, the screen when the picture
// is larger than it on either axis (each axis is then fitted on its own), else its own size.
void show_size(const VBuf& buf, int16_t width_limit, int16_t height_limit, int16_t sw, int16_t sh, int16_t* tw,
               int16_t* th) {
    if (width_limit != 0 || height_limit != 0) {
        *tw = width_limit;
        *th = height_limit;
    } else if (buf.width > sw || buf.height > sh) {
        *tw = sw;
        *th = sh;
    } else {
        *tw = *th = 0;
    }
}

// One VGA raster viewer. GIF and PCX do not try HiColor: their deep pictures are always
// reduced to 256 colours. The picture's buffers are the caller's, to be given back however the
// viewer ends.
int16_t show_raster_vga(Loader load, bool try_hicolor, const std::string& path, int16_t width_limit,
                        int16_t height_limit, int16_t x, int16_t y, VBuf& buf, VBuf& reduced) {
    ImageInfo info;
    // the viewer probed this file a moment ago; a file changed since is the loader's to report
    (void)read_image_info(path, &info);
    bool straight = true;
    int16_t access = 0, sw = 0, sh = 0;
    bool hicolor = try_hicolor && hicolor_pick_mode(&access, &sw, &sh) == 1;
    if (!hicolor) {
        if (info.bits > 8) straight = false;
        svga_max_mode(&access, &sw, &sh);
    }
    if (straight && int(sw) >= int(info.width) && int(sh) >= int(info.height) && width_limit == 0 &&
        height_limit == 0) {
        int16_t r = load(path, &buf, READ_TO_VGA, VBUF_ALLOC_ANY, x, y);
        vbuf_free(&buf);
        return r;
    }
    int16_t r = load(path, &buf, READ_TO_VBUF, VBUF_ALLOC_ANY, x, y);
    if (r != 1) return r;
    if (buf.bits > 8 && !hicolor) {
        r = reduce_to_256(&buf, &reduced, 0, 256);
        if (r == 1) {
            vbuf_free(&buf);
            vbuf_copy(&buf, &reduced);
            reduced = VBuf{};  // the storage is buf's now
        }
    }
    if (x != 0 || y != 0) {
        buf.screen_x = x;
        buf.screen_y = y;
    }
    if (r == 1) {
        int16_t tw = 0, th = 0;
        show_size(buf, width_limit, height_limit, sw, sh, &tw, &th);
        int16_t shown = vga_show_image(&buf, tw, th);
        // A screen that could not take the picture is a failure the user is told about.
        if (shown != 1) r = shown;
    }
    vbuf_free(&buf);
    return r;
}

// One TARGA raster viewer: straight to the board when the picture fits its screen, else
// through a buffer fitted to the screen. The buffer is the caller's, as above.
int16_t show_raster_targa(Loader load_board, Loader load_buffer, const std::string& path, int16_t width_limit,
                          int16_t height_limit, int16_t x, int16_t y, VBuf& buf) {
    ImageInfo info;
    // the viewer probed this file a moment ago; a file changed since is the loader's to report
    (void)read_image_info(path, &info);
    int16_t sw = targa_board.screen_width, sh = targa_board.screen_height;
    if (int(sw) >= int(info.width) && int(sh) >= int(info.height) && width_limit == 0 && height_limit == 0) {
        int16_t r = load_board(path, &buf, READ_TO_TARGA, VBUF_ALLOC_ANY, x, y);
        vbuf_free(&buf);
        return r;
    }
    int16_t r = load_buffer(path, &buf, READ_TO_VBUF, VBUF_ALLOC_ANY, x, y);
    if (r != 1) return r;
    if (x != 0 || y != 0) {
        buf.screen_x = x;
        buf.screen_y = y;
    }
    int16_t tw = 0, th = 0;
    show_size(buf, width_limit, height_limit, sw, sh, &tw, &th);
    int16_t shown = targa_show_image(&buf, tw, th);
    if (shown != 1) r = shown;
    vbuf_free(&buf);
    return r;
}

// Host memory that runs out on the way (a mode set, a copy of a record) ends the viewer with
// ERR_NO_MEMORY and its buffers given back.
int16_t view_raster_vga(Loader load, bool try_hicolor, const std::string& path, int16_t width_limit,
                        int16_t height_limit, int16_t x, int16_t y) {
    VBuf buf{}, reduced{};
    try {
        return show_raster_vga(load, try_hicolor, path, width_limit, height_limit, x, y, buf, reduced);
    } catch (const std::bad_alloc&) {
        vbuf_free(&reduced);
        vbuf_free(&buf);
        return ERR_NO_MEMORY;
    }
}

int16_t view_raster_targa(Loader load_board, Loader load_buffer, const std::string& path, int16_t width_limit,
                          int16_t height_limit, int16_t x, int16_t y) {
    VBuf buf{};
    try {
        return show_raster_targa(load_board, load_buffer, path, width_limit, height_limit, x, y, buf);
    } catch (const std::bad_alloc&) {
        vbuf_free(&buf);
        return ERR_NO_MEMORY;
    }
}

}  // namespace

int16_t view_tga_vga(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_vga(tga_load_vga, true, path, wl, hl, x, y);
}
int16_t view_tif_vga(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_vga(tif_load_vga, true, path, wl, hl, x, y);
}
int16_t view_bmp_vga(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_vga(bmp_load_vga, true, path, wl, hl, x, y);
}
int16_t view_gif_vga(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_vga(gif_load_vga, false, path, wl, hl, x, y);
}
int16_t view_pcx_vga(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_vga(pcx_load_vga, false, path, wl, hl, x, y);
}

int16_t view_tga_targa(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_targa(tga_load_targa, tga_load_targa, path, wl, hl, x, y);
}
int16_t view_tif_targa(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_targa(tif_load_targa, tif_load_targa, path, wl, hl, x, y);
}
int16_t view_bmp_targa(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_targa(bmp_load_targa, bmp_load_vga, path, wl, hl, x, y);
}
int16_t view_gif_targa(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_targa(gif_load_targa, gif_load_targa, path, wl, hl, x, y);
}
int16_t view_pcx_targa(const std::string& path, int16_t wl, int16_t hl, int16_t x, int16_t y) {
    return view_raster_targa(pcx_load_targa, pcx_load_targa, path, wl, hl, x, y);
}
