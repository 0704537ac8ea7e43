/*
 * Copies what the emulated adapter or TARGA board shows into a Frame, as the device's own values
 * and as 8-bit RGB. Each capture first syncs its device, so pixels written through a window reach
 * the memory it reads. Rgb15 and Board16 frames get their RGB from words_to_rgb after the words
 * are filled. capture_current chooses between the two captures by which device was touched last.
 */
#include "platform/screen/frame.hpp"

#include "platform/devices/targa_board.hpp"
#include "platform/devices/vga.hpp"

namespace {

// Three RGB bytes per word, each 5-bit field widened: the word 0x7FFF gives 31 in every field, and
// widen5(31) = 248 | 7 = 255.
void words_to_rgb(Frame& f) {
    f.rgb.resize(f.words.size() * 3);
    for (size_t i = 0; i < f.words.size(); ++i) {
        uint16_t w = f.words[i];
        f.rgb[i * 3] = widen5(static_cast<uint8_t>(w >> 10));
        f.rgb[i * 3 + 1] = widen5(static_cast<uint8_t>(w >> 5));
        f.rgb[i * 3 + 2] = widen5(static_cast<uint8_t>(w));
    }
}

}  // namespace

Frame capture_vga() {
    Frame f;
    f.source = FrameSource::Vga;
    VgaState* sp = vga_state();
    if (!sp) return f;
    VgaState& s = *sp;
    vga_sync();
    const VideoMode& m = s.mode;
    f.width = m.width;
    f.height = m.height;
    f.bios_mode = m.number;
    f.dac6 = s.dac;
    size_t n = size_t(m.width) * m.height;
    // Text and Planar frames leave index, words and rgb empty, so has_pixels() is false for them.
    switch (m.kind) {
        case ModeKind::Text: f.kind = FrameKind::Text; break;
        case ModeKind::Planar: f.kind = FrameKind::Planar; break;
        case ModeKind::Packed8:
            f.kind = FrameKind::Indexed8;
            f.index.assign(n, 0);
            f.rgb.resize(n * 3);
            for (size_t i = 0; i < n; ++i) {
                // Pixels past the end of video memory read as 0xFF rather than running off the
                // vector.
                uint8_t v = i < s.vram.size() ? s.vram[i] : 0xFF;
                f.index[i] = v;
                // The pixel mask is applied before the lookup: v = 0x12 under mask 0x0F picks
                // entry 2, bytes 6 to 8 of the DAC.
                const uint8_t* e = &s.dac[size_t(v & s.pel_mask) * 3];
                f.rgb[i * 3] = widen6(e[0]);
                f.rgb[i * 3 + 1] = widen6(e[1]);
                f.rgb[i * 3 + 2] = widen6(e[2]);
            }
            break;
        case ModeKind::HiColor15:
            f.kind = FrameKind::Rgb15;
            f.words.assign(n, 0);
            for (size_t i = 0; i < n; ++i) {
                size_t a = i * 2;
                // A word whose second byte lies past video memory stays 0.
                if (a + 1 < s.vram.size()) f.words[i] = static_cast<uint16_t>(s.vram[a] | (s.vram[a + 1] << 8));
            }
            words_to_rgb(f);
            break;
    }
    return f;
}

Frame capture_targa() {
    Frame f;
    f.source = FrameSource::Targa;
    TargaBoardState* bp = targa_board_state();
    if (!bp) return f;
    TargaBoardState& b = *bp;
    targa_board_sync();
    // The board's width is always 512; its height is the configured line count.
    f.width = 512;
    f.height = b.cfg.lines;
    size_t n = size_t(f.width) * f.height;
    uint32_t bpp = b.bytes_per_pixel;
    // Any pixel size other than 1 or 2 bytes is read as Board32, using only the first three bytes.
    f.kind = bpp == 1 ? FrameKind::Board8 : bpp == 2 ? FrameKind::Board16 : FrameKind::Board32;
    if (bpp == 1) f.index.assign(n, 0);
    if (bpp == 2) f.words.assign(n, 0);
    f.rgb.assign(n * 3, 0);
    for (int row = 0; row < f.height; ++row) {
        int line = f.height - 1 - row;  // lines count upwards from the bottom
        const uint8_t* src = b.mem.data() + size_t(line) * 512 * bpp;
        for (int x = 0; x < 512; ++x) {
            size_t i = size_t(row) * 512 + x;
            const uint8_t* p = src + size_t(x) * bpp;
            if (bpp == 1) {
                f.index[i] = p[0];
                f.rgb[i * 3] = f.rgb[i * 3 + 1] = f.rgb[i * 3 + 2] = p[0];
            } else if (bpp == 2) {
                f.words[i] = static_cast<uint16_t>(p[0] | (p[1] << 8));
            } else {
                f.rgb[i * 3] = p[2];
                f.rgb[i * 3 + 1] = p[1];
                f.rgb[i * 3 + 2] = p[0];
            }
        }
    }
    if (bpp == 2) words_to_rgb(f);
    return f;
}

Frame capture_current() {
    VgaState* s = vga_state();
    TargaBoardState* b = targa_board_state();
    bool vga_shows = s && s->window_mapped;
    // The board wins only once it has been touched, and then only if the adapter's window is
    // unmapped or the board was touched later; a tie goes to the adapter.
    if (b && b->last_touch > 0 && (!vga_shows || b->last_touch > s->last_touch)) return capture_targa();
    return capture_vga();
}
