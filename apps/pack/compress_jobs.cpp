/*
 * Runs one compress job per source format through a shared frame. set_compress_options resets and
 * fills the global encode options, the file is probed and must match the job's kind, and the
 * source is made readable row by row. A palette is built when the options keep one, and
 * compress_file writes the target. A TGA of more than 8 bits skips the conversion load:
 * tga_truecolor_palette loads the whole file into a buffer and counts the colours of every row.
 * Every other source is loaded into the row source by the job's loader, and build_palette_256
 * works from there. The options must be set before the TIFF branch reads them.
 */
#include "apps/pack/compress_jobs.hpp"

#include <cstring>

#include "apps/pack/compress_driver.hpp"
#include "lib/buffer/palette.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/quality.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/detect.hpp"
#include "lib/formats/read_frame.hpp"
#include "lib/formats/tga_read.hpp"

namespace {

using Loader = int16_t (*)(const std::string&, int16_t*, int16_t*, uint16_t, int16_t, uint8_t*);

// The frame every job shares: options, the probe, the format step, the driver.
int16_t run_job(const std::string& source, const std::string& target, int16_t format, int16_t quality,
                int16_t save_palette, int16_t kind, Loader loader) {
    // Anything but a positive status ends the job before the source is opened.
    int16_t r = set_compress_options(format, quality, save_palette);
    if (r <= 0) return r;
    // Row order 2: bottom row first. A TIFF comes top row first whatever the order (JPEG-in-TIFF
    // output asks for 0); its job marks the rows top-down.
    int16_t order = 2;
    if (kind == PROBE_TIF) {
        encode_options.top_down = 1;
        // Order 0 is asked only for JPEG-in-TIFF output: jfif_stream is 0 only for CF_JTIF and
        // CF_ZJT, and zolt_output is 0 for everything but CF_ZOLT.
        if (encode_options.jfif_stream == 0 && encode_options.zolt_output == 0) order = 0;
    }
    int16_t k = probe_file_type(source);
    // Recorded before the kind check, so the options carry the probed kind even when the job then
    // fails with ERR_BAD_FORMAT.
    encode_options.source_kind = k;
    if (k != kind) return ERR_BAD_FORMAT;
    // Zeroed before any palette step: the own format writes all 768 bytes.
    uint8_t palette[768] = {};
    int16_t width = 0, height = 0;
    uint8_t grey = 0;
    if (kind == PROBE_TGA && probe_tga_depth != 8) {
        // A TGA file of more than 8 bits is read by the driver straight from the file.
        if (encode_options.no_palette == 0) {
            r = tga_truecolor_palette(source, palette);
            if (r < 0) return r;
        }
    } else {
        // An 8-bit TGA goes through the conversion load and is then recorded with the TIFF source
        // kind.
        if (kind == PROBE_TGA) encode_options.source_kind = PROBE_TIF;
        // The loader fills width, height and grey. A return of 0 or less passes straight back,
        // which is where the job's 0 for a failed conversion load comes from.
        r = loader(source, &width, &height, VBUF_ALLOC_NO_CONV, order, &grey);
        if (r <= 0) return r;
        // A grey source carries no palette, whatever save_palette asked.
        if (grey == 1) encode_options.no_palette = 1;
        if (encode_options.no_palette == 0) {
            r = build_palette_256(palette);
            if (r < 0) {
                // The loader opened the row source, so a failed palette build closes it here; past
                // this point compress_file releases it, because keep is 0.
                rowsrc_close();
                return r;
            }
        }
    }
    // On the direct TGA path width and height are still 0, and the driver takes the file's own
    // size.
    return compress_file(source, target, palette, static_cast<uint16_t>(width), static_cast<uint16_t>(height), grey, 0);
}

}  // namespace

