// What the viewer must never do: write real-mode memory outside the screen's and the board's
// windows and the BIOS data area, or leave a handle, a memory block or a swap file behind,
// whatever file it is given; every hostile file ends with its lines and a status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.hpp"
#include "lib/display/targa_setup.hpp"
#include "platform/bus/bus.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "view/view_fixtures.hpp"
#include "view/view_in_process.hpp"
#include "view/view_test_support.hpp"

namespace {

using namespace vt_view;

struct Machine {
    std::string name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> args;
    const char* targaset = nullptr;  // the board's settings, when it has one
};

// Runs the main on a machine; TARGASET is the user's variable, set around the run.
RunInProcess run_on(const Machine& m, const std::string& dir, std::vector<std::string> words,
                    const std::function<void()>& before, const std::function<void()>& after) {
    words.insert(words.end(), m.args.begin(), m.args.end());
    if (m.targaset) setenv("TARGASET", m.targaset, 1);
    auto r = run_view_in_process(dir, words, m.settings, before, after);
    unsetenv("TARGASET");
    return r;
}

const std::vector<Machine>& machines() {
    static const std::vector<Machine> m = {
        {"et4000 640", {}, {"/V640"}},
        {"et4000 800", {}, {"/V800"}},
        {"et4000 1024", {}, {"/V1024"}},
        {"et4000 hicolor=0", {{"ADAPTER", "et4000,hicolor=0"}}, {}},
        {"vga", {{"ADAPTER", "vga"}}, {}},
        {"ega", {{"ADAPTER", "ega"}}, {}},
        {"none", {{"ADAPTER", "none"}}, {}},
        {"targa 16", {{"TARGA", "16"}}, {"/TA", "/T1"}, "T16"},
        {"targa 24", {{"TARGA", "24"}}, {"/TA", "/T1"}, "T24"},
        {"targa 32", {{"TARGA", "32"}}, {"/TA", "/T1"}, "T32"},
    };
    return m;
}

// The parts of real-mode memory a view may change: the BIOS data area, the adapter's windows
// (A000h to BFFFh), the board's window and the expanded memory's page frame (E000h), through
// which image buffers in EMS are reached.
bool may_change(uint32_t linear) {
    if (linear >= 0x400 && linear < 0x500) return true;
    if (linear >= 0xE0000 && linear < 0xF0000) return true;
    if (linear >= 0xA0000 && linear < 0xC0000) return true;
    uint32_t board = uint32_t(targa_board.window_segment) << 4;
    return linear >= board && linear < board + TARGA_WINDOW_BYTES;
}

class ViewSafety : public ::testing::Test {
protected:
    static zt::TempDir* dir;
    static std::vector<Fixture>* fixtures;
    static void SetUpTestSuite() {
        dir = new zt::TempDir();
        zt::run("mkdir in", dir->path);
        fixtures = new std::vector<Fixture>(make_fixtures(dir->path + "/in"));
        zt::run("cd in && rm -f src.ppm q256.ppm q16.ppm q1.pbm q2.ppm", dir->path);
    }
    static void TearDownTestSuite() {
        delete fixtures;
        delete dir;
    }
};
zt::TempDir* ViewSafety::dir = nullptr;
std::vector<Fixture>* ViewSafety::fixtures = nullptr;

TEST_F(ViewSafety, NothingWrittenOutsideTheWindowsOnAnyMachine) {
    for (const Machine& m : machines()) {
        SCOPED_TRACE(m.name);
        std::vector<uint8_t> snapshot;
        size_t changed = 0;
        std::string where;
        int handles = 0;
        auto r = run_on(
            m, dir->path, {"in/*.*"},
            [&] {
                snapshot.assign(real_mem(), real_mem() + REAL_MEM_SIZE);
                handles = dos_open_handle_count();
            },
            [&] {
                for (uint32_t i = 0; i < REAL_MEM_SIZE; ++i)
                    if (real_mem()[i] != snapshot[i] && !may_change(i)) {
                        if (changed++ < 8) where += std::to_string(i) + " ";
                    }
                EXPECT_EQ(dos_open_handle_count(), handles);
                EXPECT_EQ(dos_mem_used_bytes(), 0u);
            });
        EXPECT_EQ(r.status, DOSERR_NO_MORE);
        EXPECT_EQ(changed, 0u) << "linear addresses " << where;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    }
}

TEST_F(ViewSafety, HostileFilesOfEveryKindEndWithTheirLines) {
    std::vector<zt::Bytes> seeds;
    for (const Fixture& f : *fixtures) seeds.push_back(zt::read_file(dir->path + "/in/" + f.name));
    zt::TempDir d;
    int n = 0, shown = 0;
    zt::fuzz_replay(seeds, 6, 91, [&](const zt::Bytes& b) {
        const Machine& m = machines()[size_t(n++) % machines().size()];
        zt::write_file(d / "x.img", b);
        int handles = 0;
        auto r = run_on(
            m, d.path, {"x.img", "/T0"}, [&] { handles = dos_open_handle_count(); },
            [&] {
                EXPECT_EQ(dos_open_handle_count(), handles);
                EXPECT_EQ(dos_mem_used_bytes(), 0u);
            });
        EXPECT_EQ(r.status, DOSERR_NO_MORE) << r.out;
        bool viewed = r.out.rfind(viewing("x.img", m.targaset != nullptr), 0) == 0;
        bool refused = r.out.rfind(kTitle + "ERROR ", 0) == 0;
        EXPECT_TRUE(viewed || refused) << r.out;
        shown += viewed && r.out.find("ERROR") == std::string::npos;
    });
    EXPECT_GT(shown, 0);
    auto left = zt::run("ls | grep -v '^x.img$' | wc -l", d.path);
    EXPECT_EQ(left.out, "0\n");
}

}  // namespace
