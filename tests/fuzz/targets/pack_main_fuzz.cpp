// ZOLTPACK's whole program on a fuzzed command line and fuzzed files (the input's layout and
// the checks are program_road.hpp's). A target the program reports as written must decode
// again through the decompressor.
#include <cstdio>

#include "apps/pack/comp_main.hpp"
#include "apps/unpack/convert.hpp"
#include "fuzz/targets/program_road.hpp"
#include "lib/buffer/status.hpp"

ZOLT_FUZZ_TARGET(pack_main) {
    static const zf::Program pack = {comp_main, "zoltpack", "ZOLTPACK", [] { compress_settings = CompressSettings{}; },
                                     [](const std::string& path) {
                                         std::string back = path + ".BACK";
                                         int16_t d = convert_to_tga(path, back, OUT_TGA24);
                                         zf::check(d == 1 || d == ERR_WRITE,
                                                   "the compressed file decodes with " + std::to_string(d));
                                         std::remove(back.c_str());
                                     }};
    zf::fuzz_program(data, size, pack);
}
