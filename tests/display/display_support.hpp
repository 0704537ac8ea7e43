// Helpers of the display driver's tests: pictures from outside tools, image buffers built
// from them in every depth, what the emulated screen should show, and a guard on real-mode
// memory outside the adapter's window.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/buffer/vbuf.hpp"
#include "platform/screen/frame.hpp"
#include "support/picture.hpp"

namespace dt {

using Bytes = std::vector<uint8_t>;

// A picture, rows top first: 8-bit R, G, B (3 channels); for a palette picture also its
// indices and the palette (768 bytes, unused entries 0).
struct Pic : zt::Picture {
    Bytes index;
    Bytes palette;
};

// ImageMagick's fractal plasma (fixed seed) of the size given, and its `rose:`.
Pic plasma(int width, int height);
Pic rose();
// The picture reduced to at most 256 colours by netpbm (pnmcolormap, pnmremap): indices into
// the colour map's order.
Pic reduced(const Pic& p);
// The picture at half the size the other way round, from ImageMagick's -sample.
Pic im_sample(const Pic& p, int width, int height);

// A picture made in code: every pixel's index differs from its neighbours'; the palette's
// entries are all different colours.
Pic pattern(int width, int height);

// A screen as the driver sets it for a kind: the kind's HiColor mode (hicolor) or its
// 256-colour mode, and what the query tells of it.
struct Screen {
    int16_t access = 3, sw = 0, sh = 0;
};
Screen screen_on(const std::string& adapter, int16_t kind, bool hicolor);

// An image buffer of the picture at a depth: 1 and 4 bits take the index modulo 2 and 16
// (palette entries 0-1 and 0-15), 8 the index, 16 the 15-bit word, 24 and 32 the colour in
// the byte order given (1: B, G, R). Rows are stored in the orientation given.
struct Image {
    VBuf v;
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();
};
void make_image(Image& img, const Pic& p, int bits, uint8_t orientation = ORIENT_BOTTOM_UP, uint8_t byte_order = 0,
                int16_t x = 0, int16_t y = 0);

// What the device shows for pixel (px, py) of the picture in an image of that depth: the index
// on a 256-colour screen, the 15-bit word in HiColor.
uint16_t device_value(const Pic& p, int bits, int px, int py, bool hicolor);
inline uint16_t word15(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
// The frame's device value at (x, line): the index, or the 15 colour bits of the word.
uint16_t frame_value(const Frame& f, int x, int line);

// Checks the whole frame: the picture with its top-left pixel at column x and its bottom row
// y lines above the bottom line, 0 everywhere else; on a 256-colour screen the DAC holds
// the palette at 6 bits.
void expect_picture(const Frame& f, const Pic& p, int bits, int x, int y, const std::string& what);

// Real-mode memory outside the adapter's window (A000h) and the BIOS data area, and outside
// the expanded memory page frame that image buffers may map.
struct MemoryGuard {
    Bytes before;
    MemoryGuard();
    // The first changed address, or -1.
    long first_change() const;
};

}  // namespace dt
