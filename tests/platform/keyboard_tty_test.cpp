// The terminal keyboard: a lone ESC is the ESC key, while the ESC that starts an arrow key's
// sequence is not, and the terminal gets its settings back.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/bios/key_poll.hpp"
#include "platform/bios/keyboard.hpp"
#include "platform/config.hpp"
#include "platform/exit_hooks.hpp"
#include "platform/machine.hpp"

namespace {

// In a child whose standard input is the terminal's far side: read two keys and report them
// through the exit status (1 = arrow key then ESC as expected).
int child_reads_keys(int slave) {
    dup2(slave, 0);
    emu_config_reset();
    emu_setting_override("KEYS", nullptr);
    emu_setting_override("KEYBOARD", nullptr);
    emu_machine_reset();
    uint16_t keys[2] = {};
    for (int got = 0, polls = 0; got < 2 && polls < 5000; ++polls) {
        uint16_t key = 0;
        if (bios_key_poll(&key)) keys[got++] = key;
        usleep(1000);
    }
    termios now;
    tcgetattr(0, &now);
    bool raw = !(now.c_lflag & ICANON);
    emu_run_exit_hooks();
    tcgetattr(0, &now);
    bool restored = (now.c_lflag & ICANON) != 0;
    return (keys[0] != KEY_ESC && keys[1] == KEY_ESC && raw && restored) ? 1 : 2;
}

TEST(KeyboardTty, LoneEscCountsAndArrowKeysDoNot) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        _exit(child_reads_keys(slave));
    }
    close(slave);
    usleep(50000);
    ASSERT_EQ(write(master, "\x1b[A", 3), 3);  // an arrow key: ESC [ A in one burst
    usleep(100000);
    ASSERT_EQ(write(master, "\x1b", 1), 1);  // ESC alone
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
}

}  // namespace
