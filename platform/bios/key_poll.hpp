// The programs' side of the BIOS keyboard: one poll as the DOS programs made it, interrupt 16h
// function 01h (is a key waiting?) and, when one is, function 00h to take it off the queue.
#pragma once
#include <cstdint>

// True when a key was waiting; it has been taken, and its word (AH scan code, AL character)
// is stored in *key when key is not null. False, and nothing taken, when none was waiting.
bool bios_key_poll(uint16_t* key = nullptr);
