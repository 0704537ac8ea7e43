#include "apps/unpack/convert.hpp"

#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/codec/dec_callbacks.hpp"
#include "lib/codec/decode_driver.hpp"

// 16, 24 and 32-bit TGA targets are written by the decode driver itself, header and rows.
int16_t convert_to_tga(const std::string& src, const std::string& dst, int16_t type) {
    int16_t bytes;
    switch (type) {
        case OUT_TGA16: bytes = 2; break;
        case OUT_TGA24: bytes = 3; break;
        case OUT_TGA32: bytes = 4; break;
        default: return ERR_OUTPUT_TYPE;  // 8-bit TGA comes with the raster writers
    }
    int16_t r = dec_reset(src);
    if (r <= 0) return r;
    out_bytes_per_pixel = bytes;
    to_vbuf = 0;
    out_family = 0;
    VBuf image{};
    r = decode_compressed_file(src, dst, &image, nullptr, nullptr, nullptr);
    vbuf_free(&image);
    return r;
}

// The other targets arrive with the raster writers.
int16_t convert_to_bmp(const std::string&, const std::string&, int16_t) { return ERR_OUTPUT_TYPE; }
int16_t convert_to_tif(const std::string&, const std::string&, int16_t) { return ERR_OUTPUT_TYPE; }
int16_t convert_to_pcx(const std::string&, const std::string&, int16_t) { return ERR_OUTPUT_TYPE; }
int16_t convert_to_gif(const std::string&, const std::string&, int16_t) { return ERR_OUTPUT_TYPE; }
