// The DOS file layer: handle numbers, DOS-style names, transfers and injected failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/config.hpp"
#include "platform/dos/files.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

using DosFiles = zt::MachineTest;

TEST_F(DosFiles, HandlesAreNeverBelowFiveEvenWithStdinClosed) {
    zt::TempDir d;
    zt::write_file(d / "a", std::string("x"));
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);  // the next host descriptor would be 0
    int16_t h = dos_open(d / "a", DOS_RDONLY);
    dup2(saved, 0);
    close(saved);
    EXPECT_GE(h, 5);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(dos_close(h), -1);  // a second close is refused
}

TEST_F(DosFiles, NamesResolveWithoutCaseAndWithEitherSeparator) {
    zt::TempDir d;
    mkdir((d / "Sub").c_str(), 0755);
    zt::write_file(d / "Sub/Pic.Cmp", std::string("inner"));
    // Both the directory and the name are found in another case, through a backslash too.
    for (const std::string& name : {d / "sub/PIC.CMP", d / "SUB\\pic.cmp", d / "Sub/Pic.Cmp"}) {
        int16_t h = dos_open(name, DOS_RDONLY);
        ASSERT_GE(h, 5) << name;
        char buf[8] = {};
        EXPECT_EQ(dos_read(h, buf, 8), 5);
        EXPECT_STREQ(buf, "inner");
        (void)dos_close(h);  // done with the file: its close is not what is checked
    }
}

TEST_F(DosFiles, AnExactMatchWinsOverOtherCases) {
    zt::TempDir d;
    zt::write_file(d / "a.txt", std::string("lower"));
    zt::write_file(d / "A.TXT", std::string("upper"));
    for (auto [name, want] : {std::pair{"a.txt", "lower"}, {"A.TXT", "upper"}}) {
        int16_t h = dos_open(d / name, DOS_RDONLY);
        char buf[8] = {};
        dos_read(h, buf, 8);
        EXPECT_STREQ(buf, want);
        (void)dos_close(h);  // done with the file: its close is not what is checked
    }
}

TEST_F(DosFiles, CreateTruncatesKeepsTheGivenNameAndRefusesWildcards) {
    zt::TempDir d;
    int16_t h = dos_open(d / "New.Tga", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "abcdef", 6), 6);
    (void)dos_close(h);  // done with the file: its close is not what is checked
    EXPECT_TRUE(zt::file_exists(d / "New.Tga"));
    // Creating it again in another case reaches the same file and truncates it.
    h = dos_open(d / "NEW.TGA", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    EXPECT_EQ(dos_write(h, "xy", 2), 2);
    (void)dos_close(h);  // done with the file: its close is not what is checked
    EXPECT_EQ(zt::read_file(d / "New.Tga").size(), 2u);
    EXPECT_FALSE(zt::file_exists(d / "NEW.TGA"));
    // A name that still holds a wildcard is never created.
    EXPECT_LT(dos_open(d / "?.TGA", DOS_WRONLY | DOS_CREAT | DOS_TRUNC), 0);
    EXPECT_LT(dos_open(d / "*.TGA", DOS_WRONLY | DOS_CREAT | DOS_TRUNC), 0);
    EXPECT_FALSE(zt::file_exists(d / "?.TGA"));
}

TEST_F(DosFiles, SeekTellLengthAndLargeTransfers) {
    zt::TempDir d;
    std::vector<uint8_t> big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    int16_t h = dos_open(d / "big", DOS_RDWR | DOS_CREAT | DOS_TRUNC);
    EXPECT_EQ(dos_write(h, big.data(), big.size()), 200000);
    EXPECT_EQ(dos_filelength(h), 200000);
    EXPECT_EQ(dos_seek(h, 100, DOS_SEEK_SET), 100);
    EXPECT_EQ(dos_tell(h), 100);
    std::vector<uint8_t> back(300000);
    EXPECT_EQ(dos_read(h, back.data(), 300000), 199900);  // short at the end of the file
    EXPECT_EQ(back[0], big[100]);
    EXPECT_EQ(dos_read(h, back.data(), 10), 0);
    EXPECT_EQ(dos_seek(h, -10, DOS_SEEK_END), 199990);
    EXPECT_EQ(dos_seek(h, -1, DOS_SEEK_SET), -1);
    (void)dos_close(h);  // done with the file: its close is not what is checked
}

