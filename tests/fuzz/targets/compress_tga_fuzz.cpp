// The compressor's TGA file source: a TGA file of any depth compressed by the coprocessor
// board to the own format (with its palette or without), JFIF or JPEG-in-TIFF. What a run
// reported as done is decoded again by the decompressor, which must take it whole.
#include <cstdio>

#include "apps/pack/compress_jobs.hpp"
#include "apps/unpack/convert.hpp"
#include "fuzz/targets/fuzz_target.hpp"
#include "lib/buffer/status.hpp"

ZOLT_FUZZ_TARGET(compress_tga) {
    struct Way {
        int16_t format, quality, save_palette;
    };
    static const Way ways[] = {{CF_ZOLT, -1, 1}, {CF_JFIF, 50, 0}, {CF_JTIF, 75, 0}, {CF_ZOLT, 120, 0}};
    const Way& w = ways[zf::variant(size, std::size(ways))];
    zf::run_file(data, size, zf::Output::none, [&w](const std::string& src, const std::string& dst) {
        int16_t rc = compress_tga(src, dst, w.format, w.quality, w.save_palette);
        if (rc == 0) return int16_t(ERR_READ);  // a conversion load failed: a failure without a code
        if (rc == 1) {
            std::string back = dst + ".TGA";
            int16_t d = convert_to_tga(dst, back, OUT_TGA24);
            zf::check(d == 1 || d == ERR_WRITE, "the compressed file decodes with " + std::to_string(d));
            std::remove(back.c_str());
        }
        return rc;
    });
}
