// Whole pictures on the VGA or Super VGA screen, resized by nearest neighbour to a target
// size, and the screen read back into an image buffer.
#pragma once
#include <cstdint>

struct VBuf;

// Shows the image: a HiColor mode when the kind has one, else the kind's 256-colour mode with
// the DAC loaded from the palette. tw x th is the target size (0: the image's own), cut to the
// screen; another size than the image's resizes it (each axis on its own). Placement: x =
// screen_x, y = screen_y lines up from the bottom. Returns 1; -11 for an image of no width or
// height; -17 for more than 8 bits on a 256-colour screen; -1 without memory for a row.
[[nodiscard]] int16_t vga_show_image(VBuf* vbuf, int16_t tw, int16_t th);
// Reads w x h pixels at x, y (y lines up from the bottom, as placed) of the 256-colour screen
// into a new 8-bit buffer, top row first, with the DAC as its palette. 1, the code of
// vbuf_alloc, or -1.
[[nodiscard]] int16_t vga_grab_area(VBuf* vbuf, int16_t x, int16_t y, int16_t w, int16_t h);
void vga_idle();
