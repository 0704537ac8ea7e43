// The decoder in each mode (own format, JFIF, JPEG-in-TIFF, as the file says) through the
// decode driver to a 16-, 24- or 32-bit TGA file that the driver writes itself.
#include "apps/unpack/convert.hpp"
#include "fuzz/targets/fuzz_target.hpp"

ZOLT_FUZZ_TARGET(decode_tga) {
    static const int16_t types[] = {OUT_TGA24, OUT_TGA16, OUT_TGA32};
    int16_t type = types[zf::variant(size, 3)];
    zf::run_file(data, size, zf::Output::tga,
                 [type](const std::string& src, const std::string& dst) { return convert_to_tga(src, dst, type); });
}
