// The viewer in a window on a (virtual) X display: a show runs to its end, and closing the
// window ends the run at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/dos/files.hpp"
#include "platform/screen/window.hpp"
#include "view/view_in_process.hpp"
#include "view/view_test_support.hpp"

namespace {

using namespace vt_view;

std::string self_path() {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    return self;
}

// Three pictures in a fresh directory.
void three_pictures(const zt::TempDir& d) {
    auto r = zt::run(zt::im_convert() + " -size 64x48 -seed 2 plasma: -depth 8 p.ppm && cjpeg -outfile a.jpg p.ppm" +
                         " && ppmtobmp p.ppm > b.bmp && pnmquant 256 p.ppm 2>/dev/null | ppmtogif -interlace > c.gif "
                         "2>/dev/null; rm -f p.ppm",
                     d.path);
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(ViewWindow, AShowRunsToItsEndInAWindow) {
    ZT_REQUIRE(window_built(), "built without SDL2");
    ZT_REQUIRE(zt::have_tool("Xvfb"), "Xvfb is not installed");
    zt::TempDir d;
    three_pictures(d);
    auto r = zt::run(
        zt::under_xvfb(zt::sh_quote(zt::program("zoltdisp")) + " '*.*' /T1"), d.path,
        {"ZOLT_EMU_SCREEN=window", "ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_KEYBOARD=none", "SDL_RENDER_DRIVER=software",
         // The window system's libraries keep blocks to the end, which the leak
         // check would report.
         "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.status, DOSERR_NO_MORE) << r.err;
    EXPECT_EQ(r.out, viewing("a.jpg") + viewing("b.bmp") + viewing("c.gif"));
    EXPECT_EQ(r.err, "");  // no "nothing can be shown" line: the window shows them
}

// DISPLAY names a display that cannot be reached (a stale one after ssh): the notice that no
// display is there comes once on the error stream, and the run goes on as without a screen.
TEST(ViewWindow, AnUnreachableDisplayGetsTheNoDisplayNotice) {
    ZT_REQUIRE(window_built(), "built without SDL2");
    zt::TempDir d;
    three_pictures(d);
    // A display number with no server: its socket does not exist.
    int n = 4177;
    while (zt::file_exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
    const std::string zoltdisp = zt::sh_quote(zt::program("zoltdisp")) + " '*.*' /T1";
    std::vector<std::string> env = {
        "ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_KEYBOARD=none",        "WAYLAND_DISPLAY=",
        "SDL_VIDEODRIVER=",       "DISPLAY=:" + std::to_string(n), "ASAN_OPTIONS=detect_leaks=0"};
    auto none = zt::run(zoltdisp, d.path, {"ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_KEYBOARD=none", "ZOLT_EMU_SCREEN=none"});
    for (const char* screen : {"unset ZOLT_EMU_SCREEN; ", "export ZOLT_EMU_SCREEN=window; "}) {
        SCOPED_TRACE(screen);
        auto r = zt::run(screen + zoltdisp, d.path, env);
        EXPECT_EQ(r.status, DOSERR_NO_MORE);
        EXPECT_EQ(r.out, none.out);
        EXPECT_EQ(r.err,
                  "zoltdisp: no display to show the pictures on; set ZOLT_EMU_SCREEN=png:DIR to have each one "
                  "written to DIR as a PNG file\n");
    }
}

TEST(ViewWindow, ClosingTheWindowEndsTheRun) {
    ZT_REQUIRE(window_built(), "built without SDL2");
    ZT_REQUIRE(zt::have_tool("Xvfb"), "Xvfb is not installed");
    zt::RunResult r =
        zt::run(zt::under_xvfb(zt::sh_quote(self_path()) + " --gtest_filter=ViewWindow.ClosedChild"),
                "", {"ZOLT_VIEW_WINDOW_CHILD=1", "SDL_RENDER_DRIVER=software", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// Runs inside the virtual X server only: registered when ZOLT_VIEW_WINDOW_CHILD is set, so that
// no ordinary run lists it. The window is closed as soon as it opens, during the first
// picture's wait of 30 seconds.
void closed_child() {
    zt::TempDir d;
    three_pictures(d);
    std::atomic<bool> done{false};
    std::thread closer([&] {
        while (!done && !window_is_open()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done) window_inject_close();
    });
    auto r = run_view_in_process(d.path, {"*.*", "/T30"}, {{"SCREEN", "window"}});
    done = true;
    closer.join();
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    // The first wait ends when the window closes and every later one at once; all three files
    // still get their lines.
    EXPECT_LT(r.clock, 30000u);
    EXPECT_EQ(r.out.substr(0, viewing("a.jpg").size()), viewing("a.jpg"));
}

struct ClosedChild : ::testing::Test {
    void TestBody() override { closed_child(); }
};

const bool kClosedChildRegistered =
    std::getenv("ZOLT_VIEW_WINDOW_CHILD") != nullptr &&
    (::testing::RegisterTest("ViewWindow", "ClosedChild", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> ::testing::Test* { return new ClosedChild; }),
     true);

}  // namespace
