// The TARGA board's driver records (the board's and the variant's), its ports and control
// bits, and the registers every set-up loads. The register writers (targa_regs) and the set-up
// (targa_setup) both work on these records.
//
// The board (an outside ISA frame grabber) is reached only through its ports and a 32 KB
// memory window. Its memory is a stack of lines of 512 pixels, line 0 at the bottom; a bank
// select maps one 32 KB bank into the window: 64 lines a bank at 8 bits a pixel in memory, 32
// at 16, 16 at 32 (24-bit boards keep 4 bytes a pixel).
#pragma once
#include <cstdint>

// Ports, relative to the I/O base.
enum : uint16_t {
    TARGA_PORT_MODE = 0x000,     // byte: mode-control byte (the variant's control byte); word pair with +2
    TARGA_PORT_PAIR2 = 0x002,    // word: second half of the word pair
    TARGA_PORT_DETECT = 0x400,   // byte: used by the variant detection only
    TARGA_PORT_REG = 0x401,      // byte: indexed register number, then the value's low 8 bits
    TARGA_PORT_HS = 0x402,       // byte: H in bits 0-4, S in bits 5-7 (variant: register value)
    TARGA_PORT_LINES = 0x403,    // byte: 256 minus the picture lines P
    TARGA_PORT_WORD800 = 0x800,  // word: kept 0 (FFFFh blanks the window during the probe)
    TARGA_PORT_BANK = 0x802,     // byte: bank select
    TARGA_PORT_CONTROL = 0xC00,  // word write: control word; byte read: status counter
};

// Control-word bits.
enum : uint16_t {
    TARGA_CTL_ON = 0x0001,
    TARGA_CTL_INTERLACE = 0x0004,  // from the I setting
    TARGA_CTL_REG_VALUE = 0x0040,  // the register port takes the value, not the number
    TARGA_CTL_REG_BIT8 = 0x0080,   // bit 8 of the register value
    TARGA_CTL_G = 0x8000,
};

constexpr uint32_t TARGA_WINDOW_BYTES = 32768;
constexpr int16_t TARGA_LINE_PIXELS = 512;
constexpr int16_t TARGA_MEMORY_LINES = 512;
// The part of the board the viewer shows.
constexpr int16_t TARGA_SCREEN_WIDTH = 512;
constexpr int16_t TARGA_SCREEN_HEIGHT = 480;
// The status counter's highest value in the probe's reading.
constexpr uint8_t TARGA_COUNTER_TOP = 243;
// Polls of the status wait.
constexpr uint16_t TARGA_WAIT_POLLS = 20000;
// Shadowed indexed registers.
constexpr uint16_t TARGA_REG_COUNT = 32;

// The driver's record of the board (one instance, `targa_board`). Words unless stated.
struct TargaBoard {
    uint16_t window_segment = 0xA000;
    uint16_t io_base = 0x220;
    uint16_t bytes_per_pixel = 2;  // 1 (8 bits and the variant), 2, 3 (24 bits), 4
    uint16_t lines_per_bank = 32;  // 512 / bits in memory
    uint16_t memory_bits = 16;     // bits a pixel in memory: 8, 16, or 32 for 24 and 32
    uint16_t shift = 1;            // bits in memory / 16: 0, 1, 2
    uint16_t control = 0;          // shadow of the control word (+C00h)
    uint16_t word800 = 0;          // shadow of the word at +800h
    uint16_t addressing = 0;       // addressing type
    int16_t bank = -1;             // shadow of the bank select; -1 none written yet
    int16_t spare = -1;
    uint16_t mode_control = 0;  // shadow of the mode-control byte (+0)
    uint16_t port402 = 0;       // shadow of the byte at +402h
    uint16_t pair[2] = {0, 0};  // shadow of the word pair (+0, +2)
    uint16_t port403 = 0;       // shadow of the byte at +403h
    uint16_t zero[2] = {0, 0};
    int16_t depth = -1;                   // 8, 16, 24, 32, -8 for the variant board; -1 before set-up
    int16_t x_adjust = 0;                 // X, -10..10
    int16_t y_adjust = 0;                 // Y
    int16_t lines = 200;                  // P, picture lines
    uint16_t i = 0;                       // I (interlace), 0..3
    uint16_t g = 0;                       // G
    uint16_t c = 16;                      // C
    uint16_t h = 16;                      // H
    uint16_t s = 4;                       // S
    uint16_t r = 0;                       // R
    uint16_t v = 0;                       // V
    uint16_t e = 0;                       // E as TARGASET gives it
    uint16_t e_in_force = 0;              // E as programmed
    uint16_t regs[TARGA_REG_COUNT] = {};  // shadows of the indexed registers
    uint16_t unused[4] = {};
    uint16_t screen_width = 0;  // the screen the callers use (512 x 480 once opened)
    uint16_t screen_height = 0;
};

// The variant board's record (one instance, `targa_variant`).
struct TargaVariant {
    uint16_t is_variant = 0;  // the board's depth is -8
    uint16_t o_level = 50;    // O, 0..255
    uint16_t a_level = 50;    // A, 0..255
    uint16_t mode = 0;        // mode bits, 0..3
    uint16_t control = 2;     // shadow of the control byte (+0)
    uint16_t lo = 0;          // low field of register 6
    uint16_t hi = 0;          // high field of register 6
    uint16_t l_given = 0;     // TARGASET had L
    uint16_t select = 0;      // register-select nibble
    uint16_t l = 3;           // L, 0..3
};

extern TargaBoard targa_board;
extern TargaVariant targa_variant;

// The registers loaded at set-up, (register, value) in order.
struct TargaRegValue {
    uint16_t reg;
    uint16_t value;
};
extern const TargaRegValue TARGA_INIT_REGS[10];
