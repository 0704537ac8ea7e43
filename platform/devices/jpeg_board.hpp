// The JPEG compression coprocessor board: an ISA card that takes RGB pixel slices through an
// I/O port, converts them to Y, Cb, Cr with horizontal 2:1 chroma sampling, transforms,
// quantises and Huffman-codes them with the tables loaded into its register memory, and hands
// the baseline entropy-coded scan back through a FIFO of 32-bit words ended by FFFF FFFFh.
//
// Ports at base B (310h, 340h, 348h or 390h):
//   B+0     command (write: the low byte is latched) and status (read: that byte, plus 200h
//           while the board takes pixels)
//   B+2     pixels (mode 90h: two writes per pixel, B|G<<8 then R; mode C0h: one 5-5-5 word)
//   B+4     index into the register memory (a register's index word + 4 x element)
//   B+6     data of the selected register
//   B+406h  FIFO: each 32-bit word as two 16-bit reads, low half first
//
// The board is present at 390h unless the machine's settings say otherwise:
//   ZOLT_EMU_JPEG          none (or absent) | 310 | 340 | 348 | 390
//   ZOLT_EMU_JPEG_ID       what the identification register reads (3)
//   ZOLT_EMU_JPEG_LATENCY  status reads of register 14 after a slice before it reports done (1)
//   ZOLT_EMU_JPEG_TRICKLE  words made visible per status read (0: all at once)
//   ZOLT_EMU_JPEG_STUCK    ready | done | half: that status bit never comes (tests of timeouts)
//   ZOLT_EMU_JPEG_STRICT   1: every protocol violation is also written to standard error
// The coding is plain double arithmetic with fixed tables and no contraction, so the scan bytes
// are the same on every host.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct JpegBoardKnobs {
    uint16_t base = 0x390;     // 0: no board
    uint16_t id = 3;           // identification register value
    bool echo = true;          // the command port reads back its low byte
    uint32_t latency = 1;      // register-14 reads after a slice before "done"
    uint32_t trickle = 0;      // words released per register-14 read; 0 = all
    bool stuck_ready = false;  // B+0 bit 9 never set
    bool stuck_done = false;   // register 14 bit 9 never set
    bool stuck_half = false;   // register 14 bit 13 never set
    bool strict = false;       // report violations on standard error
    uint16_t coder = 0;        // JB_CODER_*: which loops code the blocks (all give the same bytes)
};

// The forms of the board's block coder. The fast form is the vector one the processor runs
// best (AVX-512 where it reports it, else AVX2, SSE2 on any other x86-64); the AVX2 form stops
// short of AVX-512; the plain form is the textbook loops. Tests choose each to show that they
// agree byte for byte.
enum : uint16_t { JB_CODER_FAST = 0, JB_CODER_PLAIN = 1, JB_CODER_SSE2 = 2, JB_CODER_AVX2 = 3 };

struct JpegBoardStats {
    uint64_t slices = 0;                  // slices coded
    uint64_t mcus = 0;                    // MCUs coded
    uint64_t words = 0;                   // words pushed into the FIFO, end marks included
    uint64_t end_marks = 0;               // scans closed with FFFF FFFFh
    uint64_t resets = 0;                  // 80h commands
    std::vector<std::string> violations;  // protocol violations, in order (the first 100)
    uint64_t violation_count = 0;
};

// Reads the settings and attaches the board (called by the machine's start).
void jpeg_board_install();
// Tests: attach a board with these knobs instead (detaching any board first).
void jpeg_board_attach(const JpegBoardKnobs& knobs);
bool jpeg_board_present();
const JpegBoardKnobs& jpeg_board_knobs();
const JpegBoardStats& jpeg_board_stats();

// Tests: the tables as the board reads them. The forms and lists are parsed from the register
// memory now. Effective quantiser of entry e (0..3) at natural position n = 8 x row + column;
// code and length of a symbol of a list (pair 0 or 1, dc true for the DC list); length 0 when
// the symbol is absent. The function returns false when a list is not a valid prefix code.
bool jpeg_board_parse_tables();
double jpeg_board_qeff(int entry, int n);
void jpeg_board_code(int pair, bool dc, int symbol, uint16_t* code, uint8_t* length);
