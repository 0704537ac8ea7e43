// What the ZOLTPACK program tests share: the program's texts, running it, sample pictures made
// by outside tools, and picture comparisons through ImageMagick.
#pragma once
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace pk {

inline const std::string kTitle = "\nDOS - File to file software compression utility Version 3.0\n";
inline const std::string kUsage =
    "USEAGE: ZOLTPACK <source file> <target file> [/option1] [/option2] \n"
    "<source file> is any TARGA, GIF, PCX, 8 or 24 bits TIF, 8 or 24 bits BMP\n"
    "<target file> is any DOS file name\n"
    "[option1] /ZP (ZOLT compression with VGA palette.)\n"
    "          /Z default (ZOLT compression without the VGA palette.)\n"
    "          /ZJF (ZOLT JFIF ZOLT JPEG Interchange File Format)\n"
    "          /JF (JFIF JPEG Interchange File Format)\n"
    "          /ZJT (ZOLT JTIF JPEG TIF)\n"
    "          /JT (JTIF JPEG TIF)\n"
    "[option2] /# any number from 2 to 255\n"
    "          or the following options for ZOLT compression only\n"
    "          /PQ1  default ZOLT Perfect Quality compression option1\n"
    "          /PQ2  default ZOLT Perfect Quality compression option2\n"
    "          /QFS ZOLT Quality by far more important than Size\n"
    "          /QMS ZOLT Quality more important than Size\n"
    "          /QS  ZOLT Quality and Size are equally Important\n"
    "          /SQS ZOLT Size more important than Quality sharp\n"
    "          /SQT ZOLT Size more important than Quality less Tiling\n"
    "          /MCQ ZOLT Maximum Compression, keep Quality as good as possible\n"
    "          /MC  ZOLT Maximum Compression\n"
    "EXAMPLE   ZOLTPACK *.TGA *.cmp /ZP /PQ2    will compress all TGA files to ZOLT\n"
    "with palette at ZOLT Perfect Quality compression option2.\n";

inline std::string progress(const std::string& src, const std::string& dst) {
    return kTitle + "\nCompressing image file " + src + " to " + dst + "\n";
}
inline std::string error_line(int code, const std::string& name) {
    return kTitle + "\nERROR " + std::to_string(code) + " COMPRESSING IMAGE FILE " + name;
}

inline zt::RunResult zoltpack(const std::string& args, const std::string& cwd,
                              const std::vector<std::string>& env = zt::kProgramEnv) {
    return zt::run(zt::sh_quote(zt::program("zoltpack")) + " " + args, cwd, env);
}

// Runs a shell command in dir; true when it exits with 0.
inline bool sh(const std::string& cmd, const std::string& dir) { return zt::run(cmd, dir).status == 0; }

// ImageMagick's PSNR between two pictures (any formats it reads); -1 when it cannot compare.
inline double psnr(const std::string& a, const std::string& b, const std::string& dir) {
    const std::string cmp = zt::have_tool("compare-im6.q16") ? "compare-im6.q16" : "magick compare";
    auto r = zt::run(cmp + " -metric PSNR " + zt::sh_quote(a) + " " + zt::sh_quote(b) + " null: 2>&1", dir);
    try {
        return r.out.rfind("inf", 0) == 0 ? 99.0 : std::stod(r.out);
    } catch (...) {
        return -1;
    }
}

// A plasma picture of ImageMagick's with a fixed seed, as a PPM in dir.
inline bool plasma(const std::string& dir, const std::string& name, int w, int h, int seed = 7) {
    return sh(zt::im_convert() + " -size " + std::to_string(w) + "x" + std::to_string(h) + " -seed " +
                  std::to_string(seed) + " plasma:fractal -depth 8 " + zt::sh_quote(name),
              dir);
}

}  // namespace pk
