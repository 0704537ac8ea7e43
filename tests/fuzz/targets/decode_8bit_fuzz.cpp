// The decoder in each mode through the decode driver into an 8-bit image buffer (the file's
// palette, or the rows reduced to 256 colours), then to each 8- and 4-bit writer.
#include "apps/unpack/convert.hpp"
#include "fuzz/targets/fuzz_target.hpp"

ZOLT_FUZZ_TARGET(decode_8bit) {
    struct Way {
        int16_t (*convert)(const std::string&, const std::string&, int16_t);
        int16_t type;
        zf::Output kind;
    };
    static const Way ways[] = {
        {convert_to_tga, OUT_TGA8, zf::Output::tga}, {convert_to_bmp, OUT_BMP8, zf::Output::bmp},
        {convert_to_pcx, OUT_PCX, zf::Output::pcx},  {convert_to_gif, OUT_GIF, zf::Output::gif},
        {convert_to_tif, OUT_TIF8, zf::Output::tif}, {convert_to_bmp, OUT_BMP4, zf::Output::bmp},
        {convert_to_bmp, OUT_PM8, zf::Output::bmp},
    };
    const Way& w = ways[zf::variant(size, std::size(ways))];
    zf::run_file(data, size, w.kind,
                 [&w](const std::string& src, const std::string& dst) { return w.convert(src, dst, w.type); });
}
