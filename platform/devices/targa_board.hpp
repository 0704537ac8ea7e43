// The emulated TARGA frame-grabber board: 512 lines of 512 pixels at 8, 16, 24 or 32 bits
// (1, 2, 4 and 4 bytes a pixel in memory), seen through a 32 KB window, and its ports.
//
// Settings: ZOLT_EMU_TARGA = none (the default) | on | 8 | 16 | 24 | 32, then options
//   base=NNN   I/O base (hexadecimal, 200h..2F0h)
//   seg=NNNN   window segment (hexadecimal, 8000h..F000h)
//   step=N     status counter: reads per count (default 4)
//   wrap=N     status counter: the highest count before it returns to 0 (default 243)
//   stuck=N    status counter stuck at N (a board that never completes a cycle)
//   lines=N    lines a captured frame shows, 480 (default) or 512
// Without base and seg the board sits where the TARGA variable's switch digits put it (as
// the driver reads them), else at 220h and A000h; "on" takes the depth from the TARGASET
// variable's T setting, else 16.
//
// Memory: line L, pixel x lies at byte (L x 512 + x) x bytes per pixel; bank b (port +802h)
// shows bytes b x 32 KB onwards in the window. Lines count upwards: line 0 is the bottom of
// the picture. A bank beyond the memory (FFh included) reads FFh and drops what is stored.
//
// Ports (relative to the base):
//   +0 byte      mode-control byte (also half of a word written at +0 with +2)
//   +2 word      stored
//   +400h        ignored
//   +401h        register port: with control bit 6 clear the byte is a register number; with
//                it set the byte is the value's low 8 bits and control bit 7 its bit 8
//   +402h, +403h stored
//   +800h word   stored; while it holds FFFFh the window reads FFFFh throughout. A byte read
//                gives its low byte.
//   +802h byte   bank select; a byte read gives the bank
//   +C00h        a byte or word write sets the control word; a byte read is the status
//                counter, counting 0, 1, .. wrap, 0, .. one step every `step` reads
// An absent board decodes nothing: its ports read FFh.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TargaBoardConfig {
    bool present = false;
    int depth = 16;
    uint16_t base = 0x220;
    uint16_t segment = 0xA000;
    uint32_t step = 4;
    uint8_t wrap = 243;
    int stuck = -1;
    int lines = 480;
};

struct TargaBoardState {
    TargaBoardConfig cfg;
    std::vector<uint8_t> mem;
    uint32_t bytes_per_pixel = 2;
    // Ports.
    uint8_t mode_control = 0;
    uint16_t word0 = 0, word2 = 0;
    uint8_t port402 = 0, port403 = 0;
    uint16_t word800 = 0;
    uint8_t bank = 0;
    uint16_t control = 0;
    uint8_t reg_select = 0;
    std::array<uint16_t, 256> regs{};
    uint64_t reg_writes = 0;
    // Status counter.
    uint8_t counter = 0;
    uint32_t reads_in_step = 0;
    // Window.
    uint32_t window_present = 0;
    uint64_t bank_writes = 0;
    bool touched = false;
    uint64_t last_touch = 0;
};

bool targa_board_parse(const std::string& text, TargaBoardConfig& out, std::string* why = nullptr);
// Built from the settings (emu_machine_init).
void targa_board_install();
// The board; null when absent.
TargaBoardState* targa_board_state();
// Writes the window back into the board's memory.
void targa_board_sync();
// The window's linear address.
uint32_t targa_board_window();
