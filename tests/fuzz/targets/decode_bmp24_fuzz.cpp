// The decoder in each mode through the decode driver to the streamed 24-bit BMP target, in
// both header styles: every row goes to its place through the BMP row sink.
#include "apps/unpack/convert.hpp"
#include "fuzz/targets/fuzz_target.hpp"

ZOLT_FUZZ_TARGET(decode_bmp24) {
    int16_t type = zf::variant(size, 2) ? OUT_PM24 : OUT_BMP24;
    zf::run_file(data, size, zf::Output::bmp,
                 [type](const std::string& src, const std::string& dst) { return convert_to_bmp(src, dst, type); });
}
