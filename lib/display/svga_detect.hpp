// What display adapter the program runs on: a VGA, an EGA, which CRT controllers answer,
// and which of six Super VGA chipsets is fitted, from the video BIOS's text at C000h and the
// chips' own registers.
#pragma once
#include <cstdint>

enum SvgaChipset : int16_t {
    CHIPSET_NONE = 0,
    CHIPSET_ET3000 = 1,
    CHIPSET_ATI = 2,
    CHIPSET_PARADISE = 3,
    CHIPSET_VIDEO7 = 4,
    CHIPSET_TRIDENT = 5,
    CHIPSET_ET4000 = 6,  // with 512 KB or more
};

// Seven words.
struct SvgaInfo {
    int16_t vga_present = 0;  // the display-combination call names a VGA or MCGA display
    int16_t vga_only = 0;     // a VGA and the EGA colour flag not set
    int16_t ega_colour = 0;   // the EGA information call's switch settings are a colour group
    int16_t crtc_colour = 0;  // a CRT controller answers at 3D4h
    int16_t crtc_mono = 0;    // a CRT controller answers at 3B4h
    int16_t ega_present = 0;  // the EGA information call answered (BL came back changed)
    int16_t chipset = 0;      // SvgaChipset
};

// Fills the record (cleared first). The ET3000 test sets mode 13h and the saved mode again.
void svga_detect(SvgaInfo* info);
// The display driver's record: detection runs once, before the driver's first mode set of
// any kind, and every later mode choice uses what it found (display_reset forgets it).
const SvgaInfo& svga_info();

[[nodiscard]] int16_t svga_probe_ati();
[[nodiscard]] int16_t svga_probe_paradise();
[[nodiscard]] int16_t svga_probe_trident();
[[nodiscard]] int16_t svga_probe_tseng();
[[nodiscard]] int16_t svga_probe_video7();
// 4000 when CR33 can be written, 3000 when not.
[[nodiscard]] int16_t tseng_crtc33_test();
// The ET4000 memory code: 1 (256 KB), 2 (512 KB) or 4 (1 MB).
[[nodiscard]] int16_t et4000_memory();
// SR0B AND 0Fh (reading SR0B also selects the chip's new-mode registers).
[[nodiscard]] int16_t trident_version();
// (CR1F AND 3) + 1: 4 is 1 MB.
[[nodiscard]] int16_t trident_memory();
// True when a CRT controller answers at this index port.
bool crtc_present(uint16_t port);
