// Work the emulated machine must do however the program ends: remove temporary files, give
// the terminal back its settings. Hooks run once, at normal exit or on SIGINT/SIGTERM/SIGHUP
// (after which the signal ends the process as it would have).
#pragma once

void emu_at_exit(void (*hook)());
// Runs the hooks now (tests; also called by the handlers).
void emu_run_exit_hooks();
