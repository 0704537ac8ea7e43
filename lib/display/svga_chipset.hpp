// The Super VGA chipsets' set-ups, extension (unlock) routines and bank routines.
//
// A set-up sets the window (A000h, 64 KB banks), runs its extension routine, installs its
// bank routine in display_state.bank_select and writes the mode's resolution into width and
// height. trident_setup and tseng_setup return -13 for a mode the chip cannot give (nothing
// is then installed or written); the others always give 1.
#pragma once
#include <cstdint>

[[nodiscard]] int16_t trident_setup(int16_t mode, int16_t* width, int16_t* height);
[[nodiscard]] int16_t ati_setup(int16_t mode, int16_t* width, int16_t* height);
[[nodiscard]] int16_t video7_setup(int16_t mode, int16_t* width, int16_t* height);
[[nodiscard]] int16_t paradise_setup(int16_t mode, int16_t* width, int16_t* height);
[[nodiscard]] int16_t tseng_setup(int16_t mode, int16_t* width, int16_t* height);

// Extension routines: on (1) unlocks and saves what it changes; off (0) restores it.
void trident_ext(int16_t on);
void ati_ext_port(int16_t on);
void video7_ext(int16_t on);
void paradise_ext(int16_t on);

// Bank routines: bank b for reading and writing.
void trident_set_bank(int16_t b);
void ati_set_bank(int16_t b);
void video7_set_bank(int16_t b);
void paradise_set_bank(int16_t b);
void et3000_set_bank(int16_t b);
void et4000_set_bank(int16_t b);
