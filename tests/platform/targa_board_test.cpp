// The TARGA board as its driver and the decoder's direct output use it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/devices/targa_board.hpp"
#include "platform/screen/frame.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"
#include "video_util.hpp"

namespace {

// The sum is truncated to 16 bits.
uint16_t port(uint16_t base, uint16_t off) { return static_cast<uint16_t>(base + off); }

// The driver's probes and wait, read for read.
bool probe_counter(uint16_t base) {
    // The status port at base+C00h may only count upward to at most 243 and may fall only to 0;
    // any other drop, or any value above 243, fails the probe. Across 999 further reads it needs
    // more than 20 changes, so a counter that is stuck or steps too slowly is refused.
    int changes = 0;
    int prev = inp(port(base, 0xC00));
    for (int i = 1; i < 1000; ++i) {
        int v = inp(port(base, 0xC00));
        if (v == prev) continue;
        if (v > prev) {
            if (v > 243) return false;
            ++changes;
        } else {
            if (v != 0) return false;
            ++changes;
        }
        prev = v;
    }
    return changes > 20;
}

// The first word of the window, little-endian: byte 0 is the low half.
uint16_t window_word(uint16_t seg) { return static_cast<uint16_t>(real_ptr(seg, 0)[0] | (real_ptr(seg, 0)[1] << 8)); }
void put_window_word(uint16_t seg, uint16_t v) {
    real_ptr(seg, 0)[0] = static_cast<uint8_t>(v & 0xFF);
    real_ptr(seg, 0)[1] = static_cast<uint8_t>(v >> 8);
}

// Enables the board through bit 0 of the control port and writes 0 to the word port at base+800h.
// The window's first word must then stay the same over 20 reads. The probe writes FFFFh and looks
// for it in the window, and it returns control to 0 on both exits.
bool probe_window(uint16_t base, uint16_t seg) {
    outp(port(base, 0xC00), 1);
    outpw(port(base, 0x800), 0);
    uint16_t first = window_word(seg);
    for (int i = 0; i < 20; ++i)
        if (window_word(seg) != first) {
            outp(port(base, 0xC00), 0);
            return false;
        }
    if (first == 0xFFFF) {
        emu_cli();
        put_window_word(seg, 0);
        (void)window_word(seg);
    }
    outpw(port(base, 0x800), 0xFFFF);
    bool found = window_word(seg) == 0xFFFF;
    outpw(port(base, 0x800), 0);
    if (first == 0xFFFF) {
        put_window_word(seg, first);
        emu_sti();
    }
    outp(port(base, 0xC00), 0);
    return found;
}

// Reads the port twice and returns the pair once both reads agree, trying at most 20 times;
// failing that, the last read fills both bytes. A steady value v gives v | v << 8.
uint16_t port_read_stable(uint16_t p) {
    uint8_t last = 0;
    for (int i = 0; i < 20; ++i) {
        uint8_t a = inp(p), b = inp(p);
        if (a == b) return static_cast<uint16_t>(a | (b << 8));
        last = b;
    }
    return static_cast<uint16_t>(last | (last << 8));
}

// Waits for the counter's low byte to leave 0 and then to return to 0, with both loops sharing one
// budget of 20000 polls. A counter stuck at 0 exhausts the first loop, one stuck at 7 exhausts the
// second, and either case returns -1.
int wait_status(uint16_t base) {
    int polls = 20000;
    while (polls > 0 && (port_read_stable(port(base, 0xC00)) & 0xFF) == 0) --polls;
    while (polls > 0 && (port_read_stable(port(base, 0xC00)) & 0xFF) != 0) --polls;
    return polls > 0 ? 0 : -1;
}

// Addressing type 0: 128-line index, bank from the line.
void pixel_address(int x, int line, int shift, uint16_t& offset, uint16_t& bank) {
    uint32_t index = uint32_t(line % 128) * 512 + uint32_t(x % 512);
    uint32_t b = uint32_t(line % 512);
    offset = static_cast<uint16_t>((index << shift) % 32768);
    bank = static_cast<uint16_t>(b >> (6 - shift));
}

// The register index is written with control bit 6 clear. The value is then written with bit 6
// set, and bit 8 of the value travels in control bit 7 while the low byte goes to base+401h. For
// example, 511 goes as bit 7 set and FFh, and 256 goes as bit 7 set and 00h.
void write_reg(uint16_t base, uint16_t& control, int reg, int value) {
    control &= static_cast<uint16_t>(~0x40);
    outpw(port(base, 0xC00), control);
    outp(port(base, 0x401), static_cast<uint8_t>(reg));
    control = static_cast<uint16_t>((control & ~0x80) | ((value & 0x100) ? 0x80 : 0) | 0x40);
    outpw(port(base, 0xC00), control);
    outp(port(base, 0x401), static_cast<uint8_t>(value & 0xFF));
}

// shift feeds pixel_address; bytes is storage per pixel, which is 4 for both 24 and 32 bits.
struct DepthCase {
    int depth;
    int shift;
    int bytes;
    FrameKind kind;
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.depth << " bits"; }

class BoardDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BoardDepth, BankAndOffsetAddressingAndCapture) {
    const DepthCase& c = GetParam();
    zt::fresh_machine({{"TARGA", std::to_string(c.depth) + ",lines=512"}});
    TargaBoardState* b = targa_board_state();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->mem.size(), size_t(512) * 512 * c.bytes);
    struct P {
        int x, line;
    };
    const std::vector<P> points = {{0, 0}, {511, 0}, {3, 31}, {4, 32}, {100, 63}, {101, 64}, {7, 479}, {511, 511}};
    for (size_t i = 0; i < points.size(); ++i) {
        uint16_t off, bank;
        pixel_address(points[i].x, points[i].line, c.shift, off, bank);
        outp(0x220 + 0x802, static_cast<uint8_t>(bank));
        EXPECT_EQ(inp(0x220 + 0x802), bank);
        uint8_t* p = real_ptr(0xA000, off);
        for (int k = 0; k < c.bytes; ++k) p[k] = static_cast<uint8_t>(0x10 * (i + 1) + k);
    }
    outp(0x220 + 0x802, 0);
    Frame f = capture_targa();
    ASSERT_EQ(f.kind, c.kind);
    ASSERT_EQ(f.width, 512);
    ASSERT_EQ(f.height, 512);
    for (size_t i = 0; i < points.size(); ++i) {
        size_t at = size_t(511 - points[i].line) * 512 + points[i].x;  // line 0 is the bottom row
        uint8_t b0 = static_cast<uint8_t>(0x10 * (i + 1));
        // In memory at (line x 512 + x) x bytes per pixel.
        EXPECT_EQ(b->mem[(size_t(points[i].line) * 512 + points[i].x) * c.bytes], b0);
        if (c.bytes == 1) {
            EXPECT_EQ(f.index[at], b0);
            // An 8-bit pixel also appears as the green byte of rgb.
            EXPECT_EQ(f.rgb[at * 3 + 1], b0);
        } else if (c.bytes == 2) {
            // The two stored bytes form a little-endian word: for point 0, bytes 10h and 11h give
            // 1110h.
            EXPECT_EQ(f.words[at], b0 | ((b0 + 1) << 8));
        } else {
            // Stored bytes run blue, green, red, so rgb takes them in reverse order.
            EXPECT_EQ(f.rgb[at * 3], b0 + 2);  // red is the third byte
            EXPECT_EQ(f.rgb[at * 3 + 1], b0 + 1);
            EXPECT_EQ(f.rgb[at * 3 + 2], b0);
        }
    }
}

