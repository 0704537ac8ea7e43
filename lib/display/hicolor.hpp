// HiColor DACs: 32768 colours at 2 bytes a pixel on adapters that have one.
#pragma once
#include <cstdint>

// 1 when the current display kind has a HiColor mode and a HiColor DAC was found (set by the
// mode setting of the display driver; 0 until a mode is set).
extern uint8_t hicolor_available;

// 1 when a HiColor DAC is fitted: an ATI adapter with one, or a video BIOS whose DAC-type call
// answers 1.
int16_t hicolor_present();
// 0 no ATI video BIOS, 1 an ATI adapter, 2 an ATI adapter with a HiColor DAC.
int16_t ati_hicolor_probe();
