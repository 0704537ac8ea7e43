// The window back-end under a virtual X server: it opens, shows the frame and hands its key
// presses to the BIOS keyboard; closing it ends any wait for a key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/bios/key_poll.hpp"
#include "platform/bios/keyboard.hpp"
#include "platform/machine.hpp"
#include "platform/screen/window.hpp"
#include "support/test_support.hpp"
#include "video_util.hpp"

namespace {

uint16_t poll_key() {
    uint16_t key = 0;
    return bios_key_poll(&key) ? key : 0;
}

TEST(WindowUnderX, OpensShowsAndTakesKeys) {
    ZT_REQUIRE(window_built(), "built without SDL2");
    ZT_REQUIRE(zt::have_tool("Xvfb"), "Xvfb is not installed");
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    zt::RunResult r =
        zt::run(zt::under_xvfb(zt::sh_quote(self) + " --gtest_filter=WindowUnderX.Child"),
                "", {"ZOLT_WINDOW_CHILD=1", "SDL_RENDER_DRIVER=software", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// Runs inside the virtual X server only: registered when ZOLT_WINDOW_CHILD is set, so that
// no ordinary run lists it (as skipped or otherwise).
void window_child() {
    zt::fresh_machine({{"ADAPTER", "vga"}, {"SCREEN", "window"}});
    ASSERT_TRUE(window_available());
    // Mode 13h: the left half red (entry 1), the right half blue (entry 2).
    vt::bios(0x13);
    std::vector<uint8_t> pal(768, 0);
    pal[3] = 255;
    pal[8] = 255;
    vt::load_dac(pal.data());
    for (int y = 0; y < 200; ++y) {
        std::memset(real_ptr(0xA000, static_cast<uint16_t>(y * 320)), 1, 160);
        std::memset(real_ptr(0xA000, static_cast<uint16_t>(y * 320 + 160)), 2, 160);
    }
    emu_present();
    ASSERT_TRUE(window_is_open());
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(window_read_pixels(px, w, h));
    ASSERT_GE(w, 320);
    ASSERT_GE(h, 200);
    const uint8_t* left = &px[(size_t(h / 2) * w + w / 4) * 3];
    const uint8_t* right = &px[(size_t(h / 2) * w + 3 * w / 4) * 3];
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 50);
    EXPECT_LT(right[0], 50);
    EXPECT_GT(right[2], 200);

    // Key presses in the window reach interrupt 16h with their scan codes.
    ASSERT_TRUE(window_inject_key("A"));
    EXPECT_EQ(poll_key(), 0x1E61);
    ASSERT_TRUE(window_inject_key("Escape"));
    EXPECT_EQ(poll_key(), KEY_ESC);
    ASSERT_TRUE(window_inject_key("Return"));
    EXPECT_EQ(poll_key(), KEY_ENTER);
    EXPECT_EQ(poll_key(), 0);

    // Closing the window: every later poll finds ESC, so a wait for a key ends at once.
    ASSERT_TRUE(window_inject_close());
    EXPECT_EQ(poll_key(), KEY_ESC);
    EXPECT_FALSE(window_is_open());
    EXPECT_TRUE(window_was_closed());
    EXPECT_EQ(poll_key(), KEY_ESC);
    Regs r;
    r.ax = 0x0000;
    int86(0x16, r);
    EXPECT_EQ(r.ax, KEY_ESC);
}

class WindowChild : public ::testing::Test {
public:
    void TestBody() override { window_child(); }
};

const bool kChildRegistered = std::getenv("ZOLT_WINDOW_CHILD") != nullptr &&
                              (::testing::RegisterTest("WindowUnderX", "Child", nullptr, nullptr, __FILE__, __LINE__,
                                                       []() -> ::testing::Test* { return new WindowChild; }),
                               true);

}  // namespace
