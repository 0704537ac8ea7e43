// ZOLTUNPK run as a user runs it: command lines, names, progress and error lines, exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/dos/files.hpp"
#include "support/test_support.hpp"

namespace {

const std::string kTitle = "\nDOS - File to file software decompresion utility Version 3.0\n";
const std::string kUsage =
    "USEAGE: ZOLTUNPK <source file> <target file> [/option1]\n"
    "<source file> is any ZOLT, JFIF, or JTIF compressed file formats\n"
    "<target file> is any DOS file name\n"
    "[option1] /TGA8 decompress to 8bits color mapped TGA image file format\n"
    "          /TGA16 decompress to 16bits TGA image file format\n"
    "          default /TGA24 decompress to 24bits TGA image file format\n"
    "          /TGA32 decompress to 32bits TGA image file format\n"
    "          /TIF24 decompress to 24bits TIF image file format\n"
    "          /TIF8 decompress to 8bits color mapped TIF image file format\n"
    "          /BMP24 decompress to 24bits Windows BMP image file format\n"
    "          /BMP8 decompress to 8bits color mapped Windows BMP image file format\n"
    "          /PM24 decompress to 24bits OS/2 BMP image file format\n"
    "          /PM8 decompress to 8bits color mapped OS/2 BMP image file format\n"
    "          /PCX decompress to 8bits color mapped PCX image file format\n"
    "          /GIF decompress to 8bits color mapped GIF image file format\n"
    "DOS wildcards are also supported for <source file> and <target file>\n"
    "EXAMPLE ZOLTUNPK *.cmp *.TGA /TGA24\n"
    "  will decompress all cmp files to 24bits TGA files.\n";

std::string progress(const std::string& src, const std::string& dst) {
    return kTitle + "\nDecompressing image file " + src + " to " + dst;
}

std::string error_line(int code, const std::string& name) {
    return kTitle + "\nERROR " + std::to_string(code) + " DECOMPRESSING IMAGE FILE " + name + "\n";
}

class UnpackShell : public ::testing::Test {
protected:
    zt::TempDir d;
    void SetUp() override {
        auto r = zt::run(zt::im_convert() + " -size 16x8 gradient: -depth 8 g.ppm && " + zt::im_convert() +
                             " g.ppm pic.tga && cjpeg -outfile Photo.JPG g.ppm && echo hello > notes.txt",
                         d.path);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(UnpackShell, UsageWithTooFewNames) {
    auto r = zt::zoltunpk("", d.path);
    EXPECT_EQ(r.out, kTitle + kUsage + "ERROR NO <source file> and <target file> specified");
    EXPECT_EQ(r.status, 0);
    r = zt::zoltunpk("pic.tga", d.path);
    EXPECT_EQ(r.out, kTitle + kUsage + "ERROR NO <target file> specified");
    EXPECT_EQ(r.status, 0);
}

TEST_F(UnpackShell, ShellExpandedWildcardsAreRefusedBeforeAnyFileIsTouched) {
    auto before = zt::read_file(d / "pic.tga");
    // What `zoltunpk *.tga *.JPG` looks like after the shell expanded it.
    auto r = zt::zoltunpk("Photo.JPG g.ppm pic.tga", d.path);
    EXPECT_EQ(r.out.substr(0, kTitle.size() + kUsage.size()), kTitle + kUsage);
    EXPECT_NE(r.out.find("'*.cmp'"), std::string::npos);  // asks to quote the patterns
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(zt::read_file(d / "pic.tga"), before);
}

// More than two names, whatever the cause, get the rule itself, and no file is touched.
TEST_F(UnpackShell, MoreThanTwoNamesGetTheRule) {
    const std::string rule =
        "ERROR ZOLTUNPK takes two names, then option words that start with /; quote wildcard patterns, e.g. "
        "zoltunpk '*.cmp' '*.tga' /TGA24\n";
    for (const char* args : {"Photo.JPG o.tga TGA16",  // the slash forgotten
                             "/GIF Photo.JPG o.gif",   // the option first
                             "Photo.JPG g.ppm pic.tga /TGA8"}) {
        SCOPED_TRACE(args);
        auto r = zt::zoltunpk(args, d.path);
        EXPECT_EQ(r.out, kTitle + kUsage + rule);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(zt::file_exists(d / "o.tga"));
        EXPECT_FALSE(zt::file_exists(d / "o.gif"));
    }
}

// Every setting is read when the machine starts: a value or a name that cannot be read gets
// one line on standard error naming it and what it takes, and status 1 before any file is
// touched.
TEST_F(UnpackShell, MachineSettingsAreCheckedBeforeAnyFile) {
    struct Case {
        const char* setting;
        const char* line;  // empty: accepted
    } cases[] = {
        {"ZOLT_EMU_EMS=of", "ZOLT_EMU_EMS: cannot read 'of'; it takes on, off, badsig or broken\n"},
        {"ZOLT_EMU_CONV_KB=abc", "ZOLT_EMU_CONV_KB: cannot read 'abc'; it takes a number of KB from 0 to 4194304\n"},
        {"ZOLT_EMU_KEYBOARD=nonee", "ZOLT_EMU_KEYBOARD: cannot read 'nonee'; it takes none or tty\n"},
        {"ZOLT_EMU_KEYS=FOO",
         "ZOLT_EMU_KEYS: cannot read 'FOO'; it takes keys ESC, ENTER, SPACE, TAB, one character or 0xNNNN, each "
         "with an optional @n, separated by commas\n"},
        {"ZOLT_EMU_KEYS=0xZZ@99999999999999999999999", nullptr},
        {"ZOLT_EMU_EMSS=off", "ZOLT_EMU_EMSS: no such setting of the emulated machine (the README lists them)\n"},
        {"ZOLT_EMU_FAIL_READ=-3", nullptr},
        {"ZOLT_EMU_EMS_FRAME=0x800", nullptr},
        {"ZOLT_EMU_ADAPTER=vga:3", nullptr},
        {"ZOLT_EMU_JPEG=300", nullptr},
        {"ZOLT_EMU_CLOCK=slow", "ZOLT_EMU_CLOCK: cannot read 'slow'; it takes real or virtual\n"},
        {"ZOLT_EMU_EMS=off", ""},
        {"ZOLT_EMU_CONV_KB=0x200", ""},
        {"ZOLT_EMU_EMS_FRAME=D000h", ""},
        {"ZOLT_EMU_KEYS=A,ESC@5,0x011B", ""},
        {"ZOLT_EMU_ADAPTER=et4000:512,hicolor=0", ""},
        {"ZOLT_EMU_ADAPTER=et4000:1024,hicolor", ""},  // a bare flag word is on
        {"ZOLT_EMU_ADAPTER=ati,hicolorbios", ""},
        {"ZOLT_EMU_ADAPTER=et4000,hicolour", nullptr},  // unknown words stay refused
        {"ZOLT_EMU_ADAPTER=et4000,dactype", nullptr},   // and so do bare words that are no flags
        {"ZOLT_EMU_JPEG=0x348", ""},
        {"ZOLT_EMU_SCREEN=png:frames", ""},
        {"ZOLT_EMU_DISK_FULL=", ""},  // empty: unset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        auto r = zt::zoltunpk("Photo.JPG o.tga", d.path, {"ZOLT_EMU_CLOCK=virtual", c.setting});
        if (c.line && *c.line == '\0') {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, DOSERR_NO_MORE);
            EXPECT_TRUE(zt::file_exists(d / "o.tga"));
            std::remove((d / "o.tga").c_str());
            continue;
        }
        if (c.line) {
            EXPECT_EQ(r.err, c.line);
        }
        EXPECT_EQ(r.err.find(std::string(c.setting).substr(0, std::string(c.setting).find('=')) + ": "), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(zt::file_exists(d / "o.tga"));
    }
}

TEST_F(UnpackShell, NoSuchFileExitsWithTheLineLength) {
    auto r = zt::zoltunpk("'nothing*.cmp' out.tga", d.path);
    std::string line = "zoltpack: no such file nothing*.cmp\n";
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.status, static_cast<int>(line.size()));
}

TEST_F(UnpackShell, EachKindOfMatchGetsItsLines) {
    // A raster file is refused with -9, a file of no known kind gets the "error opening" line and
    // a bell, and every line comes in the order of the sorted matches.
    auto r = zt::zoltunpk("'*' 'out.*' /tga16", d.path);
    std::string want = kTitle + "\nDecompressing image file Photo.JPG to out.JPG";
    EXPECT_EQ(r.out.substr(0, want.size()), want);
    EXPECT_NE(r.out.find("\nzoltpack: error opening file notes.txt\n\a"), std::string::npos);
    EXPECT_NE(r.out.find(progress("pic.tga", "out.tga") + error_line(-9, "pic.tga")), std::string::npos);
    EXPECT_NE(r.out.find("\nzoltpack: error opening file g.ppm\n\a"), std::string::npos);
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
}

TEST_F(UnpackShell, PairingNamesEachTargetOrUsesOneName) {
    zt::write_file(d / "b.tga", zt::read_file(d / "pic.tga"));
    auto r = zt::zoltunpk("'*.TGA' 'new*.bmp' /BMP24", d.path);
    EXPECT_EQ(r.out, progress("b.tga", "newb.bmp") + error_line(-9, "b.tga") + progress("pic.tga", "newpic.bmp") +
                         error_line(-9, "pic.tga"));
    // '?' alone does not pair: every match goes to the one literal name.
    r = zt::zoltunpk("'?.tga' '?.out'", d.path);
    EXPECT_EQ(r.out, progress("b.tga", "?.out") + error_line(-9, "b.tga"));
}

TEST_F(UnpackShell, NamesInAnotherCaseAndDirectoryParts) {
    mkdir((d / "Sub").c_str(), 0755);
    zt::write_file(d / "Sub/X.Tga", zt::read_file(d / "pic.tga"));
    auto r = zt::zoltunpk("'PIC.TGA' o.tga", d.path);
    EXPECT_EQ(r.out, progress("pic.tga", "o.tga") + error_line(-9, "pic.tga"));
    r = zt::zoltunpk("'sub\\*.tga' 'out/*.tga'", d.path);
    EXPECT_EQ(r.out, progress("sub\\X.Tga", "out/X.tga") + error_line(-9, "X.Tga"));
    r = zt::zoltunpk(zt::sh_quote(d.path + "/SUB/*.TGA") + " x", "/");
    EXPECT_EQ(r.out, progress(d.path + "/SUB/X.Tga", "x") + error_line(-9, "X.Tga"));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
}

// Several sources that name one target, as one name for all or as paired names that meet
// (names differing only in case are one file, as on DOS): the first writes it, even over a file
// from before the run; each later one gets the creation error and the run goes on.
TEST_F(UnpackShell, ATargetThisRunHasWrittenIsNotWrittenAgain) {
    ASSERT_EQ(zt::run("cjpeg -quality 40 -outfile b.jpg g.ppm && cp b.jpg photo.jpg && mkdir out", d.path).status, 0);
    ASSERT_EQ(zt::zoltunpk("Photo.JPG first.tga", d.path).status, DOSERR_NO_MORE);
    zt::write_file(d / "o.tga", std::string("from before the run"));
    auto r = zt::zoltunpk("'*.jpg' o.tga", d.path);
    EXPECT_EQ(r.out, progress("Photo.JPG", "o.tga") + progress("b.jpg", "o.tga") + error_line(-43, "b.jpg") +
                         progress("photo.jpg", "o.tga") + error_line(-43, "photo.jpg"));
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    EXPECT_EQ(zt::read_file(d / "o.tga"), zt::read_file(d / "first.tga"));
    r = zt::zoltunpk("'*.jpg' 'out/*.tga'", d.path);
    EXPECT_EQ(r.out, progress("Photo.JPG", "out/Photo.tga") + progress("b.jpg", "out/b.tga") +
                         progress("photo.jpg", "out/photo.tga") + error_line(-43, "photo.jpg"));
    EXPECT_EQ(zt::read_file(d / "out/Photo.tga"), zt::read_file(d / "first.tga"));
    EXPECT_FALSE(zt::file_exists(d / "out/photo.tga"));
}

// A source without a wildcard (an unquoted pattern the shell expanded into one file) and a
// target with one: the target is a literal name that cannot be created, and the rule is
// stated above the error line. With a wildcard in the source the error line comes alone.
TEST_F(UnpackShell, AWildcardTargetForOneNamedSourceGetsTheRule) {
    const std::string rule =
        "ERROR ZOLTUNPK takes two names, then option words that start with /; quote wildcard patterns, e.g. "
        "zoltunpk '*.cmp' '*.tga' /TGA24\n";
    auto r = zt::zoltunpk("Photo.JPG 'out/*.tga' /TGA24", d.path);
    EXPECT_EQ(r.out,
              progress("Photo.JPG", "out/*.tga") + kTitle + rule + "\nERROR -43 DECOMPRESSING IMAGE FILE Photo.JPG\n");
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    r = zt::zoltunpk("photo.jpg 'o?.bmp' /BMP8", d.path);
    EXPECT_EQ(r.out,
              progress("Photo.JPG", "o?.bmp") + kTitle + rule + "\nERROR -43 DECOMPRESSING IMAGE FILE Photo.JPG\n");
    r = zt::zoltunpk("'Photo.JP?' 'o?.tga'", d.path);
    EXPECT_EQ(r.out, progress("Photo.JPG", "o?.tga") + error_line(-43, "Photo.JPG"));
    EXPECT_FALSE(zt::file_exists(d / "o?.tga"));
    EXPECT_FALSE(zt::file_exists(d / "o?.bmp"));
}

TEST_F(UnpackShell, ATargetThatIsTheSourceIsRefused) {
    auto before = zt::read_file(d / "Photo.JPG");
    auto r = zt::zoltunpk("photo.jpg PHOTO.JPG", d.path);
    EXPECT_EQ(r.out, progress("Photo.JPG", "PHOTO.JPG") + error_line(-43, "Photo.JPG"));
    r = zt::zoltunpk("'*.jpg' '*.*'", d.path);
    EXPECT_EQ(r.out, progress("Photo.JPG", "Photo.JPG") + error_line(-43, "Photo.JPG"));
    EXPECT_EQ(zt::read_file(d / "Photo.JPG"), before);
}

}  // namespace