// The 24-bit case shares the 4-byte layout and frame kind of the 32-bit case.
INSTANTIATE_TEST_SUITE_P(
    Depths, BoardDepth,
    ::testing::Values(DepthCase{8, 0, 1, FrameKind::Board8}, DepthCase{16, 1, 2, FrameKind::Board16},
                      DepthCase{24, 2, 4, FrameKind::Board32}, DepthCase{32, 2, 4, FrameKind::Board32}),
    [](const ::testing::TestParamInfo<DepthCase>& i) { return "bits" + std::to_string(i.param.depth); });

struct TargaBoard : zt::MachineTest {
    TargaBoard() : MachineTest({{"TARGA", "16"}}) {}
};

TEST_F(TargaBoard, CapturesLines479DownToZero) {
    outp(0x220 + 0x802, 479 >> 5);
    uint16_t off, bank;
    pixel_address(0, 479, 1, off, bank);
    real_ptr(0xA000, off)[0] = 0x1F;  // blue
    Frame f = capture_targa();
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.words[0], 0x001F);
    EXPECT_EQ(f.rgb[2], 0xFF);
    EXPECT_EQ(f.rgb[0], 0x00);
}

// The highest value seen is 243, the top value probe_counter allows.
TEST_F(TargaBoard, StatusCounterPassesTheProbeAndTheWait) {
    int highest = 0;
    for (int i = 0; i < 3000; ++i) highest = std::max<int>(highest, inp(0x220 + 0xC00));
    EXPECT_EQ(highest, 243);
    EXPECT_TRUE(probe_counter(0x220));
    EXPECT_EQ(wait_status(0x220), 0);
    // A stuck counter fails both.
    zt::fresh_machine({{"TARGA", "16,stuck=0"}});
    EXPECT_FALSE(probe_counter(0x220));
    EXPECT_EQ(wait_status(0x220), -1);
    zt::fresh_machine({{"TARGA", "16,stuck=7"}});
    EXPECT_EQ(wait_status(0x220), -1);
    // A slow counter changes too seldom for the probe.
    zt::fresh_machine({{"TARGA", "16,step=60"}});
    EXPECT_FALSE(probe_counter(0x220));
}

