/*
 * Drives the board's registers through its I/O ports. Most registers are reached indirectly: the
 * index word from BOARD_REGISTERS, plus 4 per element, goes to base+4, and the value then moves
 * through base+6. The command, FIFO and pixel registers have ports of their own. Every port is
 * relative to jpeg_board.base, which board_probe sets to each candidate in turn, so the probe must
 * run before any other access. Values read are masked to the register's width from the table.
 */
#include "apps/pack/board_regs.hpp"

#include "platform/bus/bus.hpp"

// The single driver state that the register, setup and table code all read and change.
JpegBoard jpeg_board;
// Not const, so the limit can be changed before a wait runs.
uint32_t board_poll_limit = BOARD_POLL_LIMIT_DEFAULT;

// Index word, access code, width.
const BoardRegister BOARD_REGISTERS[BOARD_REGISTER_COUNT] = {
    {0x8000, 3, 14}, {0x8004, 3, 14}, {0x8008, 3, 14}, {0x800C, 3, 12},  // 0-3 slice geometry
    {0x8010, 3, 14}, {0x8014, 3, 11}, {0x8018, 3, 14}, {0x801C, 3, 11},  // 4-7
    {0x8800, 2, 16},                                                     // 8 DCT constants
    {0x9000, 3, 9},                                                      // 9 mode word
    {0x9004, 2, 1},  {0x9008, 2, 1},  {0x900C, 2, 1},  {0x9010, 2, 1},   // 10-13
    {0x9014, 7, 14},                                                     // 14 slice and FIFO status
    {0x9018, 2, 16}, {0x901C, 2, 16},                                    // 15, 16 slice control
    {0x9020, 2, 1},                                                      // 17 output start
    {0x9024, 1, 3},                                                      // 18 identification
    {0x9800, 2, 7},  {0x9804, 2, 7},                                     // 19, 20
    {0xA000, 2, 10}, {0xA004, 2, 10}, {0xA008, 2, 10},                   // 21-23 Huffman choice
    {0xA00C, 2, 7},                                                      // 24 restart on
    {0xA010, 2, 8},  {0xA014, 2, 8},                                     // 25, 26 restart interval
    {0xA80C, 3, 4},                                                      // 27
    {0xA810, 1, 8},                                                      // 28
    {0xA814, 2, 1},  {0xA818, 2, 1},                                     // 29, 30
    {0xA81C, 3, 1},                                                      // 31
    {0xB600, 2, 11},                                                     // 32
    {0xB800, 3, 16},                                                     // 33 quantisation forms
    {0xBC00, 2, 1},                                                      // 34 their bank
    {0xBE00, 2, 14}, {0xBE08, 2, 14},                                    // 35, 36
    {0xBE0C, 2, 10},                                                     // 37
    {0xC000, 2, 12}, {0xC004, 2, 12}, {0xC008, 2, 12},                   // 38-46 colour matrix
    {0xC00C, 2, 12}, {0xC010, 2, 12}, {0xC014, 2, 12}, {0xC018, 2, 12},
    {0xC01C, 2, 12}, {0xC020, 2, 12}, {0xC030, 3, 11},                  // 47
    {0xC034, 3, 14},                                                    // 48
    {0xC038, 3, 13},                                                    // 49
    {0xC03C, 1, 13},                                                    // 50
    {0xCF00, 2, 10},                                                    // 51
    {0xD400, 2, 16},                                                    // 52
    {0xD800, 3, 13},                                                    // 53
    {0xE000, 3, 9},  {0xEC00, 3, 9},  {0xF000, 3, 9},  {0xFC00, 3, 9},  // 54-57 code lists
    {0x0000, 7, 32},                                                    // 58 FIFO (own port)
    {0xC800, 1, 16},                                                    // 59
    {0xCE00, 1, 8},                                                     // 60
    {0x8820, 3, 16}, {0x8824, 3, 16},                                   // 61, 62
    {0xB400, 2, 5},                                                     // 63
    {0x0000, 7, 32},                                                    // 64 pixels (own port)
    {0x0000, 1, 32},                                                    // 65 command and status (own port)
};

