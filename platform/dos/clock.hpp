// The run time's millisecond clock: milliseconds since the program started, 32 bits.
// Real by default; with ZOLT_EMU_CLOCK=virtual every reading advances the clock by one
// millisecond, so timed waits end at once and the same way every run.
#pragma once
#include <cstdint>

uint32_t clock_ms();
// Called by polling loops between polls: a short sleep on the real clock, nothing on the
// virtual one.
void emu_idle();
// Tests: re-read the setting and start the clock again at 0.
void clock_reset();
bool clock_is_virtual();
