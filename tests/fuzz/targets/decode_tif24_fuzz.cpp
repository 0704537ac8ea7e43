// The decoder in each mode through the decode driver to the streamed 24-bit TIFF target.
#include "apps/unpack/convert.hpp"
#include "fuzz/targets/fuzz_target.hpp"

ZOLT_FUZZ_TARGET(decode_tif24) {
    zf::run_file(data, size, zf::Output::tif,
                 [](const std::string& src, const std::string& dst) { return convert_to_tif(src, dst, OUT_TIF24); });
}
