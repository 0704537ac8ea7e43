// Console output of the emulated PC: the programs' lines go to standard output. A single
// character (DOS direct console output, used for the bell) goes through the same stream so it
// keeps its place among the lines.
#pragma once

// Formatted output; returns the number of characters written.
int dos_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void dos_putch(char c);
void dos_flush();
