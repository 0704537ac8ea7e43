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