namespace {

// Every port follows the base currently held, including each base that a probe is still testing.
uint16_t port(uint16_t offset) { return static_cast<uint16_t>(jpeg_board.base + offset); }

// Consecutive elements sit 4 apart: register 8, element 3, is selected by 8800h + 12 = 880Ch.
uint16_t select_index(uint16_t reg, uint16_t element) {
    return static_cast<uint16_t>(BOARD_REGISTERS[reg].index + 4u * element);
}

}  // namespace

void board_write_reg(uint16_t reg, uint16_t low, uint16_t high, uint16_t element) {
    // Register numbers outside the table are ignored rather than indexing past it.
    if (reg >= BOARD_REGISTER_COUNT) return;
    switch (reg) {
        case BREG_COMMAND: outpw(port(0), low); break;
        case BREG_FIFO:
            // The 32-bit FIFO value takes two writes to the same port, low half first.
            outpw(port(0x406), low);
            outpw(port(0x406), high);
            break;
        case BREG_PIXELS:
            outpw(port(2), low);
            if (jpeg_board.one_word_pixels != 1) outpw(port(2), high);
            break;
        default:
            // The select must come before the data write, since port 6 reaches whichever register
            // was selected last.
            outpw(port(4), select_index(reg, element));
            outpw(port(6), low);  // registers are 16 bits wide at most: the high half is not sent
            break;
    }
}

void board_read_reg(uint16_t reg, uint32_t* out, uint16_t element) {
    // Out-of-range registers read as 0.
    if (reg >= BOARD_REGISTER_COUNT) {
        *out = 0;
        return;
    }
    uint32_t v;
    switch (reg) {
        case BREG_COMMAND: v = inpw(port(0)); break;
        case BREG_FIFO: {
            // The halves are read in separate statements so the low half is read first; inside one
            // expression the order of the two calls would be unspecified.
            uint32_t lo = inpw(port(0x406));
            v = lo | (uint32_t(inpw(port(0x406))) << 16);
            break;
        }
        case BREG_PIXELS: {
            uint32_t lo = inpw(port(2));
            // With one-word pixels a single read is the whole value; otherwise a second read from
            // the same port supplies the high half.
            v = jpeg_board.one_word_pixels ? lo : lo | (uint32_t(inpw(port(2))) << 16);
            break;
        }
        default:
            outpw(port(4), select_index(reg, element));
            v = inpw(port(6));
            break;
    }
    // For width 14 the mask is 3FFFh; register 18, of width 3, keeps only its low three bits.
    uint16_t width = BOARD_REGISTERS[reg].width;
    // A width of 32 keeps the whole value (a 32-bit shift by 32 would be undefined).
    *out = width >= 32 ? v : v & ((uint32_t(1) << width) - 1);
}

uint16_t board_probe() {
    jpeg_board.present = 1;
    // Each candidate becomes jpeg_board.base before its test, so the reads and writes below reach
    // that base.
    for (uint16_t base : BOARD_BASES) {
        jpeg_board.base = base;
        uint32_t v;
        // The command port must echo both written values in its low byte, and register 18 must
        // read 3 after the 8080h write; any mismatch moves on to the next base.
        board_write_reg(BREG_COMMAND, 0x7F, 0, 0);
        board_read_reg(BREG_COMMAND, &v, 0);
        if ((v & 0xFF) != 0x7F) continue;
        board_write_reg(BREG_COMMAND, 0, 0, 0);
        board_read_reg(BREG_COMMAND, &v, 0);
        if ((v & 0xFF) != 0) continue;
        board_write_reg(BREG_COMMAND, 0, 0, 0);
        board_write_reg(BREG_COMMAND, 0x8080, 0, 0);
        board_read_reg(18, &v, 0);
        if ((v & 7) != 3) continue;
        // The found base is left after the same command sequence as in its test.
        board_write_reg(BREG_COMMAND, 0, 0, 0);
        board_write_reg(BREG_COMMAND, 0x8080, 0, 0);
        return base;
    }
    // When every base fails, jpeg_board.base keeps the last one tried, 390h, and present falls
    // back to 0.
    jpeg_board.present = 0;
    return 0;
}
