// The viewer's waits and keys, run in process on the virtual clock with scripted keys: how long
// each picture stays, which key ends which wait, ESC during a decode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apps/view/view_main.hpp"
#include "platform/bios/keyboard.hpp"
#include "platform/dos/clock.hpp"
#include "platform/dos/files.hpp"
#include "view/view_in_process.hpp"
#include "view/view_test_support.hpp"

namespace {

using namespace vt_view;

class ViewKeys : public ::testing::Test {
protected:
    static zt::TempDir* dir;
    zt::TempDir& d = *dir;
    static void SetUpTestSuite() {
        dir = new zt::TempDir();
        zt::TempDir& d = *dir;
        // Three small pictures, and one JPEG large enough to take many bands.
        auto r = zt::run(zt::im_convert() + " -size 40x30 gradient:red-blue -depth 8 g.ppm" +
                             " && ppmtobmp g.ppm > a.bmp && cp a.bmp b.bmp && cp a.bmp c.bmp" + " && " +
                             zt::im_convert() + " -size 1600x1200 -seed 4 plasma: -depth 8 big.ppm" +
                             " && cjpeg -outfile 0big.jpg big.ppm && rm g.ppm big.ppm",
                         d.path);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() { delete dir; }
    RunInProcess run(const std::vector<std::string>& args, const std::string& keys) {
        return run_view_in_process(d.path, args, {{"KEYS", keys}});
    }
};
zt::TempDir* ViewKeys::dir = nullptr;

TEST_F(ViewKeys, EachPictureStaysItsSeconds) {
    auto r = run({"*.bmp", "/T4"}, "");
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    EXPECT_EQ(r.out, viewing("a.bmp") + viewing("b.bmp") + viewing("c.bmp"));
    EXPECT_GE(r.clock, 12000u);
    EXPECT_LT(r.clock, 12500u);
}

TEST_F(ViewKeys, TAloneMeansNoWait) {
    auto r = run({"*.bmp", "/T"}, "A");
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    EXPECT_LT(r.clock, 100u);
    EXPECT_EQ(r.keys_left, 1);  // a wait of no time does not look at the keyboard
}

TEST_F(ViewKeys, AKeyDuringAWaitEndsItAndIsUsedUp) {
    auto r = run({"*.bmp", "/T4"}, "A@100");
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    EXPECT_GE(r.clock, 8000u);
    EXPECT_LT(r.clock, 8500u);
    EXPECT_EQ(r.keys_left, 0);
}

TEST_F(ViewKeys, AKeyAlreadyWaitingEndsTheWaitAtOnce) {
    auto r = run({"*.bmp", "/T4"}, "A,B");
    // The first two waits end at once, each taking one key.
    EXPECT_GE(r.clock, 4000u);
    EXPECT_LT(r.clock, 4400u);
    EXPECT_EQ(r.keys_left, 0);
}

TEST_F(ViewKeys, EscDuringADecodeEndsThatFileOnly) {
    auto r = run({"*.*", "/T1"}, "ESC@2");
    EXPECT_EQ(r.out, viewing("0big.jpg") + error_line(-29, "0big.jpg") + viewing("a.bmp") + viewing("b.bmp") +
                         viewing("c.bmp"));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    // Two seconds after the error, then three waits of one second.
    EXPECT_GE(r.clock, 5000u);
    EXPECT_LT(r.clock, 5500u);
}

TEST_F(ViewKeys, ABadOptionWaitsOneSecondFirst) {
    auto r = run({"*.bmp", "/X0"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTitle + kUsageBad + "BAD COMMAND /X0\n");
    EXPECT_GE(r.clock, 1000u);
    EXPECT_LT(r.clock, 1100u);
}

TEST_F(ViewKeys, NoWaitAfterAnUnreadableFile) {
    zt::write_file(d / "x.txt", std::string("plain text"));
    auto r = run({"x.txt"}, "");
    std::remove((d / "x.txt").c_str());
    EXPECT_EQ(r.out, unreadable(-9, "x.txt"));
    EXPECT_LT(r.clock, 100u);
}

}  // namespace
