/*
 * Holds the installed screen hooks and passes each board's notice to its hook, dropping it when
 * none is set.
 */
#include "platform/devices/screen_hooks.hpp"

namespace {
ScreenHooks g_hooks;
}  // namespace

void emu_set_screen_hooks(const ScreenHooks& hooks) { g_hooks = hooks; }

void screen_hook_activity() {
    if (g_hooks.activity) g_hooks.activity();
}

void screen_hook_before_wipe() {
    if (g_hooks.before_wipe) g_hooks.before_wipe();
}