// With no board every read is FFh, so the counter never changes and the probe fails. The wait also
// fails: its first loop exits at once, and the second loop never sees 0.
TEST_F(TargaBoard, AbsentBoardReadsAllOnes) {
    zt::fresh_machine();
    EXPECT_EQ(targa_board_state(), nullptr);
    for (uint16_t off : {0x000, 0x002, 0x400, 0x401, 0x800, 0x802, 0xC00})
        for (uint16_t base = 0x200; base <= 0x2F0; base = static_cast<uint16_t>(base + 0x10))
            ASSERT_EQ(inp(port(base, off)), 0xFF);
    EXPECT_FALSE(probe_counter(0x220));
    EXPECT_EQ(wait_status(0x220), -1);
    EXPECT_EQ(capture_targa().kind, FrameKind::None);
}

TEST_F(TargaBoard, WindowProbeFindsTheBoardOnlyWhereItIs) {
    zt::fresh_machine({{"TARGA", "16,base=2A0,seg=D000"}});
    EXPECT_TRUE(probe_counter(0x2A0));
    EXPECT_FALSE(probe_counter(0x220));
    EXPECT_TRUE(probe_window(0x2A0, 0xD000));
    for (uint16_t seg : {0xA000, 0x8000, 0x9000, 0xC000, 0xE000, 0xF000, 0xB000})
        EXPECT_FALSE(probe_window(0x2A0, seg)) << std::hex << seg;
    // What was in the window is still there after the probe.
    outp(0x2A0 + 0x802, 2);
    put_window_word(0xD000, 0x1234);
    // A word already in the window survives the probe's writes to the word port.
    EXPECT_TRUE(probe_window(0x2A0, 0xD000));
    EXPECT_EQ(window_word(0xD000), 0x1234);
    // Memory that happens to read FFFFh is written back as it was.
    zt::fresh_machine({{"TARGA", "16"}});
    // The word at 8000h reads FFFFh, so the probe takes its clear-and-restore path; it finds no
    // board there and puts FFFFh back.
    std::memset(real_ptr(0x8000, 0), 0xFF, 2);
    EXPECT_FALSE(probe_window(0x220, 0x8000));
    EXPECT_EQ(window_word(0x8000), 0xFFFF);
}

