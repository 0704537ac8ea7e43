// The display driver's notion of the screen: a mode kind (chosen by the user or by default)
// turned into a BIOS video mode of the Super VGA chipset that detection finds, or into VGA
// mode 13h without one; the chipset's window and bank routine; and the choice of the mode
// for a wanted resolution.
//
// Status conventions: a BIOS that does not take a mode gives -14, a chipset set-up that
// cannot give a mode -13. Neither reaches the callers: the driver then tries the chipset's
// next smaller mode (the large one, the default one, the low one) and at last mode 13h, so
// `display_mode` always names the kind of the mode really on.
#pragma once
#include <cstdint>

#include "lib/display/display_state.hpp"

// Sets the screen for a kind. Returns the current kind at once when the kind is the current
// one and a graphics mode of the driver's own (not a HiColor one) is on; otherwise records
// whether the kind's HiColor mode can be used (`hicolor_available`) and sets the mode with
// svga_mode_setup, returning 1.
int16_t vga_set_mode(int16_t kind);
// Sets the mode of the current kind again (no HiColor check). Returns 1.
[[nodiscard]] int16_t vga_reset_mode();
// Chooses, sets and prepares the chipset mode for the wanted size (mode 13h without a chipset
// or for sizes up to 320 x 200); width and height come back as the mode's resolution.
[[nodiscard]] int16_t svga_mode_setup(int16_t* access, int16_t* width, int16_t* height);
// The same choice and chipset set-up without setting a BIOS mode: the resolution and access
// of the mode that the current kind gives. In a HiColor mode it tells the HiColor
// resolution of the kind.
int16_t svga_mode_query(int16_t* access, int16_t* width, int16_t* height);
// The largest resolution of the chipset for `screen_memory_kb`, capped by the kind size;
// sets nothing.
int16_t svga_max_mode(int16_t* access, int16_t* width, int16_t* height);
void vga_set_memory_kb(int16_t kb);
