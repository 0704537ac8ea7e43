// Target names from wildcard patterns, directory parts and the timed wait.
#include <gtest/gtest.h>

#include "apps/common/naming.hpp"
#include "platform/bios/keyboard.hpp"
#include "platform/dos/clock.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

TEST(WildcardTargetName, WorkedExamplesAndLinuxCases) {
    struct {
        const char* found;
        const char* pattern;
        const char* want;
    } cases[] = {
        {"PIC.CMP", "*.TGA", "PIC.TGA"},
        {"PIC.CMP", "*", "PIC"},
        {"PIC.CMP", "NEW*.TGA", "NEWPIC.TGA"},
        {"PIC.CMP", "??*.TGA", "PIC.TGA"},
        {"PIC.CMP", "*.*", "PIC.CMP"},
        {"PIC.CMP", "OUT\\*.TGA", "OUT\\PIC.TGA"},
        {"PIC.CMP", "*.T?", "PIC.TM"},
        {"PIC.CMP", "*X.TGA", "PIC.TGA"},
        {"README", "*.TGA", "README.TGA"},
        {"PIC.CMP", "*.", "PIC"},
        {"PIC.CMP", "../*.TGA", "../PIC.TGA"},
        {"PIC.CMP", "NEW.TGA", "NEW.TGA"},
        // A '?' past the end of the found base or extension contributes nothing.
        {"PIC.CMP", "????????*.TGA", "PIC.TGA"},
        {"PIC.CM", "*.???", "PIC.CM"},
        // A trailing dot is dropped on every path, the '*' extension path too.
        {"README", "*.*", "README"},
        // Only the name part is split at its dot: dots in directories stay where they are.
        {"PIC.CMP", "./out/*", "./out/PIC"},
        {"PIC.CMP", "my.dir/*.tga", "my.dir/PIC.tga"},
        {"photo.final.jpg", "*.tga", "photo.final.tga"},
        {"pic.cmp", "out/*.tga", "out/pic.tga"},
        // No 8.3 truncation.
        {"PICTURE1.CMP", "NEW*.TGA", "NEWPICTURE1.TGA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_target_name(c.found, c.pattern), c.want) << c.pattern << " " << c.found;
}

TEST(HasStar, OnlyStarsCount) {
    EXPECT_EQ(has_star("*.TGA"), 1);
    EXPECT_EQ(has_star("?.TGA"), 0);
    EXPECT_EQ(has_star(""), 0);
}

TEST(PathDirPart, UpToTheLastSeparator) {
    struct {
        const char* src;
        const char* want;
    } cases[] = {
        {"C:\\PICS\\*.TGA", "C:\\PICS\\"}, {"*.TGA", ""},     {"", ""},        {"A:*.TGA", ""},
        {"/data/*.tga", "/data/"},         {"\\*.TGA", "\\"}, {"/x.tga", "/"}, {"a/b\\c.tga", "a/b\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_dir_part(c.src), c.want) << c.src;
}

using WaitSecondsOrKey = zt::MachineTest;

TEST_F(WaitSecondsOrKey, EndsAtTheDeadlineOrAtAKey) {
    uint32_t t0 = clock_ms();
    wait_seconds_or_key(2);
    uint32_t t1 = clock_ms();
    EXPECT_GE(t1 - t0, 2000u);
    EXPECT_LT(t1 - t0, 2100u);
    wait_seconds_or_key(0);
    EXPECT_LT(clock_ms() - t1, 3u);  // n = 0 returns at once

    zt::fresh_machine({{"KEYS", "A,B"}});
    t0 = clock_ms();
    wait_seconds_or_key(5);
    EXPECT_LT(clock_ms() - t0, 10u);  // a key already waiting ends it at once
    EXPECT_EQ(kbd_pending(), 1);      // and only that key was taken

    zt::fresh_machine({{"KEYS", "X@50"}});
    t0 = clock_ms();
    wait_seconds_or_key(5);
    EXPECT_LT(clock_ms() - t0, 500u);  // a key pressed during the wait ends it
    EXPECT_EQ(kbd_pending(), 0);
}

}  // namespace
