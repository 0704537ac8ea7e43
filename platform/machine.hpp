// The emulated PC as a whole: at first use every device and driver that the settings name is
// built and installed on its vectors, ports and memory windows.
#pragma once

// Idempotent; every service calls it before it is used.
void emu_machine_init();
// Tests: take the machine down and build it again from the current settings (overrides
// included; emu_config_reset drops them) (keyboard, clock,
// memory pool, file faults, drivers and devices).
void emu_machine_reset();

// Whatever shows the emulated screen to a person (a window, PNG files) gets a chance to show
// the current picture: called at the start of every timed wait and at exit.
void emu_present();
void emu_set_presenter(void (*presenter)());
