// ZOLTPACK run as a user runs it: command lines, option words, names and patterns, progress
// and error lines, exit statuses, and the machine's failures (ESC, a full disk, no board).
#include <gtest/gtest.h>

#include <string>

#include "pack_support.hpp"
#include "platform/dos/files.hpp"

namespace {

using pk::error_line;
using pk::kTitle;
using pk::kUsage;
using pk::progress;
using pk::zoltpack;

class PackShell : public ::testing::Test {
protected:
    zt::TempDir d;
    void SetUp() override {
        ASSERT_TRUE(pk::plasma(d.path, "p.ppm", 48, 32));
        const std::string im = zt::im_convert();
        ASSERT_TRUE(pk::sh(im + " p.ppm -type TrueColor a.tga && " + im +
                               " -size 48x32 gradient:red-blue -type TrueColor b.tga && cjpeg -outfile c.jpg p.ppm",
                           d.path));
    }
    std::vector<unsigned char> bytes(const std::string& name) const { return zt::read_file(d / name); }
};

TEST_F(PackShell, UsageWithTooFewNames) {
    auto r = zoltpack("", d.path);
    EXPECT_EQ(r.out, kTitle + kUsage + "ERROR NO <source file> and <target file> specified");
    EXPECT_EQ(r.status, 0);
    r = zoltpack("a.tga", d.path);
    EXPECT_EQ(r.out, kTitle + kUsage + "ERROR NO <target file> specified\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(PackShell, OptionWords) {
    struct Case {
        std::string words;
        bool accepted;
    } cases[] = {
        {"/XYZ", false},   {"/0", false},     {"/256", false},   {"/ZPX", false},
        {"/65537", false}, {"/-5", false},    {"/JF /1", true},  {"/JF /255", true},
        {"/zp", true},     {"/Z /50X", true}, {"/ZJT /3", true}, {"/nosave /Mc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        zt::run("rm -f out.x", d.path);
        auto r = zoltpack("a.tga out.x " + c.words, d.path);
        if (c.accepted) {
            EXPECT_EQ(r.out, progress("a.tga", "out.x"));
            EXPECT_EQ(r.status, DOSERR_NO_MORE);
            EXPECT_TRUE(zt::file_exists(d / "out.x"));
        } else {
            // the usage after the one-second wait (the virtual clock ends it at once), nothing made
            EXPECT_EQ(r.out, kTitle + kUsage);
            EXPECT_EQ(r.status, 0);
            EXPECT_FALSE(zt::file_exists(d / "out.x"));
        }
    }
}

TEST_F(PackShell, NoSuchFileAndItsStatus) {
    auto r = zoltpack("'nothing*.tga' out.jpg /JF /50", d.path);
    const std::string line = "ZOLTPACK: no such file nothing*.tga\n";
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.status, int(line.size()));
}

TEST_F(PackShell, PairedTargetsAndOneTargetOverwritten) {
    ASSERT_TRUE(pk::sh("mkdir out", d.path));
    auto r = zoltpack("'*.tga' 'out/*.jpg' /JF /50", d.path);
    EXPECT_EQ(r.out, progress("a.tga", "out/a.jpg") + progress("b.tga", "out/b.jpg"));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    EXPECT_TRUE(zt::file_exists(d / "out/a.jpg"));
    EXPECT_TRUE(zt::file_exists(d / "out/b.jpg"));
    // Without a star in the target every match names the same file: the first one writes it,
    // the others are refused, so that no result of the run is lost.
    r = zoltpack("'*.TGA' one.jpg /JF /50", d.path);
    EXPECT_EQ(r.out, progress("a.tga", "one.jpg") + progress("b.tga", "one.jpg") + error_line(-43, "b.tga"));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    EXPECT_EQ(bytes("one.jpg"), bytes("out/a.jpg"));
}

// Sources whose paired targets meet (one base name, several extensions; or names that differ
// only in case, which are one file as on DOS): the first writes the target, even over a file
// that was there before the run; each later one gets the creation error and the run goes on.
TEST_F(PackShell, ATargetThisRunHasWrittenIsNotWrittenAgain) {
    const std::string im = zt::im_convert();
    ASSERT_TRUE(pk::sh("mkdir pics out && " + im + " p.ppm BMP3:pics/sample.bmp && " + im +
                           " p.ppm pics/sample.pcx && " + im + " p.ppm -type TrueColor pics/sample.tga && " + im +
                           " p.ppm -compress none pics/sample.tif && " + im + " p.ppm -flip -type TrueColor Pic.tga",
                       d.path));
    zt::write_file(d / "out/sample.cmp", std::string("from before the run"));
    auto r = zoltpack("'pics/*.*' 'out/*.cmp'", d.path);
    EXPECT_EQ(r.out, progress("pics/sample.bmp", "out/sample.cmp") + progress("pics/sample.pcx", "out/sample.cmp") +
                         error_line(-43, "sample.pcx") + progress("pics/sample.tga", "out/sample.cmp") +
                         error_line(-43, "sample.tga") + progress("pics/sample.tif", "out/sample.cmp") +
                         error_line(-43, "sample.tif"));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    ASSERT_EQ(zoltpack("pics/sample.bmp alone.cmp", d.path).status, DOSERR_NO_MORE);
    EXPECT_EQ(bytes("out/sample.cmp"), bytes("alone.cmp"));

    // Pic.cmp and pic.cmp are one file: a.tga, b.tga and Pic.tga are compressed, pic.tga not.
    zt::write_file(d / "pic.tga", bytes("a.tga"));
    r = zoltpack("'*.tga' 'out/*.cmp'", d.path);
    EXPECT_EQ(r.out, progress("Pic.tga", "out/Pic.cmp") + progress("a.tga", "out/a.cmp") +
                         progress("b.tga", "out/b.cmp") + progress("pic.tga", "out/pic.cmp") +
                         error_line(-43, "pic.tga"));
    ASSERT_EQ(zoltpack("Pic.tga alone.cmp", d.path).status, DOSERR_NO_MORE);
    EXPECT_EQ(bytes("out/Pic.cmp"), bytes("alone.cmp"));
    EXPECT_FALSE(zt::file_exists(d / "out/pic.cmp"));
}

TEST_F(PackShell, TargetThatIsTheSourceIsRefused) {
    auto before = bytes("a.tga");
    auto r = zoltpack("a.tga A.TGA /Z", d.path);
    EXPECT_EQ(r.out, progress("a.tga", "A.TGA") + error_line(-43, "a.tga"));
    EXPECT_EQ(bytes("a.tga"), before);
    r = zoltpack("'*.tga' '*.*' /Z", d.path);
    EXPECT_NE(r.out.find(error_line(-43, "a.tga")), std::string::npos);
    EXPECT_NE(r.out.find(error_line(-43, "b.tga")), std::string::npos);
    EXPECT_EQ(bytes("a.tga"), before);
}

// A source without a wildcard (an unquoted pattern the shell expanded into one file) and a
// target with one: the target is a literal name that cannot be created, and the rule is
// stated above the error line. With a wildcard in the source the error line comes alone.
TEST_F(PackShell, WildcardLeftInTheTargetIsRefused) {
    const std::string rule =
        "ERROR ZOLTPACK takes two names, then option words that start with /; quote wildcard patterns, e.g. "
        "zoltpack '*.tga' '*.jpg' /JF /50\n";
    auto r = zoltpack("a.tga '?.jpg' /JF /50", d.path);
    EXPECT_EQ(r.out, progress("a.tga", "?.jpg") + kTitle + rule + error_line(-43, "a.tga").substr(kTitle.size()));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    r = zoltpack("b.tga 'out/*.cmp'", d.path);
    EXPECT_EQ(r.out, progress("b.tga", "out/*.cmp") + kTitle + rule + error_line(-43, "b.tga").substr(kTitle.size()));
    r = zoltpack("'?.tga' 'x?.jpg' /JF /50", d.path);
    EXPECT_EQ(r.out, progress("a.tga", "x?.jpg") + error_line(-43, "a.tga") + progress("b.tga", "x?.jpg") +
                         error_line(-43, "b.tga"));
    EXPECT_FALSE(zt::file_exists(d / "?.jpg"));
    EXPECT_FALSE(zt::file_exists(d / "x?.jpg"));
}

TEST_F(PackShell, AFailedLoadShowsZeroAndCreatesNothing) {
    ASSERT_TRUE(pk::plasma(d.path, "big.ppm", 200, 150));
    ASSERT_TRUE(pk::sh("pnmquant 64 big.ppm 2>/dev/null | pamtogif > g.gif 2>/dev/null && head -c 3000 g.gif > cut.gif",
                       d.path));
    auto r = zoltpack("cut.gif cut.jpg /JF /50", d.path);
    EXPECT_EQ(r.out, progress("cut.gif", "cut.jpg") + error_line(0, "cut.gif"));
    EXPECT_FALSE(zt::file_exists(d / "cut.jpg"));
}

TEST_F(PackShell, ShellExpandedListIsRefused) {
    auto before = bytes("b.tga");
    auto r = zoltpack("a.tga b.tga c.jpg /JF /50", d.path);
    EXPECT_EQ(r.out, kTitle + kUsage +
                         "ERROR ZOLTPACK takes two names, then option words that start with /; quote wildcard "
                         "patterns, e.g. zoltpack '*.tga' '*.jpg' /JF /50\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bytes("b.tga"), before);
}

TEST_F(PackShell, FilesWithoutAJobOrTooFewBits) {
    ASSERT_TRUE(
        pk::sh(zt::im_convert() + " p.ppm -colors 16 -type palette BMP3:four.bmp && printf 'hello' > x.tga", d.path));
    auto r = zoltpack("c.jpg out.cmp", d.path);
    EXPECT_EQ(r.out, progress("c.jpg", "out.cmp") + error_line(-9, "c.jpg"));
    r = zoltpack("four.bmp out.cmp", d.path);
    EXPECT_EQ(r.out, "\nZOLTPACK: error opening file four.bmp\n\a");
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    EXPECT_FALSE(zt::file_exists(d / "out.cmp"));
}

TEST_F(PackShell, QualityNeededForJfifAndJpegInTiff) {
    for (const char* f : {"/JF", "/JT", "/ZJF /PQ2"}) {
        auto r = zoltpack(std::string("a.tga out.x ") + f, d.path);
        EXPECT_EQ(r.out, progress("a.tga", "out.x") + error_line(-21, "a.tga")) << f;
        EXPECT_FALSE(zt::file_exists(d / "out.x"));
    }
}

TEST_F(PackShell, EscEndsOnlyTheFileBeingCompressed) {
    auto r = zoltpack("'*.tga' '*.jpg' /JF /50", d.path, {"ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_KEYS=ESC@1"});
    EXPECT_EQ(r.out, progress("a.tga", "a.jpg") + error_line(-29, "a.tga") + progress("b.tga", "b.jpg"));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    auto dj = zt::run("djpeg -strict -outfile b.ppm b.jpg", d.path);
    EXPECT_EQ(dj.status, 0);
}

// A target whose close fails (its last data may reach the disk only then) is a failed write,
// not a finished file; the source's close, of a file only read, reports nothing.
TEST_F(PackShell, TargetCloseFailureIsAWriteError) {
    int reported = 0;
    for (int n = 1; n <= 6; ++n) {
        std::vector<std::string> env = {"ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_KEYBOARD=none",
                                        "ZOLT_EMU_FAIL_CLOSE=" + std::to_string(n)};
        auto r = zoltpack("a.tga a.cmp /ZP", d.path, env);
        if (r.out.find("ERROR") == std::string::npos) continue;
        EXPECT_EQ(r.out, progress("a.tga", "a.cmp") + error_line(-5, "a.tga")) << n;
        ++reported;
    }
    EXPECT_EQ(reported, 1);
}

TEST_F(PackShell, FullDiskAndMissingBoard) {
    ASSERT_TRUE(pk::sh("mkdir tmp && cp a.tga z.tga", d.path));
    std::vector<std::string> env = {"ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_KEYBOARD=none", "TMP=" + (d / "tmp")};
    auto before = bytes("b.tga");
    auto r = zoltpack("b.tga /dev/full /JF /50", d.path, env);
    EXPECT_EQ(r.out, progress("b.tga", "/dev/full") + error_line(-5, "b.tga"));
    env.push_back("ZOLT_EMU_DISK_FULL=100");
    r = zoltpack("'*.tga' '*.cmp' /ZP", d.path, env);
    EXPECT_EQ(r.out, progress("a.tga", "a.cmp") + error_line(-5, "a.tga") + progress("b.tga", "b.cmp") +
                         error_line(-5, "b.tga") + progress("z.tga", "z.cmp") + error_line(-5, "z.tga"));
    EXPECT_EQ(bytes("b.tga"), before);
    EXPECT_EQ(zt::run("ls tmp | wc -l", d.path).out, "0\n");
    // a picture held in a swap file (no EMS, no XMS): nothing of it stays behind
    ASSERT_TRUE(pk::sh("pnmquant 64 p.ppm 2>/dev/null | pamtogif > g.gif 2>/dev/null", d.path));
    for (const char* full : {"100", "2000"}) {
        std::vector<std::string> swap = env;
        swap.back() = std::string("ZOLT_EMU_DISK_FULL=") + full;
        swap.push_back("ZOLT_EMU_EMS=off");
        swap.push_back("ZOLT_EMU_XMS=off");
        r = zoltpack("g.gif g.cmp /ZP", d.path, swap);
        EXPECT_NE(r.out.find("ERROR"), std::string::npos) << full;
        EXPECT_EQ(zt::run("ls tmp | wc -l", d.path).out, "0\n") << full;
    }
    env.pop_back();
    env.push_back("ZOLT_EMU_JPEG=none");
    r = zoltpack("'*.tga' '*.jpg' /JF /50", d.path, env);
    EXPECT_EQ(r.out, progress("a.tga", "a.jpg") + error_line(-1, "a.tga") + progress("b.tga", "b.jpg") +
                         error_line(-1, "b.tga") + progress("z.tga", "z.jpg") + error_line(-1, "z.tga"));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
}

}  // namespace
