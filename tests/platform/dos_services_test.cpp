// Temporary names, the memory pool, the clock and the keyboard of the emulated PC.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>

#include "platform/bios/interrupt.hpp"
#include "platform/bios/keyboard.hpp"
#include "platform/config.hpp"
#include "platform/dos/clock.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "platform/dos/tempfile.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

struct TmpEnv : zt::ScopedEnv {
    explicit TmpEnv(const std::string& v) : zt::ScopedEnv("TMP", v.c_str()) {}
};

using TempNames = zt::MachineTest;

TEST_F(TempNames, NumberedInTmpSkippingTakenNamesAndPrivate) {
    zt::TempDir d;
    TmpEnv tmp(d.path);
    zt::write_file(d / "ZQ1", std::string("someone else's"));
    symlink((d / "victim").c_str(), (d / "ZQ2").c_str());  // a planted link is never followed
    std::string n1, n2;
    int16_t h1 = dos_temp_create("ZQ", n1);
    int16_t h2 = dos_temp_create("ZQ", n2);
    ASSERT_GE(h1, 5);
    ASSERT_GE(h2, 5);
    EXPECT_EQ(n1, d / "ZQ3");
    EXPECT_EQ(n2, d / "ZQ4");
    EXPECT_FALSE(zt::file_exists(d / "victim"));
    struct stat st;
    ASSERT_EQ(stat(n1.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(zt::read_file(d / "ZQ1").size(), 14u);  // untouched
    (void)dos_close(h1);                              // done with the file: its close is not what is checked
    (void)dos_close(h2);                              // done with the file: its close is not what is checked
    EXPECT_EQ(dos_unlink(n1), 0);
    dos_temp_cleanup();  // what exit does: the file still alive goes
    EXPECT_FALSE(zt::file_exists(n2));
    EXPECT_TRUE(zt::file_exists(d / "ZQ1"));
}

// Names are matched case-blind: a stale file of the name in another case (left by another user
// in a shared directory, say) takes the name too, and the next one is used.
TEST_F(TempNames, ANameTakenInAnotherCaseIsSkipped) {
    zt::TempDir d;
    TmpEnv tmp(d.path);
    zt::write_file(d / "zq1", std::string("stale"));
    zt::write_file(d / "Zq2", std::string("stale"));
    std::string n;
    int16_t h = dos_temp_create("ZQ", n);
    ASSERT_GE(h, 5);
    EXPECT_EQ(n, d / "ZQ3");
    (void)dos_close(h);  // done with the file: its close is not what is checked
    EXPECT_EQ(zt::read_file(d / "zq1").size(), 5u);
    EXPECT_EQ(zt::read_file(d / "Zq2").size(), 5u);
}

// TMP wins when it names a directory; else the host's temporary directory (TMPDIR, else /tmp),
// never the current one, which may be read-only.
TEST_F(TempNames, TmpElseTheHostTemporaryDirectory) {
    zt::TempDir tmp, tmpdir;
    const std::string none = "/nonexistent/dir";
    struct Case {
        const char* tmp;
        const char* tmpdir;
        std::string dir;
    } cases[] = {
        {tmp.path.c_str(), tmpdir.path.c_str(), tmp.path + "/"},
        {nullptr, tmpdir.path.c_str(), tmpdir.path + "/"},
        {none.c_str(), tmpdir.path.c_str(), tmpdir.path + "/"},
        {"", tmpdir.path.c_str(), tmpdir.path + "/"},
        {nullptr, nullptr, "/tmp/"},
        {none.c_str(), none.c_str(), "/tmp/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("TMP=") + (c.tmp ? c.tmp : "(unset)") +
                     " TMPDIR=" + (c.tmpdir ? c.tmpdir : "(unset)"));
        zt::ScopedEnv t("TMP", c.tmp), td("TMPDIR", c.tmpdir);
        std::string n;
        int16_t h = dos_temp_create("ZQ", n);
        ASSERT_GE(h, 5);
        EXPECT_EQ(n.substr(0, c.dir.size()), c.dir);
        EXPECT_EQ(n.find('/', c.dir.size()), std::string::npos) << n;
        EXPECT_EQ(n.compare(c.dir.size(), 2, "ZQ"), 0) << n;
        (void)dos_close(h);  // done with the file: its close is not what is checked
        EXPECT_EQ(dos_unlink(n), 0);
    }
}

TEST_F(TempNames, LeftoversAreRemovedWhenTheProgramIsInterrupted) {
    zt::TempDir d;
    // A child creates a temporary file and is stopped by SIGTERM before it can delete it.
    pid_t pid = fork();
    if (pid == 0) {
        TmpEnv tmp(d.path);
        std::string n;
        (void)dos_temp_create("ZQ",
                              n);  // the child is killed next: whether the file was made is what the parent checks
        raise(SIGTERM);
        _exit(3);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st));
    EXPECT_FALSE(zt::file_exists(d / "ZQ1"));
}

using MemoryPool = zt::MachineTest;

TEST_F(MemoryPool, FixedSizeZeroFilledAndFailuresOnRequest) {
    zt::fresh_machine({{"CONV_KB", "100"}});
    EXPECT_EQ(dos_mem_free_bytes(), 100u * 1024);
    auto* a = static_cast<uint8_t*>(dos_alloc(60 * 1024));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[60 * 1024 - 1], 0);
    EXPECT_EQ(dos_alloc(50 * 1024), nullptr);  // only 40 KB left
    dos_free(a);
    void* b = dos_alloc(90 * 1024);
    EXPECT_NE(b, nullptr);
    dos_free(b);

    zt::fresh_machine({{"FAIL_ALLOC", "2"}, {"FAIL_ALLOC_ABOVE", "1000"}});
    void* x = dos_alloc(10);
    EXPECT_NE(x, nullptr);
    EXPECT_EQ(dos_alloc(10), nullptr);
    void* y = dos_alloc(1000);
    EXPECT_NE(y, nullptr);
    EXPECT_EQ(dos_alloc(1001), nullptr);
    dos_free(x);
    dos_free(y);
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
}

