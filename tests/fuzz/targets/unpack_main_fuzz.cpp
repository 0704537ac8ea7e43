// ZOLTUNPK's whole program on a fuzzed command line and fuzzed files (the input's layout and
// the checks are program_road.hpp's). A target the program reports as written must be as long
// as its own header says, in the kind the option words chose.
#include "apps/unpack/convert.hpp"
#include "apps/unpack/decomp_main.hpp"
#include "fuzz/targets/program_road.hpp"
#include "support/test_support.hpp"

namespace {

zf::Output output_kind(int16_t type) {
    switch (type) {
        case OUT_TGA8:
        case OUT_TGA16:
        case OUT_TGA24:
        case OUT_TGA32: return zf::Output::tga;
        case OUT_TIF8:
        case OUT_TIF24: return zf::Output::tif;
        case OUT_PCX: return zf::Output::pcx;
        case OUT_GIF: return zf::Output::gif;
        default: return zf::Output::bmp;
    }
}

}  // namespace

ZOLT_FUZZ_TARGET(unpack_main) {
    static const zf::Program unpack = {decomp_main, "zoltunpk", "zoltpack", [] { OutputType = OUT_TGA24; },
                                       [](const std::string& path) {
                                           std::string why =
                                               zf::output_fault(output_kind(OutputType), zt::read_file(path));
                                           zf::check(why.empty(), why);
                                       }};
    zf::fuzz_program(data, size, unpack);
}
