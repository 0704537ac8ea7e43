// The video BIOS calls and the DAC, as the display driver and the viewer use them.
#pragma once
#include <cstdint>

// Sets a BIOS mode: the equipment byte's display bits (monochrome for 07h and 0Fh, colour
// otherwise), function 00h, then 0Fh to check it. 0, or -14 when the BIOS did not take it.
[[nodiscard]] int16_t vga_set_bios_mode(int16_t mode);
// The current BIOS mode and active page (function 0Fh).
void vga_get_bios_mode(int16_t* mode, int16_t* page);
// Sets a BIOS mode again (function 00h); the page is not used.
void vga_restore_mode(int16_t mode, int16_t page);
// Loads the DAC from 256 R, G, B bytes (8-bit values, taken to the DAC's 6 bits).
void vga_load_dac(const uint8_t* palette);
// Reads the DAC as 8-bit R, G, B: 768 bytes, 48 in the 16-colour modes 10h and 12h (the
// entries the attribute palette points to), 0 without a VGA.
int16_t vga_read_dac(uint8_t* buffer);