using Clock = zt::MachineTest;

TEST_F(Clock, VirtualClockAdvancesOneMillisecondPerReading) {
    uint32_t a = clock_ms();
    EXPECT_EQ(clock_ms(), a + 1);
    EXPECT_TRUE(clock_is_virtual());
}

uint16_t poll_key(bool& ready) {
    Regs r;
    r.ax = 0x0100;
    int86(0x16, r);
    ready = !r.zf();
    return r.ax;
}

uint16_t take_key() {
    Regs r;
    r.ax = 0x0000;
    int86(0x16, r);
    return r.ax;
}

using Keyboard = zt::MachineTest;

TEST_F(Keyboard, ScriptedKeysPeekAndRead) {
    zt::fresh_machine({{"KEYS", "A,ESC,0x3B00,b@3"}});
    bool ready;
    EXPECT_EQ(poll_key(ready), 'A');
    EXPECT_TRUE(ready);
    EXPECT_EQ(poll_key(ready), 'A');  // a peek leaves the key waiting
    EXPECT_EQ(take_key(), 'A');
    EXPECT_EQ(take_key(), KEY_ESC);
    EXPECT_EQ(take_key(), 0x3B00);
    // 'b' arrives at the third poll; two polls were made so far
    poll_key(ready);
    EXPECT_TRUE(ready);
    EXPECT_EQ(take_key(), 'b');
    poll_key(ready);
    EXPECT_FALSE(ready);
    EXPECT_EQ(take_key(), 0);  // nothing can arrive: the read does not hang
}

TEST_F(Keyboard, LateKeyWaitsForItsPoll) {
    zt::fresh_machine({{"KEYS", "ESC@4"}});
    bool ready;
    for (int i = 0; i < 3; ++i) {
        poll_key(ready);
        EXPECT_FALSE(ready) << i;
    }
    EXPECT_EQ(poll_key(ready), KEY_ESC);
    EXPECT_TRUE(ready);
}

TEST_F(Keyboard, NoKeyboardWhenStdinIsNotATerminal) {
    zt::fresh_machine({{"KEYS", ""}});
    emu_setting_override("KEYS", nullptr);
    kbd_reset();
    bool ready;
    poll_key(ready);
    EXPECT_FALSE(ready);  // the test runner's stdin is never read
    EXPECT_FALSE(kbd_script("A,,@x"));
}

}  // namespace
