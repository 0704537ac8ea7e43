/*
 * Exercises the emulated XMS driver the way a DOS program reaches it: entry_point asks the
 * multiplex interrupt 2Fh for the installation answer (AL 80h) and then for the far entry in
 * ES:BX, and call loads AX, DX and an XmsMove pointer and far-calls that entry. Each test first
 * builds a machine from fresh_machine's settings, then runs allocate (09h), move (0Bh) and free
 * (0Ah), reading success from AX and the error code from BL.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/bios/interrupt.hpp"
#include "platform/bios/xms_driver.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

// Returns 0 when the installation check does not answer 80h, so tests can compare the result
// against 0.
FarEntry entry_point() {
    Regs r;
    r.ax = 0x4300;
    int86(0x2F, r);
    if (r.al() != 0x80) return 0;
    Regs e;
    e.ax = 0x4310;
    int86(0x2F, e);
    // ES goes in the high 16 bits and BX in the low 16 bits.
    return (uint32_t(e.es) << 16) | e.bx;
}

Regs call(FarEntry e, uint16_t ax, uint16_t dx = 0, XmsMove* m = nullptr) {
    Regs r;
    r.ax = ax;
    r.dx = dx;
    r.ptr = m;
    far_call(e, r);
    return r;
}

}  // namespace

using XmsDriver = zt::MachineTest;

TEST_F(XmsDriver, FoundThroughTheMultiplexInterrupt) {
    FarEntry e = entry_point();
    ASSERT_NE(e, 0u);
    EXPECT_EQ(call(e, 0x0000).ax, 0x0300);
    Regs f = call(e, 0x0800);
    EXPECT_EQ(f.dx, 0xFFFF);  // more than 64 MB free: the 16-bit answer saturates
    zt::fresh_machine({{"XMS", "off"}});
    EXPECT_EQ(entry_point(), 0u);
}

TEST_F(XmsDriver, AllocateMoveFree) {
    // An 8 KB pool: the 4 KB block fits, but 5 KB more cannot, since only 4 KB remain, so the
    // second request fails with A0h.
    zt::fresh_machine({{"XMS_KB", "8"}});
    FarEntry e = entry_point();
    Regs a = call(e, 0x0900, 4);
    ASSERT_EQ(a.ax, 1);
    uint16_t h = a.dx;
    EXPECT_NE(h, 0);
    Regs big = call(e, 0x0900, 5);
    EXPECT_EQ(big.ax, 0);
    EXPECT_EQ(big.bl(), 0xA0);

    std::vector<uint8_t> src(10), dst(10, 0xEE);
    for (int i = 0; i < 10; ++i) src[i] = uint8_t(i + 1);
    XmsMove in;
    in.length = 10;
    in.source_address = src.data();
    in.dest_handle = h;
    // 4086 + 10 = 4096, so the copy ends on the block's last byte.
    in.dest_offset = 4086;
    EXPECT_EQ(call(e, 0x0B00, 0, &in).ax, 1);
    XmsMove out;
    out.length = 10;
    out.source_handle = h;
    out.source_offset = 4086;
    out.dest_address = dst.data();
    EXPECT_EQ(call(e, 0x0B00, 0, &out).ax, 1);
    EXPECT_EQ(dst, src);

    // Each case reads from a handle: 7 is odd, 4092 + 8 = 4100 runs past the 4096-byte block, and
    // h+1 was never handed out.
    struct Case {
        const char* what;
        uint32_t length, offset;
        uint16_t handle;
        uint8_t error;
    } cases[] = {
        {"odd length", 7, 0, h, 0xA7},
        {"past the block", 8, 4092, h, 0xA4},
        {"unknown handle", 2, 0, uint16_t(h + 1), 0xA3},
    };
    for (const auto& c : cases) {
        XmsMove m;
        m.length = c.length;
        m.source_handle = c.handle;
        m.source_offset = c.offset;
        m.dest_address = dst.data();
        Regs r = call(e, 0x0B00, 0, &m);
        EXPECT_EQ(r.ax, 0) << c.what;
        EXPECT_EQ(r.bl(), c.error) << c.what;
    }
    EXPECT_EQ(call(e, 0x0A00, h).ax, 1);
    // Freeing a handle a second time fails with A2h; the full 8 KB is free again afterwards.
    Regs again = call(e, 0x0A00, h);
    EXPECT_EQ(again.ax, 0);
    EXPECT_EQ(again.bl(), 0xA2);
    EXPECT_EQ(xms_driver_free_kb(), 8u);
}

TEST_F(XmsDriver, BlocksComeZeroFilledAndFaultsHit) {
    // Each count picks which call of that kind fails: the second allocate, the second move and the
    // first free.
    zt::fresh_machine({{"XMS_FAIL_ALLOC", "2"}, {"XMS_FAIL_MOVE", "2"}, {"XMS_FAIL_FREE", "1"}});
    FarEntry e = entry_point();
    uint16_t h = call(e, 0x0900, 1).dx;
    EXPECT_EQ(call(e, 0x0900, 1).ax, 0);
    std::vector<uint8_t> buf(1024, 0x55);
    XmsMove m;
    m.length = 1024;
    m.source_handle = h;
    m.dest_address = buf.data();
    // A fresh 1 KB block reads back all zeros over the 0x55 fill.
    EXPECT_EQ(call(e, 0x0B00, 0, &m).ax, 1);
    EXPECT_EQ(buf, std::vector<uint8_t>(1024, 0));
    EXPECT_EQ(call(e, 0x0B00, 0, &m).ax, 0);
    EXPECT_EQ(call(e, 0x0A00, h).ax, 0);
    EXPECT_EQ(call(e, 0x0A00, h).ax, 1);
    EXPECT_EQ(xms_driver_handles_in_use(), 0);
}