// A file read in small pieces in order is read ahead on the host: every piece, the position,
// a seek relative to it and bytes another handle writes meanwhile are what reading the file
// piece by piece gives.
TEST_F(DosFiles, PiecesReadInOrderGiveTheFileAsItStands) {
    zt::TempDir d;
    std::vector<uint8_t> file(700001);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13 + i / 251);
    zt::write_file(d / "f", std::string(file.begin(), file.end()));
    int16_t h = dos_open(d / "f", DOS_RDONLY);
    ASSERT_GE(h, 5);
    size_t at = 0;
    std::vector<uint8_t> piece(30000);
    auto expect_piece = [&](uint32_t n) {
        int32_t got = dos_read(h, piece.data(), n);
        const size_t want = std::min<size_t>(n, file.size() - at);
        ASSERT_EQ(got, static_cast<int32_t>(want)) << "at " << at;
        EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + got, file.begin() + at)) << "at " << at;
        at += want;
        EXPECT_EQ(dos_tell(h), static_cast<int32_t>(at));
    };
    // pieces larger than the first fill of the buffer, then smaller ones
    for (int i = 0; i < 4; ++i) expect_piece(30000);
    for (int i = 0; i < 30; ++i) expect_piece(i % 7 ? 12000 : 1);
    EXPECT_EQ(dos_seek(h, -5000, DOS_SEEK_CUR), static_cast<int32_t>(at - 5000));
    at -= 5000;
    for (int i = 0; i < 5; ++i) expect_piece(9000);
    // another handle writes into the part already read ahead
    int16_t w = dos_open(d / "f", DOS_RDWR);
    ASSERT_GE(w, 5);
    ASSERT_EQ(dos_seek(w, static_cast<int32_t>(at + 100), DOS_SEEK_SET), static_cast<int32_t>(at + 100));
    const uint8_t mark[3] = {1, 2, 3};
    ASSERT_EQ(dos_write(w, mark, 3), 3);
    std::copy(mark, mark + 3, file.begin() + static_cast<long>(at) + 100);
    (void)dos_close(w);
    while (at < file.size() && !HasFailure()) expect_piece(12000);
    EXPECT_EQ(dos_read(h, piece.data(), 10), 0);
    EXPECT_EQ(dos_seek(h, 7, DOS_SEEK_SET), 7);
    at = 7;
    expect_piece(3);
    (void)dos_close(h);
}

TEST_F(DosFiles, SameFileIsByDeviceAndInode) {
    zt::TempDir d;
    zt::write_file(d / "pic.cmp", std::string("x"));
    EXPECT_TRUE(dos_same_file(d / "pic.cmp", d / "PIC.CMP"));
    EXPECT_TRUE(dos_same_file(d / "pic.cmp", d.path + "/./pic.cmp"));
    EXPECT_FALSE(dos_same_file(d / "pic.cmp", d / "other"));  // a target not yet there is fine
    symlink((d / "pic.cmp").c_str(), (d / "link").c_str());
    EXPECT_TRUE(dos_same_file(d / "pic.cmp", d / "link"));
}

TEST_F(DosFiles, InjectedFailuresAndAFullDisk) {
    zt::TempDir d;
    zt::fresh_machine({{"FAIL_OPEN", "2"}});
    zt::write_file(d / "a", std::string("abc"));
    int16_t h1 = dos_open(d / "a", DOS_RDONLY);
    EXPECT_GE(h1, 5);
    EXPECT_LT(dos_open(d / "a", DOS_RDONLY), 0);  // the second open fails
    int16_t h3 = dos_open(d / "a", DOS_RDONLY);
    EXPECT_GE(h3, 5);
    (void)dos_close(h1);  // done with the file: its close is not what is checked
    (void)dos_close(h3);  // done with the file: its close is not what is checked

    zt::fresh_machine({{"DISK_FULL", "5"}});
    int16_t h = dos_open(d / "w", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    EXPECT_EQ(dos_write(h, "abc", 3), 3);
    EXPECT_EQ(dos_write(h, "defg", 4), 2);  // only two bytes of room left
    EXPECT_EQ(dos_write(h, "h", 1), -1);
    (void)dos_close(h);  // done with the file: its close is not what is checked

    zt::fresh_machine();
    h = dos_open("/dev/full", DOS_WRONLY);
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "abc", 3), -1);
    (void)dos_close(h);  // done with the file: its close is not what is checked

    zt::fresh_machine({{"FAIL_READ", "1"}});
    h = dos_open(d / "a", DOS_RDONLY);
    char c[3];
    EXPECT_EQ(dos_read(h, c, 3), -1);
    EXPECT_EQ(dos_read(h, c, 3), 3);
    (void)dos_close(h);  // done with the file: its close is not what is checked
}

TEST_F(DosFiles, OpensOfMissingThingsGiveDosCodes) {
    zt::TempDir d;
    EXPECT_EQ(dos_open(d / "none", DOS_RDONLY), -DOSERR_NO_FILE);
    EXPECT_EQ(dos_open(d / "nodir/none", DOS_RDONLY), -DOSERR_NO_FILE);
    EXPECT_LT(dos_open(d.path, DOS_RDONLY), 0);  // a directory is not a file
    EXPECT_LT(dos_open("", DOS_RDONLY), 0);
    EXPECT_LT(dos_open(std::string(5000, 'a'), DOS_RDONLY), 0);  // too long: refused, not cut
}

}  // namespace

namespace {

TEST_F(DosFiles, NewFilesAreReadableWhateverTheWriteFlag) {
    zt::TempDir d;
    int16_t h = dos_open(d / "out.tga", DOS_WRONLY | DOS_CREAT | DOS_TRUNC | DOS_BINARY, DOS_S_IWRITE);
    ASSERT_GE(h, 5);
    (void)dos_close(h);  // done with the file: its close is not what is checked
    struct stat st;
    ASSERT_EQ(stat((d / "out.tga").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IRUSR);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

}  // namespace
