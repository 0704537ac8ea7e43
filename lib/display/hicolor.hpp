// HiColor DACs: 32768 colours at 2 bytes a pixel on adapters that have one, in the 640 x 480
// (kind 2, BIOS mode 2Eh) and 800 x 600 (kind 3, 30h) kinds.
//
// "Present" and "usable" differ: a DAC may be fitted whose modes the BIOS cannot set, and a
// BIOS may set the modes while its DAC-type call names another DAC. `display_state.hicolor_available`
// means usable for the current kind: vga_set_mode sets it from whether the kind's HiColor
// mode can be set together with hicolor_present, and hicolor_pick_mode clears it when the
// BIOS refuses.
#pragma once
#include <cstdint>

// Sets the HiColor mode of the current kind: 1 with display_depth 16, access SCREEN_BANKED
// and the mode's resolution; 0 (kind size, access untouched, no mode changed) when the kind
// has none or the BIOS refuses it.
[[nodiscard]] int16_t hicolor_pick_mode(int16_t* access, int16_t* width, int16_t* height);
// Sets the kind's HiColor mode (BIOS 10F0h): the kind (2 or 3), or -1 for any other kind or
// when the BIOS refuses. A mode refused once is not asked for again in the run.
[[nodiscard]] int16_t hicolor_set_mode(int16_t kind);
// 1 when the kind's HiColor mode can be set. Tried once per kind per run (the try sets the
// mode); later calls answer from what the first found.
[[nodiscard]] int16_t hicolor_usable(int16_t kind);

// 1 when a HiColor DAC is fitted: an ATI adapter with one, or a video BIOS whose DAC-type call
// answers 1.
[[nodiscard]] int16_t hicolor_present();
// 0 no ATI video BIOS, 1 an ATI adapter, 2 an ATI adapter with a HiColor DAC.
[[nodiscard]] int16_t ati_hicolor_probe();
