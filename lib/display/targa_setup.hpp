// The TARGA board's driver record and its set-up: where the board sits (the TARGA variable's
// switch digits, else a probe over the candidate ports and windows), the TARGASET settings,
// the programming order, the status-counter wait, and the address of a pixel in the board's
// memory window.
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

// Probe order of the I/O bases and the window segments.
extern const uint16_t TARGA_IO_BASES[16];
extern const uint16_t TARGA_WINDOW_SEGMENTS[8];
// The registers loaded at set-up, (register, value) in order.
struct TargaRegValue {
    uint16_t reg;
    uint16_t value;
};
extern const TargaRegValue TARGA_INIT_REGS[10];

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
// Waits for the status counter to leave 0 and come back to it: 0, or -1 when the polls run out.
[[nodiscard]] int16_t targa_wait_status();
// A byte read twice in a row with the same value, in both halves of the result (after 20
// reads without agreement, the last byte).
uint16_t port_read_stable(uint16_t port);

// The window offset and bank of pixel x of a line (addressing -1: the record's type).
void targa_pixel_address(uint16_t* offset, uint16_t* bank, int16_t x, int16_t line, int16_t addressing);
// The common formula of the board's addressing for lines 0..511 and x 0..511: offset
// ((line mod 128) x 512 + x) << shift kept to 15 bits, bank (line mod 512) >> (6 - shift).
inline void targa_line_address(uint16_t* offset, uint16_t* bank, uint16_t x, uint16_t line, uint16_t shift) {
    uint32_t index = uint32_t(line % 128) * 512 + (x % 512);
    *offset = static_cast<uint16_t>((index << shift) % 32768);
    *bank = static_cast<uint16_t>((line % 512) >> (6 - shift));
}
