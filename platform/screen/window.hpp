// The emulated screen in a window on the person's display (SDL2). The window opens the first
// time there is a picture to show, shows the current frame scaled to fit (keeping its shape),
// and hands the keys pressed in it to the BIOS keyboard. Closing it means the person is done
// looking: from then on every keyboard poll finds ESC waiting, so a wait ends at once and the
// programs run out quickly.
//
// Built without SDL2 (or run without a display) there is no window and window_available()
// says so; window_reachable() also finds a named display that cannot be reached.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/screen/frame.hpp"

// Built with SDL2 at all; and built with it and a display is named (DISPLAY or WAYLAND_DISPLAY).
bool window_built();
bool window_available();
// A display is named and can be reached (this connects to it, once). False too after a window
// failed to open; nothing is printed either way.
bool window_reachable();
bool window_is_open();
// Shows a frame, opening the window first; false when no window can be had.
bool window_show(const Frame& f);
// Handles the window's events (keys, closing, repainting).
void window_pump();
bool window_was_closed();

// Tests: what the window shows now (R, G, B rows top-down), a key press by its SDL name
// ("A", "Escape", "Return") and the window's close button, delivered as the window system
// would.
bool window_read_pixels(std::vector<uint8_t>& rgb, int& w, int& h);
bool window_inject_key(const char* name);
bool window_inject_close();
