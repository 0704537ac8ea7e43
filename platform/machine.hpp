// The emulated PC as a whole: every device and driver that the settings name is built and
// installed on its vectors, ports and memory windows when the machine's owner starts it: each
// program's main and each test fixture. Nothing below starts it on first use: a bus, a vector
// or a screen touched before the machine starts is an empty one.
#pragma once

// Idempotent.
void emu_machine_init();
// Tests: take the machine down and build it again from the current settings (overrides
// included; emu_config_reset drops them) (keyboard, clock,
// memory pool, file faults, drivers and devices).
void emu_machine_reset();

// A program's own default adapter (for example "none" in programs that never show a picture),
// which ZOLT_EMU_ADAPTER still overrides; takes effect at once, also when the machine is
// already running (the adapter and the video BIOS are built again).
void emu_video_default(const char* adapter);

// Whatever shows the emulated screen to a person (a window, PNG files) gets a chance to show
// the current picture: called at the start of every timed wait and at exit.
void emu_present();
void emu_set_presenter(void (*presenter)());
