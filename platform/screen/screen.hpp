// The screen a person sees, and the log of what was shown.
//
// Settings:
//   ZOLT_EMU_SCREEN = window | png:<dir> | none. Default: window when the programs were built
//       with SDL2 and a display is named (DISPLAY or WAYLAND_DISPLAY), else none.
//   ZOLT_EMU_FRAMES = <dir>: every logged frame is also written there as a PNG file,
//       frame-NNN-vga.png or frame-NNN-targa.png, NNN counting from 001 (the directory is
//       made when missing). png:<dir> is the same without a window.
//   ZOLT_EMU_SCREEN_FAIL_ALLOC = n: the n-th copy of a screen finds no host memory (tests).
//
// What is logged: the adapter's screen just before a mode set wipes it, when a graphics mode
// was drawn on since it was set (the program took pointers into the window, or switched
// banks) and the DAC was loaded or the mode is a HiColor one; the board's frame when it was
// drawn on; both at each timed wait (emu_present) and at exit. A screen logged at a wait is
// not logged again by the mode set that follows unless it was drawn on in between, so each
// shown picture is logged once. A frame whose copy the host has no memory for is skipped (its
// number is not used again) and a line on the error stream names the PNG file not written;
// the programs go on.
#pragma once
#include <string>
#include <vector>

#include "platform/screen/frame.hpp"

// Reads the settings and installs the boards' screen hooks (screen_activity and
// screen_before_wipe); the machine makes screen_present its presenter (emu_machine_init).
void screen_install();
// The presenter: logs what is shown and brings the window up to date.
void screen_present();
// The adapter is about to set a mode (which wipes the screen).
void screen_before_wipe();
// Something on a screen may have changed: the window is refreshed, at most about 30 times a
// second.
void screen_activity();

// The window's event pump, which the keyboard calls on every poll.
void screen_pump_events();

// Whether the pictures will be seen: shown in a window or written as PNG files, not shown
// because the settings say so (ZOLT_EMU_SCREEN=none), or not shown for want of a display.
enum class ScreenOutlook { Shown, NoneChosen, NoDisplay };
ScreenOutlook screen_outlook();
// A note for the person at the terminal about what the screen shows, on the error stream so
// that the program's own lines stay as they are.
void screen_note(const char* text);

// Tests: keep logged frames in memory (off by default; cleared by screen_install).
void screen_log_keep(bool on);
const std::vector<Frame>& screen_log();
void screen_log_clear();
// The number of frames logged since screen_install.
int screen_log_count();
