// The JPEG coprocessor driver's lowest layer: the driver's state record, the table of the
// board's 66 logical registers, the two register access operations and the probe that finds
// the board's I/O base.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// One logical register: index word (plus 4 x element selects it through port B+4), access code
// (kept for reference, never consulted), width in bits (values read are masked to it).
struct BoardRegister {
    uint16_t index;
    uint16_t access;
    uint16_t width;
};

constexpr int BOARD_REGISTER_COUNT = 66;
extern const BoardRegister BOARD_REGISTERS[BOARD_REGISTER_COUNT];

// Registers with ports of their own.
constexpr uint16_t BREG_FIFO = 58;     // B+406h
constexpr uint16_t BREG_PIXELS = 64;   // B+2
constexpr uint16_t BREG_COMMAND = 65;  // B+0

// Bases the board can be set to, in the order the probe tries them.
constexpr uint16_t BOARD_BASES[4] = {0x310, 0x340, 0x348, 0x390};

struct JpegBoard {
    uint16_t base = 0x390;          // I/O base; 390h until a probe succeeds
    uint16_t present = 0;           // 1 from the start of a probe until it fails
    uint16_t one_word_pixels = 0;   // 1 for 5-5-5 pixels: one 16-bit write per pixel
    uint16_t slice_width = 0;       // pixels per slice row: 16 x MCUs per slice
    uint16_t slice_height = 0;      // rows per slice: 8
    uint32_t slices_left = 0;       // slices still to be sent for the current tile
    uint16_t fifo_seen = 0;         // 1 once a slice's collect loop has run
    uint8_t* out_base = nullptr;    // the output buffer handed out by the writer
    uint8_t* out_cursor = nullptr;  // next free byte
    uint8_t* out_end = nullptr;     // end of the usable space
    CodecSetup setup{};             // copy of the encoder's setup for the current image
    // The compress job's source kind (-5 and below: a TGA file streamed to the board, which
    // gets a short pause after each slice); set by the compress driver.
    int16_t source_kind = 0;
};

// The driver's one instance.
extern JpegBoard jpeg_board;

// Polls of the board before a wait gives up with ERR_MODE (the board stopped answering).
// Counted, never timed, so the outcome is the same on every host.
extern uint32_t board_poll_limit;
constexpr uint32_t BOARD_POLL_LIMIT_DEFAULT = 1000000;

void board_write_reg(uint16_t reg, uint16_t low, uint16_t high, uint16_t element);
void board_read_reg(uint16_t reg, uint32_t* out, uint16_t element);
// The base found, or 0.
uint16_t board_probe();
