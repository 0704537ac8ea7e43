// What the boards tell whatever shows their screens. The devices know no screen: the screen
// installs these hooks when it starts (the way the machine's presenter is set), and until
// then a board's news goes nowhere.
#pragma once

struct ScreenHooks {
    // Something on a screen may have changed (a bank switch, a touch of a window, a mode set).
    void (*activity)() = nullptr;
    // The adapter is about to set a mode, which wipes what it shows.
    void (*before_wipe)() = nullptr;
};

void emu_set_screen_hooks(const ScreenHooks& hooks);
// Called by the boards: each passes the news to its hook, if one is installed.
void screen_hook_activity();
void screen_hook_before_wipe();
