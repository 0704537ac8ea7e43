// File transfers in DOS-sized pieces, far memory helpers, path names and the ESC poll.
#include <gtest/gtest.h>

#include <vector>

#include "lib/buffer/util.hpp"
#include "platform/bios/keyboard.hpp"
#include "platform/dos/files.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

using FileUtil = zt::MachineTest;

TEST_F(FileUtil, TransfersGoInPiecesOfAtMost32K) {
    zt::TempDir d;
    std::vector<uint8_t> data(40000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    int16_t h = file_open(d / "f", DOS_WRONLY | DOS_CREAT | DOS_TRUNC, DOS_S_IREAD | DOS_S_IWRITE);
    ASSERT_GE(h, 5);
    int64_t w0 = dos_file_faults().writes;
    EXPECT_EQ(file_write(h, data.data(), 40000), 40000);
    EXPECT_EQ(dos_file_faults().writes - w0, 2);
    (void)dos_close(h);  // done with the file: its close is not what is checked
    h = file_open(d / "f", DOS_RDONLY, 0);
    std::vector<uint8_t> back(40000);
    int64_t r0 = dos_file_faults().reads;
    EXPECT_EQ(file_read(h, back.data(), 40000), 40000);
    EXPECT_EQ(dos_file_faults().reads - r0, 2);  // 32768 + 7232
    EXPECT_EQ(back, data);
    dos_seek(h, 0, DOS_SEEK_SET);
    r0 = dos_file_faults().reads;
    EXPECT_EQ(file_read(h, back.data(), 32768), 32768);
    EXPECT_EQ(dos_file_faults().reads - r0, 1);
    (void)dos_close(h);  // done with the file: its close is not what is checked
}

TEST_F(FileUtil, AFailedPieceEndsTheTransfer) {
    zt::TempDir d;
    std::vector<uint8_t> data(40000, 1);
    zt::write_file(d / "f", data);
    zt::fresh_machine({{"FAIL_READ", "1"}});
    int16_t h = file_open(d / "f", DOS_RDONLY, 0);
    std::vector<uint8_t> back(40000, 9);
    EXPECT_EQ(file_read(h, back.data(), 40000), 0);  // the second piece is not read
    EXPECT_EQ(back[32768], 9);
    (void)dos_close(h);  // done with the file: its close is not what is checked
    zt::fresh_machine({{"DISK_FULL", "100"}});
    h = file_open(d / "g", DOS_WRONLY | DOS_CREAT | DOS_TRUNC, DOS_S_IREAD | DOS_S_IWRITE);
    EXPECT_EQ(file_write(h, data.data(), 40000), 100);
    (void)dos_close(h);  // done with the file: its close is not what is checked
}

TEST(FarMemory, CompareAndCopy) {
    uint8_t a[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, b[10];
    far_copy(b, a, 10);
    EXPECT_EQ(far_compare(a, b, 10), 0);
    b[9] = 0;
    EXPECT_EQ(far_compare(a, b, 10), ERR_MISMATCH);
    EXPECT_EQ(far_compare(a, b, 0), 0);
    uint8_t big[200];
    for (int i = 0; i < 200; ++i) big[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(huge_copy(big + 50, big, 100), big + 50);
    EXPECT_EQ(big[149], 99);
}

TEST(PathFileName, NamePartOfAPath) {
    struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\PICS\\CAT.TGA", "CAT.TGA"},
        {"A:CAT.TGA", "CAT.TGA"},
        {"CAT.TGA", "CAT.TGA"},
        {"/home/u/pics/cat.tga", "cat.tga"},
        {"my pics/the cat.tga", " cat.tga"},
        {"", ""},
        {"dir/", ""},
        {"\\X", "X"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    // No length limit: a long name comes back whole.
    std::string long_name(300, 'n');
    EXPECT_EQ(path_file_name("dir/" + long_name), long_name);
}

TEST(EscPoll, ConsumesKeysUpToEscAndLeavesTheRest) {
    zt::fresh_machine({{"KEYS", "A,B,ESC,C"}});
    esc_reset();
    EXPECT_EQ(esc_pressed(), 1);
    EXPECT_EQ(kbd_pending(), 1);  // C is still waiting
    EXPECT_EQ(esc_pressed(), 0);
    EXPECT_EQ(kbd_pending(), 0);  // ... and was consumed by the next poll
    zt::fresh_machine({{"KEYS", "A,B"}});
    EXPECT_EQ(esc_pressed(), 0);
    EXPECT_EQ(kbd_pending(), 0);
    zt::fresh_machine({{"KEYS", "ESC"}});
    esc_abort_enable(0);
    EXPECT_EQ(esc_pressed(), 0);
    EXPECT_EQ(kbd_pending(), 1);
    esc_reset();
}

}  // namespace
