// Helpers of the viewer's tests: running ZOLTDISP, its fixed lines, and the frames it logged.
#pragma once
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace vt_view {

inline const std::string kTitle = "\nDOS - File to screen software deompression utility Version 3.0\n";
inline const std::string kUsage =
    "USEAGE: ZOLTDISP <source file> [/option1] [/option2] [/option3] [/option4]\n\n"
    "<source file> is any ZOLT, JFIF, or JTIF compressed file formats\n"
    "              or TGA, TIFF, PCX, GIF, BMP image file formats\n"
    "[option1] /TA for TARGA16, TARGA24, or TARGA32\n"
    " or       /V320  display to FAST SUPER VGA 320X200\n"
    "          /V640  display to FAST SUPER VGA 640X480\n"
    "          /V800  display to FAST SUPER VGA 800X600\n"
    "          /V1024 display to FAST SUPER VGA 1024X768\n"
    "[option2] /T# number of seconds to keep image displayed on the screen\n"
    "[option3] /X# the X (horizontal) position of the image displayed on the screen\n"
    "[option4] /Y# the Y (vertical) position of the image displayed on the screen\n\n"
    "EXAMPLE ZOLTDISP *.* /T4 /X20 /Y20\n"
    "Will display all image files to the VGA/SuperVGA screen at the best resolution\nfor the selected image file\n";
// The copy printed after a bad option word.
inline const std::string kUsageBad = kUsage + "\n\n";

inline std::string viewing(const std::string& name, bool targa = false) {
    return kTitle + "Viewing image file " + name + (targa ? " to TARGA screen" : " to VGA screen");
}
inline std::string error_line(int code, const std::string& name) {
    return kTitle + "ERROR " + std::to_string(code) + " VIEWING IMAGE FILE " + name + "\n";
}
inline std::string unreadable(int code, const std::string& name) {
    return error_line(code, name) + "ZOLTDISP: error opening file " + name + "\n\a";
}

// The program tests' machine: virtual clock, no keyboard, no window.
inline std::vector<std::string> view_env(std::vector<std::string> more = {}) {
    std::vector<std::string> env = zt::kProgramEnv;
    env.push_back("ZOLT_EMU_SCREEN=none");
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// Runs ZOLTDISP with a command line's words (already quoted for the shell).
inline zt::RunResult zoltdisp(const std::string& args, const std::string& cwd,
                              const std::vector<std::string>& env = view_env()) {
    return zt::run(zt::sh_quote(zt::program("zoltdisp")) + " " + args, cwd, env);
}

// The frame files of a directory, in the order they were logged.
inline std::vector<std::string> frame_files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind("frame-", 0) == 0) names.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A logged frame read back by netpbm, as 8-bit R, G, B rows from the top.
inline zt::Picture read_png(const std::string& path) {
    std::string pnm = path + ".pnm";
    auto r = zt::run("pngtopnm " + zt::sh_quote(path) + " > " + zt::sh_quote(pnm));
    if (r.status != 0) return zt::Picture{};
    return zt::read_pnm_file(pnm);
}

}  // namespace vt_view