// An 8-bit board has 8 banks of 32 KB. Banks FFh and 8 lie beyond that: reads give FFh and writes
// are dropped. The final scan finds only the byte written in bank 7.
TEST_F(TargaBoard, BankBeyondTheMemoryReadsAllOnes) {
    zt::fresh_machine({{"TARGA", "8"}});
    outp(0x220 + 0x802, 0xFF);
    real_ptr(0xA000, 10)[0] = 0x42;
    EXPECT_EQ(real_ptr(0xA000, 10)[0], 0xFF);
    outp(0x220 + 0x802, 8);  // 8 banks of 32 KB at 8 bits
    EXPECT_EQ(real_ptr(0xA000, 10)[0], 0xFF);
    outp(0x220 + 0x802, 7);
    real_ptr(0xA000, 10)[0] = 0x42;
    outp(0x220 + 0x802, 0xFF);
    outp(0x220 + 0x802, 7);
    EXPECT_EQ(real_ptr(0xA000, 10)[0], 0x42);
    for (size_t i = 0; i < targa_board_state()->mem.size(); ++i)
        ASSERT_EQ(targa_board_state()->mem[i], i == 7 * 32768 + 10 ? 0x42 : 0) << i;
}

// Control bit 0 is set before the writes, as write_reg keeps the other control bits.
TEST_F(TargaBoard, RegistersTakeNineBitValues) {
    uint16_t control = 0x0001;
    outpw(0x220 + 0xC00, control);
    write_reg(0x220, control, 7, 511);
    write_reg(0x220, control, 12, 20);
    write_reg(0x220, control, 15, 256);
    TargaBoardState& b = *targa_board_state();
    EXPECT_EQ(b.regs[7], 511);
    EXPECT_EQ(b.regs[12], 20);
    EXPECT_EQ(b.regs[15], 256);
    EXPECT_EQ(b.reg_writes, 3u);
    // The mode byte, the pair of words and the other ports keep what was written.
    outp(0x220, 0x5E);
    EXPECT_EQ(b.mode_control, 0x5E);
    outpw(0x220, 0x0102);
    outpw(0x222, 0x0304);
    EXPECT_EQ(b.word0, 0x0102);
    EXPECT_EQ(b.word2, 0x0304);
    outp(0x220 + 0x402, 0x84);
    outp(0x220 + 0x403, 56);
    EXPECT_EQ(b.port402, 0x84);
    EXPECT_EQ(b.port403, 56);
    // A control word with bit 15 set is stored as written.
    outpw(0x220 + 0xC00, 0x8001);
    EXPECT_EQ(b.control, 0x8001);
}

// Text mode 03h leaves the count alone. Mode 13h maps the adapter's window over the board's
// default one and adds a conflict.
TEST_F(TargaBoard, WindowOverAGraphicsModeIsAConflict) {
    uint64_t before = bus_memory_conflicts();
    vt::bios(0x03);
    EXPECT_EQ(bus_memory_conflicts(), before);
    vt::bios(0x13);
    EXPECT_GT(bus_memory_conflicts(), before);
    // At D000h the two never meet.
    zt::fresh_machine({{"TARGA", "16,seg=D000"}});
    before = bus_memory_conflicts();
    vt::bios(0x13);
    EXPECT_EQ(bus_memory_conflicts(), before);
}

// With TARGA=26 and TARGASET set, "on" takes base 240h, segment C000h and depth 32. The settings
// are dropped before the depth check, so the result is already held in c. Explicit fields override
// all of this, and the refused forms include depth 12, bases 300h and 225h, and segment 7000h.
TEST_F(TargaBoard, JumpersFollowTheDriversVariables) {
    TargaBoardConfig c;
    ::setenv("TARGA", "26", 1);
    ::setenv("TARGASET", "x3 t32 p300", 1);
    ASSERT_TRUE(targa_board_parse("on", c));
    EXPECT_EQ(c.base, 0x240);
    EXPECT_EQ(c.segment, 0xC000);
    ::unsetenv("TARGA");
    ::unsetenv("TARGASET");
    EXPECT_EQ(c.depth, 32);
    ASSERT_TRUE(targa_board_parse("24,base=2F0,seg=E000,step=2,wrap=200,lines=512", c));
    EXPECT_EQ(c.depth, 24);
    EXPECT_EQ(c.base, 0x2F0);
    EXPECT_EQ(c.segment, 0xE000);
    EXPECT_EQ(c.step, 2u);
    EXPECT_EQ(c.wrap, 200);
    EXPECT_EQ(c.lines, 512);
    for (const char* bad :
         {"12", "16,base=300", "16,base=225", "16,seg=7000", "16,lines=400", "16,step=0", "none,base=220"})
        EXPECT_FALSE(targa_board_parse(bad, c)) << bad;
}

}  // namespace
