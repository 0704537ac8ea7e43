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
// vga_show_image's answer when a picture squeezed while it was decoded was planned for another
// screen than the one set: nothing is drawn.
constexpr int16_t SHOW_PLAN_CHANGED = 0;
// Shows a 24-bit picture of w x h pixels that the caller squeezed while it was decoded, planned
// for a target of planned_w x planned_h (the picture's size cut to the screen it expected):
// `rows` holds the rows vga_show_image would draw for the whole picture, top row first, as
// wide as the resize of w to planned_w gives and planned_h rows high. The screen is set up as
// vga_show_image sets it, and the rows are drawn as it would draw them. 1, or the failures of
// vga_show_image; SHOW_PLAN_CHANGED when the screen set gives another target than the planned
// one (the caller then shows the whole picture instead).
[[nodiscard]] int16_t vga_show_squeezed(VBuf* rows, int16_t w, int16_t h, int16_t planned_w, int16_t planned_h);
// Reads w x h pixels at x, y (y lines up from the bottom, as placed) of the 256-colour screen
// into a new 8-bit buffer, top row first, with the DAC as its palette. 1, the code of
// vbuf_alloc, or -1.
[[nodiscard]] int16_t vga_grab_area(VBuf* vbuf, int16_t x, int16_t y, int16_t w, int16_t h);
void vga_idle();
