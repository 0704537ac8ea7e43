/*
 * Drives the emulated expanded-memory driver through interrupt 67h, the way a DOS program finds
 * and uses it. Each call goes through the ems helper, which loads AX, BX and DX and returns the
 * registers the driver left, so results are read from AH (status), AL, BX and DX. fresh_machine is
 * called with settings that turn the driver off, change its size, version or frame, or inject
 * failures, and the calls after it see that machine. Handles and page contents carry over between
 * calls within a test, so the order of allocate, map and free matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/bios/ems_driver.hpp"
#include "platform/bios/interrupt.hpp"
#include "platform/bus/bus.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

Regs ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    int86(0x67, r);
    return r;
}

std::string header_name() {
    Regs v;
    v.ax = 0x3567;
    int86(0x21, v);
    // DOS function 35h returns the interrupt 67h vector in ES:BX; the driver's name is read as 8
    // bytes at offset 10 of that segment.
    return std::string(reinterpret_cast<const char*>(real_ptr(v.es, 10)), 8);
}

}  // namespace

using EmsDriver = zt::MachineTest;

TEST_F(EmsDriver, FoundThroughTheVectorWithItsName) {
    EXPECT_EQ(header_name(), "EMMXXXX0");
    EXPECT_EQ(ems(0x4000).ah(), 0);
    Regs v = ems(0x4600);
    EXPECT_EQ(v.ah(), 0);
    EXPECT_EQ(v.al(), 0x40);
    Regs f = ems(0x4100);
    EXPECT_EQ(f.ah(), 0);
    EXPECT_EQ(f.bx, 0xE000);
    Regs c = ems(0x4200);
    EXPECT_EQ(c.dx, 2048);  // 32 MB by default
    EXPECT_EQ(c.bx, 2048);
}

TEST_F(EmsDriver, SettingsChangeWhatProgramsFind) {
    zt::fresh_machine({{"EMS", "off"}});
    EXPECT_NE(header_name(), "EMMXXXX0");
    Regs r = ems(0x4000);
    EXPECT_EQ(r.ah(), 0x40);  // nothing answered: the registers stay as they were
    zt::fresh_machine({{"EMS", "badsig"}});
    EXPECT_NE(header_name(), "EMMXXXX0");
    zt::fresh_machine({{"EMS", "broken"}});
    EXPECT_EQ(ems(0x4000).ah(), 0x80);
    zt::fresh_machine({{"EMS_VERSION", "30h"}, {"EMS_KB", "64"}, {"EMS_FRAME", "D000h"}});
    EXPECT_EQ(ems(0x4600).al(), 0x30);
    EXPECT_EQ(ems(0x4100).bx, 0xD000);
    EXPECT_EQ(ems(0x4200).dx, 4);
}

TEST_F(EmsDriver, AllocateMapAndFreeKeepRealStatuses) {
    zt::fresh_machine({{"EMS_KB", "128"}});  // 8 pages
    struct Case {
        uint16_t pages;
        uint8_t status;
    } cases[] = {{0, 0x89}, {9, 0x87}, {8, 0x00}, {1, 0x88}};
    uint16_t handle = 0;
    // With 8 pages: 0 pages is refused with 89h, 9 exceeds the total (87h), 8 takes every page,
    // and then 1 finds none free (88h).
    for (const auto& c : cases) {
        Regs r = ems(0x4300, c.pages);
        EXPECT_EQ(r.ah(), c.status) << c.pages;
        // Only the successful case leaves a handle in DX.
        if (r.ah() == 0) handle = r.dx;
    }
    EXPECT_NE(handle, 0);                              // handle 0 is the system's
    EXPECT_EQ(ems(0x4400, 8, handle).ah(), 0x8A);      // logical page out of range
    EXPECT_EQ(ems(0x4404, 0, handle).ah(), 0x8B);      // physical page out of range
    EXPECT_EQ(ems(0x4400, 0, handle + 1).ah(), 0x83);  // unknown handle
    EXPECT_EQ(ems(0x4500, 0, handle + 1).ah(), 0x83);
    EXPECT_EQ(ems(0x7700).ah(), 0x84);  // unknown function
    EXPECT_EQ(ems(0x4500, 0, handle).ah(), 0);
    EXPECT_EQ(ems_driver_free_pages(), 8u);
}

TEST_F(EmsDriver, MappingSwapsPagesThroughTheFrame) {
    uint16_t a = ems(0x4300, 2).dx, b = ems(0x4300, 1).dx;
    uint8_t* frame = real_ptr(0xE000, 0);
    ASSERT_EQ(ems(0x4400, 0, a).ah(), 0);  // physical 0 <- a, logical 0
    EXPECT_EQ(frame[5], 0);                // pages come zero-filled
    frame[5] = 11;
    ASSERT_EQ(ems(0x4400, 1, a).ah(), 0);  // physical 0 <- a, logical 1
    EXPECT_EQ(frame[5], 0);
    frame[5] = 22;
    ASSERT_EQ(ems(0x4400, 0, b).ah(), 0);
    EXPECT_EQ(frame[5], 0);
    frame[5] = 33;
    ASSERT_EQ(ems(0x4400, 0, a).ah(), 0);
    EXPECT_EQ(frame[5], 11);
    ASSERT_EQ(ems(0x4401, 1, a).ah(), 0);  // physical 1 <- a, logical 1
    // Physical page 1 starts 16384 bytes into the frame, so offset 5 there holds what was written
    // to a's logical page 1.
    EXPECT_EQ(frame[16384 + 5], 22);
    ASSERT_EQ(ems(0x4400, 0, b).ah(), 0);
    EXPECT_EQ(frame[5], 33);
    ems(0x4500, 0, a);
    ems(0x4500, 0, b);
    // A new allocation does not see what an earlier owner left.
    uint16_t c = ems(0x4300, 3).dx;
    ASSERT_EQ(ems(0x4400, 0, c).ah(), 0);
    EXPECT_EQ(frame[5], 0);
}

TEST_F(EmsDriver, InjectedFailures) {
    zt::fresh_machine({{"EMS_FAIL_ALLOC", "2"}, {"EMS_FAIL_MAP", "2"}, {"EMS_FAIL_FREE", "3"}});
    uint16_t h = ems(0x4300, 1).dx;
    EXPECT_EQ(ems(0x4300, 1).ah(), 0x88);
    EXPECT_EQ(ems(0x4400, 0, h).ah(), 0);
    EXPECT_EQ(ems(0x4400, 0, h).ah(), 0x80);
    EXPECT_EQ(ems(0x4400, 0, h).ah(), 0);
    // The first three frees fail with 80h and leave the handle allocated; the fourth releases it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ems(0x4500, 0, h).ah(), 0x80);
    EXPECT_EQ(ems(0x4500, 0, h).ah(), 0);
    EXPECT_EQ(ems_driver_handles_in_use(), 0);
}
