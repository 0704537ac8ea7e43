// The display driver's state: the mode kinds and their sizes, how rows reach the screen, and
// the one record of what the driver has set and learnt (`display_state`), which the mode
// choice, the HiColor driver, the chipset routines and the screen sink all read and write.
#pragma once
#include <cstdint>

#include "lib/display/svga_detect.hpp"

// The mode kinds, with the resolution each stands for (its kind size).
enum DisplayMode : int16_t {
    DM_320X200 = 0,
    DM_640X350 = 1,
    DM_640X480 = 2,
    DM_800X600 = 3,
    DM_1024X768 = 4,
    DM_1024X1024 = 5,
};

// How rows reach the screen. Every caller starts its access value as SCREEN_NONE: the mode
// functions leave it alone when neither a VGA nor an EGA answers.
enum ScreenAccess : int16_t {
    SCREEN_BANKED = 1,  // a Super VGA mode: rows go through the banked 64 KB window
    SCREEN_LINEAR = 2,  // VGA mode 13h, 320 x 200, one linear window at A000:0000
    SCREEN_NONE = 3,    // an EGA (or nothing usable): nothing is drawn
};

// A chipset's bank routine: maps 64 KB bank `bank` of video memory into the window for both
// reading and writing.
using BankSelectFn = void (*)(int16_t bank);
// The bank routine of a screen without banks: does nothing.
void no_set_bank(int16_t bank);

// Library-wide screen state; display_reset puts it back to its start.
struct DisplayState {
    int16_t display_mode = DM_640X480;  // rewritten with the kind of the mode really set
    int16_t display_depth = 8;          // 8: 256 colours through the DAC; 16: 15-bit HiColor
    int16_t screen_memory_kb = 512;     // memory assumed for the mode choice
    uint8_t hicolor_available = 1;      // this kind's HiColor mode can be set (see hicolor.hpp)
    uint16_t window_segment = 0xA000;
    int16_t bank_granularity_kb = 64;
    BankSelectFn bank_select = no_set_bank;
    // Registers saved by the chipsets' extension routines.
    uint8_t trident_gr06 = 0;
    uint16_t ati_port = 0;
    uint8_t video7_sr06 = 0, video7_srf6 = 0, video7_srf9 = 0, video7_misc = 0;
    uint8_t paradise_gr0f = 0;
    // Facts about the adapter learnt once per run (hardware does not change while it runs).
    SvgaInfo svga{};                 // what detection found (svga_info)
    uint8_t svga_known = 0;          // detection has run
    uint8_t hicolor_on = 0;          // the mode on the screen is a HiColor mode set by the driver
    uint8_t hicolor_tried[6] = {};   // 1 when the kind's HiColor mode was tried
    uint8_t hicolor_works[6] = {};   // 1 when the BIOS set it
    uint8_t bios_refused[256] = {};  // 1 for a BIOS mode the BIOS would not set
};
extern DisplayState display_state;

// Back to the start: the state above, and detection to run again on the next mode set.
void display_reset();

// The kind size of a kind (kinds outside 0..5: 640 x 480).
void display_kind_size(int16_t kind, int16_t* width, int16_t* height);
