/*
 * Tests the EMS and XMS buffer libraries against emulated drivers that are set up through
 * ZOLT_EMU_ settings. Each case builds a fresh machine with its settings and checks three things:
 * the library's return codes, the driver-side counters in ems_driver_faults and xms_driver_faults,
 * and the memory itself read back a second way. Looped cases rebuild the machine each time, so
 * every case starts from its own settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "buffer_support.hpp"
#include "lib/buffer/ems.hpp"
#include "lib/buffer/xms.hpp"
#include "platform/bios/ems_driver.hpp"
#include "platform/bios/xms_driver.hpp"
#include "platform/bus/bus.hpp"
#include "platform/config.hpp"
#include "platform/machine.hpp"
#include "support/machine_test.hpp"

using zt::fresh_machine;

TEST(Ems, CheckResultsByDriver) {
    struct Case {
        const char* ems;
        const char* version;
        int16_t want;
    } cases[] = {
        {"on", "40h", EMS_OK},
        {"on", "32h", EMS_OK},
        {"on", "30h", EMS_NO_DRIVER},
        {"off", "40h", EMS_NO_DRIVER},
        {"badsig", "40h", EMS_NO_DRIVER},
        {"broken", "40h", EMS_DRIVER_ERROR},
    };
    // ems_alloc is expected to return the same code as ems_check for every driver setup, "broken"
    // included.
    for (const auto& c : cases) {
        fresh_machine({{"EMS", c.ems}, {"EMS_VERSION", c.version}});
        EXPECT_EQ(ems_check(), c.want) << c.ems << " " << c.version;
        uint16_t h = 0;
        EXPECT_EQ(ems_alloc(&h, 1), c.want) << c.ems << " " << c.version;
    }
}

TEST(Ems, ConfirmedOnceForTheRunAFailedCheckIsRepeated) {
    fresh_machine({{"EMS", "off"}});
    EXPECT_EQ(ems_check(), EMS_NO_DRIVER);
    emu_setting_override("EMS", "on");
    emu_machine_reset();  // the driver appears; the library has not accepted one yet
    EXPECT_EQ(ems_check(), EMS_OK);
    emu_setting_override("EMS", "broken");
    emu_machine_reset();
    EXPECT_EQ(ems_check(), EMS_OK);  // accepted before: not asked again
}

TEST(Ems, FreeIsAskedUpTo255Times) {
    struct Case {
        int refusals;
        int16_t want;
        int64_t calls;
    } cases[] = {{0, EMS_OK, 1}, {254, EMS_OK, 255}, {255, EMS_DRIVER_ERROR, 255}};
    for (const auto& c : cases) {
        // As the cases expect, a setting of n refuses the first n frees, and ems_free asks again
        // at most 255 times. With 254 refusals the 255th call succeeds; with 255 refusals every
        // call is used up and the result is EMS_DRIVER_ERROR.
        fresh_machine({{"EMS_FAIL_FREE", std::to_string(c.refusals)}});
        uint16_t h = 0;
        ASSERT_EQ(ems_alloc(&h, 2), EMS_OK);
        EXPECT_EQ(ems_free(h), c.want) << c.refusals;
        EXPECT_EQ(ems_driver_faults().frees, c.calls) << c.refusals;
    }
}

// Reads the handle's memory page by page through the frame, as a second opinion.
static std::vector<uint8_t> ems_contents(uint16_t h, uint16_t pages) {
    // Maps each logical page in turn into the frame's first physical page and copies EMS_PAGE_SIZE
    // bytes, so the handle's memory is read without ems_read.
    std::vector<uint8_t> all;
    uint16_t seg = 0;
    EXPECT_EQ(ems_frame(&seg), EMS_OK);
    for (uint16_t p = 0; p < pages; ++p) {
        EXPECT_EQ(ems_map(h, 0, p), EMS_OK);
        all.insert(all.end(), real_ptr(seg, 0), real_ptr(seg, 0) + EMS_PAGE_SIZE);
    }
    return all;
}

TEST(Ems, RowsCrossPagesWithOneMappingPerPage) {
    struct Case {
        const char* what;
        uint16_t row;
        uint32_t count, row_bytes;
        // maps counts one mapping per page that the range from row × row_bytes to that plus count
        // touches, with the page end at 16384 that the case names imply. For example, 16 × 1000
        // gives 16000 to 16999, which touches two pages, while 15 × 1024 gives 15360 to 16383,
        // which touches one.
        int64_t maps;
    } cases[] = {
        {"384 bytes before a page end", 16, 1000, 1000, 2},
        {"ends exactly at a page end", 15, 1024, 1024, 1},
        {"longer than a page", 1, 40000, 10000, 4},
        {"two page ends inside", 0, 32769, 32770, 3},
    };
    for (const auto& c : cases) {
        fresh_machine();
        uint16_t h = 0;
        ASSERT_EQ(ems_alloc(&h, 8), EMS_OK);
        std::vector<uint8_t> row = zt::pattern_row(c.row, c.count);
        int64_t before = ems_driver_faults().maps;
        ASSERT_EQ(ems_write(row.data(), h, 0, c.row, c.count, c.row_bytes), EMS_OK) << c.what;
        EXPECT_EQ(ems_driver_faults().maps - before, c.maps) << c.what;
        // The buffer holds one byte more than the row, preset to 0xEE, to show that ems_read
        // writes nothing past count.
        std::vector<uint8_t> back(c.count + 1, 0xEE);
        ASSERT_EQ(ems_read(back.data(), h, 0, c.row, c.count, c.row_bytes), EMS_OK) << c.what;
        EXPECT_TRUE(std::equal(row.begin(), row.end(), back.begin())) << c.what;
        EXPECT_EQ(back[c.count], 0xEE) << c.what;
        // Every other byte of the handle's memory is still zero.
        std::vector<uint8_t> all = ems_contents(h, 8);
        uint32_t start = uint32_t(c.row) * c.row_bytes;
        // Stops at the first wrong byte, so a shifted row gives one failure instead of thousands.
        for (uint32_t i = 0; i < all.size(); ++i) {
            uint8_t want = (i >= start && i < start + c.count) ? row[i - start] : 0;
            if (all[i] != want) {
                ADD_FAILURE() << c.what << ": byte " << i;
                break;
            }
        }
        EXPECT_EQ(ems_free(h), EMS_OK);
    }
}

using Xms = zt::MachineTest;

TEST_F(Xms, AbsentDriverGivesHandleZero) {
    fresh_machine({{"XMS", "off"}});
    // The handle is preset to 77 to show that a failed allocation overwrites it with 0.
    uint16_t h = 77;
    EXPECT_EQ(xms_alloc(&h, 4), 1);
    EXPECT_EQ(h, 0);
    // With XMS_KB at 4, a request of 5 fails and a request of 4 succeeds. Freeing the same handle
    // twice gives 0 and then -1.
    fresh_machine({{"XMS_KB", "4"}});
    EXPECT_EQ(xms_alloc(&h, 5), 1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(xms_alloc(&h, 4), 0);
    EXPECT_NE(h, 0);
    EXPECT_EQ(xms_free(h), 0);
    EXPECT_EQ(xms_free(h), -1);
}

TEST_F(Xms, OddCountsMoveWholeWordsButTouchOnlyCountBytes) {
    uint16_t h = 0;
    ASSERT_EQ(xms_alloc(&h, 1), 0);
    // The block holds a known byte after the row's seven.
    std::vector<uint8_t> init(16);
    for (int i = 0; i < 16; ++i) init[i] = uint8_t(0xA0 + i);
    ASSERT_EQ(xms_write(init.data(), h, 0, 1, 16, 16), 16);

    auto& f = xms_driver_faults();
    uint64_t moved = f.bytes_moved;
    std::vector<uint8_t> dst(8, 0xEE);
    // Reads 7 bytes of row 1 (block offsets 16 to 22). The driver moves an even 8, but only 7
    // reach the caller, so dst[6] is init[6] (0xA6).
    EXPECT_EQ(xms_read(dst.data(), h, 0, 1, 7, 16), 7);
    EXPECT_EQ(f.bytes_moved - moved, 8u);  // the driver moved 8 bytes, in even moves only
    EXPECT_FALSE(f.odd_move_seen);
    EXPECT_EQ(dst[6], 0xA6);
    EXPECT_EQ(dst[7], 0xEE);  // the caller's 8th byte is untouched

    // A write of 7 bytes from a buffer of exactly 7 keeps the block's 8th byte.
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(xms_write(src.data(), h, 0, 1, 7, 16), 7);
    std::vector<uint8_t> back(16);
    ASSERT_EQ(xms_read(back.data(), h, 0, 1, 16, 16), 16);
    std::vector<uint8_t> want = {1, 2, 3, 4, 5, 6, 7, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    EXPECT_EQ(back, want);
    // A one-byte write, the smallest odd count, still makes no odd move.
    std::vector<uint8_t> one = {9};
    EXPECT_EQ(xms_write(one.data(), h, 0, 0, 1, 16), 1);
    EXPECT_FALSE(f.odd_move_seen);
    EXPECT_EQ(xms_free(h), 0);
}

TEST_F(Xms, FailedMoveReportsZero) {
    uint16_t h = 0;
    ASSERT_EQ(xms_alloc(&h, 1), 0);
    // Aims the failure at the very next move only.
    xms_driver_faults().fail_move_at = xms_driver_faults().moves + 1;
    std::vector<uint8_t> b(8);
    EXPECT_EQ(xms_read(b.data(), h, 0, 0, 8, 8), 0);
    EXPECT_EQ(xms_read(b.data(), h, 0, 200, 8, 8), 0);  // beyond the block
    // This read succeeds, which shows that the injected failure was not lasting.
    EXPECT_EQ(xms_read(b.data(), h, 0, 0, 8, 8), 8);
}
