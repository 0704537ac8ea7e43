// The BIOS keyboard (interrupt 16h): function 01h asks whether a key is waiting (ZF clear and
// AX = key when one is, ZF set when none), function 00h takes the key (AH scan code, AL
// character). Keys come from one of three back-ends, chosen at start:
//  - a scripted list, ZOLT_EMU_KEYS="A,B,ESC,C@5" (names ESC, ENTER, SPACE, TAB, a single
//    character, or 0xNNNN for a raw key word; "@n" makes a key arrive at the n-th poll);
//  - the terminal, when standard input is one (raw and non-blocking while keys are polled,
//    restored at exit; a lone ESC counts only after about 20 ms of quiet, so the ESC that
//    starts an arrow key's sequence does not abort a file);
//  - none (ZOLT_EMU_KEYBOARD=none, or standard input is not a terminal: it is never read).
#pragma once
#include <cstdint>
#include <string>

constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t KEY_ENTER = 0x1C0D;

void kbd_install();
// Tests: drop queued keys and choose the back-end again from the settings.
void kbd_reset();
// Another part of the machine (a window) delivers a key.
void kbd_push(uint16_t key);
// Replace the queue by a script in the ZOLT_EMU_KEYS form; returns false when it cannot be read.
bool kbd_script(const std::string& script);
// Whether a script in the ZOLT_EMU_KEYS form can be read (the settings check asks).
bool kbd_script_valid(const std::string& script);
// A function that the keyboard calls on every poll (a window's event pump).
void kbd_set_pump(void (*pump)());
// Number of keys still queued (scripted or pushed).
int kbd_pending();
