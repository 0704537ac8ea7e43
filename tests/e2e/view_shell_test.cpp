// ZOLTDISP run as a user runs it: option words, the lines it prints byte for byte, and its
// exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos/files.hpp"
#include "support/test_support.hpp"
#include "view/view_test_support.hpp"

namespace {

using namespace vt_view;

class ViewShell : public ::testing::Test {
protected:
    zt::TempDir d;
    void SetUp() override {
        auto r =
            zt::run(zt::im_convert() + " -size 40x30 gradient:red-blue -depth 8 g.ppm && ppmtobmp g.ppm > pic.bmp" +
                        " && cjpeg -outfile photo.jpg g.ppm && echo hello > notes.txt" +
                        " && mkdir sub && ppmtobmp g.ppm > sub/in.bmp && head -c 300 photo.jpg > short.jpg",
                    d.path);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

struct LineCase {
    const char* args;
    std::string out;
    int status;
};

TEST_F(ViewShell, LinesAndStatusesOfEachCommandLine) {
    const std::string one = viewing("pic.bmp");
    const std::vector<LineCase> cases = {
        {"", kTitle + kUsage, 0},
        {"pic.bmp /X0", kTitle + kUsageBad + "BAD COMMAND /X0\n", 0},
        {"pic.bmp /X1025", kTitle + kUsageBad + "BAD COMMAND /X1025\n", 0},
        {"pic.bmp /Y0", kTitle + kUsageBad + "BAD COMMAND /Y0\n", 0},
        {"pic.bmp /XA", kTitle + kUsageBad + "BAD COMMAND /XA\n", 0},
        {"pic.bmp /x7 /t-1", kTitle + kUsageBad + "BAD COMMAND /T-1\n", 0},
        {"pic.bmp /T40000", kTitle + kUsageBad + "BAD COMMAND /T40000\n", 0},
        // Digits past any 16-bit range wrap instead of overflowing: 4294967297 is 1.
        {"pic.bmp /T4294967297", one, 18},
        {"pic.bmp /X1 /Y1024", one, 18},
        {"pic.bmp /X1024 /Y1", one, 18},
        {"pic.bmp /T", one, 18},
        {"pic.bmp /t4 /x20 /y20", one, 18},
        {"pic.bmp /T4", one, 18},
        {"pic.bmp /VGA", one, 18},
        {"pic.bmp /V3200", one, 18},
        {"pic.bmp /Q /", one, 18},
        {"pic.bmp /TARGA", "TARGA Initialization error\n\n", 0},
        {"pic.bmp /TA /V640", "TARGA Initialization error\n\n", 0},
        {"pic.bmp /ta", "TARGA Initialization error\n\n", 0},
        {"'sub/*.bmp'", viewing("sub/in.bmp"), 18},
        {"'SUB\\IN.BMP'", viewing("SUB\\in.bmp"), 18},
        {"'*.txt'", unreadable(-9, "notes.txt"), 18},
        {"'nothing*.gif'", "ZOLTDISP: no such file nothing*.gif\n", 36},
        {"short.jpg", viewing("short.jpg") + error_line(-34, "short.jpg"), 18},
        // What `zoltdisp *.bmp /T2` looks like after the shell expanded the pattern.
        {"pic.bmp photo.jpg /T2",
         kTitle + kUsage +
             "ERROR ZOLTDISP takes one name, then option words that start with /; quote wildcard "
             "patterns, e.g. zoltdisp '*.jpg' /T4\n",
         0},
    };
    for (const LineCase& c : cases) {
        auto r = zoltdisp(c.args, d.path);
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.status, c.status) << c.args;
    }
}

// The screen each option word leaves: the size of the frame logged for one picture.
TEST_F(ViewShell, ModeWordsChooseTheScreen) {
    struct Case {
        const char* args;
        int width, height;
    } cases[] = {
        {"photo.jpg", 640, 480},       {"photo.jpg /VGA", 640, 480},        {"photo.jpg /V3200", 320, 200},
        {"photo.jpg /v800", 800, 600}, {"photo.jpg /V1024 /T0", 1024, 768}, {"photo.jpg /V800 /V640", 640, 480},
    };
    for (const Case& c : cases) {
        std::string frames = d / ("frames" + std::to_string(&c - cases));
        auto r = zoltdisp(c.args, d.path, view_env({"ZOLT_EMU_FRAMES=" + frames}));
        EXPECT_EQ(r.out, viewing("photo.jpg")) << c.args;
        auto files = frame_files(frames);
        ASSERT_EQ(files.size(), 1u) << c.args;
        auto size = zt::run(zt::im_identify() + " -format %wx%h " + zt::sh_quote(files[0]));
        EXPECT_EQ(size.out, std::to_string(c.width) + "x" + std::to_string(c.height)) << c.args;
    }
}

// With /T0 each screen is copied for its PNG file by the mode set after the picture. A copy the
// host has no memory for is skipped with a line naming the file not written, and the run goes
// on to its usual end.
TEST_F(ViewShell, AScreenCopyWithoutMemoryIsSkippedAndTheRunGoesOn) {
    const std::string frames = d / "frames";
    auto r = zoltdisp("'p*' /T0", d.path, view_env({"ZOLT_EMU_FRAMES=" + frames, "ZOLT_EMU_SCREEN_FAIL_ALLOC=1"}));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    EXPECT_EQ(r.out, viewing("photo.jpg") + viewing("pic.bmp"));
    EXPECT_EQ(r.err, "emulated screen: not enough memory to capture " + frames + "/frame-001-vga.png; not written\n");
    EXPECT_EQ(frame_files(frames), std::vector<std::string>{frames + "/frame-002-vga.png"});
}

TEST_F(ViewShell, TheBoardStartsOnlyForTA) {
    auto board = view_env({"ZOLT_EMU_TARGA=on", "TARGASET=T32"});
    auto r = zoltdisp("'*.bmp' /T4", d.path, board);
    EXPECT_EQ(r.out, viewing("pic.bmp"));
    r = zoltdisp("'sub/*.bmp' /tA", d.path, board);
    EXPECT_EQ(r.out, viewing("in.bmp", true));  // the board's line names the found name
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    // A later /V word chooses the VGA screen; the board has been started all the same.
    r = zoltdisp("photo.jpg /TARGA /V640", d.path, board);
    EXPECT_EQ(r.out, viewing("photo.jpg"));
    r = zoltdisp("photo.jpg /TA /V640", d.path);
    EXPECT_EQ(r.out, "TARGA Initialization error\n\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(ViewShell, EveryMatchInOrderAndTheLoopGoesOnAfterFailures) {
    auto r = zoltdisp("'*'", d.path);
    EXPECT_EQ(r.out, unreadable(-9, "g.ppm") + unreadable(-9, "notes.txt") + viewing("photo.jpg") + viewing("pic.bmp") +
                         viewing("short.jpg") + error_line(-34, "short.jpg"));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
}

TEST_F(ViewShell, TheNoSuchFileStatusIsTheLineLengthModulo256) {
    std::string pattern(300, 'q');
    auto r = zoltdisp(zt::sh_quote(pattern + "*.gif"), d.path);
    std::string line = "ZOLTDISP: no such file " + pattern + "*.gif\n";
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.status, int(line.size() % 256));
}

TEST_F(ViewShell, WithoutADisplayOneLineOnTheErrorStreamAndTheSameOutput) {
    std::vector<std::string> bare = zt::kProgramEnv;
    bare.push_back("DISPLAY=");
    bare.push_back("WAYLAND_DISPLAY=");
    auto shown = zt::run("unset ZOLT_EMU_SCREEN ZOLT_EMU_FRAMES; " + zt::sh_quote(zt::program("zoltdisp")) + " '*.*'",
                         d.path, bare);
    auto none = zoltdisp("'*.*'", d.path);
    EXPECT_EQ(shown.out, none.out);
    EXPECT_EQ(shown.status, none.status);
    EXPECT_EQ(none.err, "");
    EXPECT_NE(shown.err.find("ZOLT_EMU_SCREEN=png:"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.find('\n'), shown.err.size() - 1) << shown.err;
}

TEST_F(ViewShell, NoTemporaryFileIsMadeOrTouched) {
    zt::write_file(d / "temp.tmp", std::string("mine"));
    auto r = zoltdisp("photo.jpg", d.path);
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    EXPECT_EQ(zt::read_file(d / "temp.tmp"), std::vector<unsigned char>({'m', 'i', 'n', 'e'}));
    // A directory the program cannot write to changes nothing either.
    std::remove((d / "temp.tmp").c_str());
    chmod(d.path.c_str(), 0555);
    r = zoltdisp("photo.jpg", d.path);
    chmod(d.path.c_str(), 0755);
    EXPECT_EQ(r.out, viewing("photo.jpg"));
    EXPECT_FALSE(zt::file_exists(d / "temp.tmp"));
}

// A picture that a 256-colour screen needs in a buffer, with no EMS or XMS, lives in a swap file:
// without TMP it goes to the host's temporary directory, so the viewer works where the current
// directory cannot be written to. That directory here has been removed, which stops root too.
TEST_F(ViewShell, SwapFilesGoToTheHostTemporaryDirectory) {
    ASSERT_EQ(zt::run(zt::im_convert() + " -size 320x240 -seed 4 plasma: -type TrueColor big.tga", d.path).status, 0);
    zt::TempDir tmpdir;
    const std::string big = d / "big.tga";
    for (const char* tmp : {"unset TMP", "export TMP=/nonexistent"}) {
        SCOPED_TRACE(tmp);
        auto r = zt::run(std::string(tmp) + "; export TMPDIR=" + zt::sh_quote(tmpdir.path) +
                             "; mkdir gone && cd gone && rmdir \"$PWD\" && exec " +
                             zt::sh_quote(zt::program("zoltdisp")) + " " + zt::sh_quote(big),
                         d.path, view_env({"ZOLT_EMU_ADAPTER=vga", "ZOLT_EMU_EMS=off", "ZOLT_EMU_XMS=off"}));
        EXPECT_EQ(r.out, viewing(big));
        EXPECT_EQ(r.status, DOSERR_NO_MORE);
        EXPECT_EQ(zt::run("ls -A", tmpdir.path).out, "");  // nothing left behind
    }
}

}  // namespace
