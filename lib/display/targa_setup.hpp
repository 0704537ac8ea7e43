// The TARGA board's set-up: where the board sits (the TARGA variable's switch digits, else a
// probe over the candidate ports and windows), the TARGASET settings, the programming order,
// and the address of a pixel in the board's memory window. The board's record, ports and
// memory are described in targa_state.hpp; the register writers and the status wait are in
// targa_regs.hpp.
#pragma once
#include <cstdint>

#include "lib/display/targa_state.hpp"

// Probe order of the I/O bases and the window segments.
extern const uint16_t TARGA_IO_BASES[16];
extern const uint16_t TARGA_WINDOW_SEGMENTS[8];
// The viewer's start (/TA): targa_init(-1); 1, and the screen 512 x 480 in the record, or 0
// when the board does not answer.
[[nodiscard]] int16_t targa_open_screen();
// Leaves the board: targa_restore.
void targa_close_screen();
// Sets the board up: defaults, TARGASET, the place (TARGA, else the probe, else 220h/A000h),
// the depth (wanted: 8, 16, 24, 32, -8, or -1 for TARGASET's T, else 16), the registers in
// their order, then the status wait. 0, or -1 when the counter does not complete a cycle.
[[nodiscard]] int16_t targa_init(int16_t depth_wanted);
// The TARGA variable's switch digits: 1 with the base and segment when it is set, else 0.
[[nodiscard]] int16_t targa_env_switches(uint16_t* io_base, uint16_t* window_segment);
// A number after a TARGASET letter: blanks, tabs and minus signs before the digits are stepped
// over, a minus making it negative; digits accumulate unsigned, cut to 16 bits. *end is the
// character after the digits, or `text` itself when there are none.
[[nodiscard]] int16_t targaset_number(const char* text, const char** end);
// Applies a TARGASET value (null: nothing) to the settings of the two records.
void targaset_parse(const char* value, TargaBoard* board, TargaVariant* variant);
// Control-word bits 0-1 cleared; the variant board with L given is finished.
void targa_restore();

// 1 with the board's depth, base and segment when a candidate was accepted (depth in: the
// depth wanted).
[[nodiscard]] int16_t targa_probe(int16_t* depth, uint16_t* io_base, uint16_t* window_segment);
// 1 when the status counter at the base counts like the board's.
[[nodiscard]] int16_t targa_probe_counter(uint16_t io_base);
// 1 when the window at the segment belongs to the board at the base.
[[nodiscard]] int16_t targa_probe_window(uint16_t io_base, uint16_t window_segment);
// The board's depth by a pattern test: -1 (the read-back is not interpreted).
int16_t targa_probe_depth(uint16_t io_base, uint16_t window_segment);

// The window offset and bank of pixel x of a line (addressing -1: the record's type).
void targa_pixel_address(uint16_t* offset, uint16_t* bank, int16_t x, int16_t line, int16_t addressing);
// The common formula of the board's addressing for lines 0..511 and x 0..511: offset
// ((line mod 128) x 512 + x) << shift kept to 15 bits, bank (line mod 512) >> (6 - shift).
inline void targa_line_address(uint16_t* offset, uint16_t* bank, uint16_t x, uint16_t line, uint16_t shift) {
    uint32_t index = uint32_t(line % 128) * 512 + (x % 512);
    *offset = static_cast<uint16_t>((index << shift) % 32768);
    *bank = static_cast<uint16_t>((line % 512) >> (6 - shift));
}