// The codec buffer, top_down, half_height and quality_factor are reset before the range check, so
// a rejected format still leaves the options reset. For example, CF_JTIF gives zolt_output 0,
// jfif_stream 0 and no_palette 1, while CF_ZOLT with save_palette 1 gives zolt_output 1,
// jfif_stream 1 and no_palette 0.
int16_t set_compress_options(int16_t format, int16_t quality, int16_t save_palette) {
    EncodeOptions& o = encode_options;
    codec_buffer = nullptr;
    codec_buffer_size = 0;
    o.top_down = 0;
    o.half_height = 0;
    o.jfif_stream = 1;
    o.quality_factor = 4;
    decode_state.rows_single = 0;
    if (format < CF_ZOLT || format > CF_ZJT) return ERR_BAD_FORMAT;
    o.zolt_output = format == CF_ZOLT ? 1 : 0;
    o.jfif_stream = format == CF_JTIF || format == CF_ZJT ? 0 : 1;
    o.no_palette = format == CF_ZOLT && save_palette == 1 ? 0 : 1;
    return set_quality(quality);
}

int16_t compress_tga(const std::string& source, const std::string& target, int16_t format, int16_t quality,
                     int16_t save_palette) {
    return run_job(source, target, format, quality, save_palette, PROBE_TGA, tga_load_for_convert);
}

int16_t compress_pcx(const std::string& source, const std::string& target, int16_t format, int16_t quality,
                     int16_t save_palette) {
    return run_job(source, target, format, quality, save_palette, PROBE_PCX, pcx_load_for_convert);
}

int16_t compress_bmp(const std::string& source, const std::string& target, int16_t format, int16_t quality,
                     int16_t save_palette) {
    return run_job(source, target, format, quality, save_palette, PROBE_BMP, bmp_load_for_convert);
}

int16_t compress_gif(const std::string& source, const std::string& target, int16_t format, int16_t quality,
                     int16_t save_palette) {
    return run_job(source, target, format, quality, save_palette, PROBE_GIF, gif_load_for_convert);
}

int16_t compress_tif(const std::string& source, const std::string& target, int16_t format, int16_t quality,
                     int16_t save_palette) {
    return run_job(source, target, format, quality, save_palette, PROBE_TIF, tif_load_for_convert);
}

// An 8-bit file is loaded, freed and answered with 1, leaving the palette untouched.
int16_t tga_truecolor_palette(const std::string& source, uint8_t* palette) {
    ImageInfo info;
    if (read_image_info(source, &info) != 1 || info.format != FMT_TGA) return ERR_BAD_FORMAT;
    VBuf v{};
    int16_t r = tga_load(source, &v, READ_TO_VBUF, VBUF_ALLOC_NO_CONV, 0, 0);
    if (r != 1) return r;
    if (v.bits <= 8) {
        vbuf_free(&v);
        return 1;
    }
    auto* hist = static_cast<ColorHistogram*>(far_alloc(sizeof(ColorHistogram)));
    auto* row = hist ? static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(v.row_bytes))) : nullptr;
    if (!hist || !row) {
        far_free(hist);
        vbuf_free(&v);
        return ERR_NO_MEMORY;
    }
    std::memset(hist, 0, sizeof(ColorHistogram));
    // These are the bytes a row must yield. A width of 100 at 24 bits gives (2400 + 7) / 8 = 300,
    // and a shorter read means the file ended early.
    const int32_t need = static_cast<int32_t>((int64_t(v.width) * v.bits + 7) / 8);
    int16_t status = 1;
    for (int16_t y = 0; y < v.height; ++y) {
        if (vbuf_read_row(&v, row, y, static_cast<uint32_t>(v.row_bytes)) < need) {
            status = ERR_READ;
            break;
        }
        pal_histogram(row, v.width, v.bits, hist, v.byte_order);
    }
    if (status == 1) {
        uint8_t built[768] = {};
        // The pixel count over 256: a 640x480 file gives 307200 >> 8 = 1200.
        uint32_t target = (uint32_t(uint16_t(v.width)) * uint32_t(uint16_t(v.height))) >> 8;
        pal_build(target, hist, COLOR_CODES, built, 256, 0);
        // The palette is written only on success, so a read failure leaves the caller's palette as
        // it was.
        std::memcpy(palette, built, sizeof built);
    }
    far_free(row);
    far_free(hist);
    vbuf_free(&v);
    return status;
}
