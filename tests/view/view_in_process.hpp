// ZOLTDISP's main run inside the test program on a fresh emulated machine: its standard output
// captured, the virtual clock and the scripted keys read afterwards.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "apps/view/view_main.hpp"
#include "lib/buffer/util.hpp"
#include "platform/bios/keyboard.hpp"
#include "platform/dos/clock.hpp"
#include "support/test_support.hpp"

namespace vt_view {

struct RunInProcess {
    int status = -1;
    std::string out;
    uint32_t clock = 0;  // virtual milliseconds the run took
    int keys_left = 0;   // scripted keys not taken
};

// Runs view_main in directory `dir` with the words of a command line (no shell: patterns are
// given as they are) on a machine with the given settings (no window unless they say so).
// `before` and `after` run on the fresh machine just before and just after the main.
inline RunInProcess run_view_in_process(const std::string& dir, const std::vector<std::string>& words,
                                        std::vector<std::pair<std::string, std::string>> settings = {},
                                        const std::function<void()>& before = {},
                                        const std::function<void()>& after = {}) {
    settings.insert(settings.begin(), {"SCREEN", "none"});
    zt::fresh_machine(settings);
    esc_reset();
    std::vector<std::string> args = {"zoltdisp"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    zt::TempDir io;
    std::string out_path = io / "out";
    std::fflush(stdout);
    int saved = dup(1);
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    RunInProcess r;
    if (chdir(dir.c_str()) == 0) {
        clock_reset();
        if (before) before();
        r.status = view_main(static_cast<int>(args.size()), argv.data());
        r.clock = clock_ms();
        if (after) after();
        if (chdir(cwd) != 0) r.status = -1;
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    r.keys_left = kbd_pending();
    auto bytes = zt::read_file(out_path);
    r.out.assign(bytes.begin(), bytes.end());
    return r;
}

}  // namespace vt_view
