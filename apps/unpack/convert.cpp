#include "apps/unpack/convert.hpp"

#include "lib/buffer/reduce.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/decode_driver.hpp"
#include "lib/formats/bmp_write.hpp"
#include "lib/formats/gif_write.hpp"
#include "lib/formats/pcx_write.hpp"
#include "lib/formats/tga_write.hpp"
#include "lib/formats/tif_write.hpp"
#include "platform/dos/files.hpp"

int16_t bmp_style = BMP_STYLE_WINDOWS;
int16_t bmp_depth = 24;

namespace {

// Where a streamed file's rows go. The decoder hands rows over in its own order; each row is
// put at its place in the picture: a BMP holds the bottom row first, a TIFF the top row
// first. When the decode order is the file's order the rows are written one after another;
// otherwise each one is written at its own place, counted back from the end.
struct StreamPlacement {
    int32_t height = 0;
    int32_t received = 0;
    uint32_t data = 0;      // file offset of the first stored row
    uint32_t row_size = 0;  // bytes of one stored row
    uint32_t step = 0;      // bytes of one row in the decoder's buffer
    bool reversed = false;
};
StreamPlacement g_place;

int16_t place_begin(int16_t handle, int16_t width, int16_t height, uint32_t row_size, bool reversed) {
    int32_t at = dos_seek(handle, 0, DOS_SEEK_CUR);
    if (at < 0) return ERR_SEEK;
    g_place = StreamPlacement{};
    g_place.height = height;
    g_place.data = static_cast<uint32_t>(at);
    g_place.row_size = row_size;
    g_place.step = 3u * uint32_t(width);
    g_place.reversed = reversed;
    return 1;
}

// Writes count rows of 3 x width bytes through `put`, each at its place. Rows past the height
// are dropped.
template <class Put>
int16_t place_rows(int16_t handle, uint8_t* rows, int16_t count, Put put) {
    int32_t left = g_place.height - g_place.received;
    if (count > left) count = static_cast<int16_t>(left < 0 ? 0 : left);
    if (count <= 0) return 1;
    if (!g_place.reversed) {
        g_place.received += count;
        return put(handle, rows, count);
    }
    for (int16_t k = 0; k < count; ++k) {
        uint32_t line = static_cast<uint32_t>(g_place.height - 1 - g_place.received);
        int64_t pos = int64_t(g_place.data) + int64_t(line) * g_place.row_size;
        if (dos_seek(handle, static_cast<int32_t>(pos), DOS_SEEK_SET) != pos) return ERR_SEEK;
        int16_t r = put(handle, rows + uint32_t(k) * g_place.step, int16_t(1));
        if (r != 1) return r;
        ++g_place.received;
    }
    return 1;
}

// The VBuf targets: the decoded image, reduced to 256 colours unless it already holds palette
// indices, goes to the format's writer.
template <class Writer>
int16_t write_decoded(VBuf* image, int16_t decoded, Writer write) {
    if (decode_options.vbuf_filled != 1) {
        vbuf_free(image);
        return ERR_NO_MEMORY;
    }
    // The decode driver filled the buffer from its last row upwards.
    image->orientation = decode_options.rows_top_down == 1 ? ORIENT_BOTTOM_UP : ORIENT_TOP_DOWN;
    if (!(decode_options.palette_image == 1 && image->bits == 8)) {
        image->byte_order = 1;
        // reduced where the pixels are: the picture is never held twice
        int16_t r = reduce_in_place(image);
        if (r != 1) {
            vbuf_free(image);
            return r;
        }
    }
    int16_t w = write(image);
    vbuf_free(image);
    return w <= 0 ? w : decoded;
}

// The targets that have no streamed form (PCX, GIF): the whole picture is decoded into an
// image buffer and handed to the writer through write_decoded. type_ok false (the type asked
// for is not the writer's) gives ERR_OUTPUT_TYPE once the decoder has been reset.
template <class Writer>
int16_t convert_whole(const std::string& src, const std::string& dst, bool type_ok, int16_t family, Writer write) {
    int16_t r = dec_reset(src);
    if (r <= 0) return r;
    decode_options.to_vbuf = 1;
    if (!type_ok) return ERR_OUTPUT_TYPE;
    decode_options.out_bytes_per_pixel = 3;
    decode_options.out_family = family;
    VBuf image{};
    r = decode_compressed_file(src, dst, &image, nullptr, nullptr, nullptr);
    if (r <= 0) {
        vbuf_free(&image);
        return r;
    }
    return write_decoded(&image, r, write);
}

}  // namespace

int16_t bmp_sink_begin(const std::string& path, int16_t width, int16_t height, int16_t, int16_t, int16_t, int16_t) {
    int16_t h = bmp_wopen(path, width, height, bmp_style);
    if (h <= 0) return h;
    int16_t r = place_begin(h, width, height, bmp_stream_row_size(), decode_options.rows_top_down == 1);
    if (r != 1) {
        // the step before has failed; that status is the one reported
        (void)bmp_wclose(h);
        return r;
    }
    return h;
}

int16_t bmp_sink_row(int16_t handle, uint8_t* rows, int16_t count, int16_t) {
    return place_rows(handle, rows, count, [](int16_t h, uint8_t* r, int16_t n) { return bmp_wrows(h, r, n); });
}

int16_t bmp_sink_end(int16_t handle) { return bmp_wclose(handle); }

int16_t tif_sink_begin(const std::string& path, int16_t width, int16_t height, int16_t bits, int16_t, int16_t,
                       int16_t) {
    int16_t h = tif_wopen(path, width, height, bits, nullptr);
    if (h <= 0) return h;
    int16_t r = place_begin(h, width, height, tif_stream_row_bytes(), decode_options.rows_top_down == 0);
    if (r != 1) {
        // the step before has failed; that status is the one reported
        (void)tif_wclose(h);
        return r;
    }
    return h;
}

int16_t tif_sink_row(int16_t handle, uint8_t* rows, int16_t count, int16_t bits) {
    return place_rows(handle, rows, count,
                      [bits](int16_t h, uint8_t* r, int16_t n) { return tif_wrows(h, r, n, bits); });
}

int16_t tif_sink_end(int16_t handle) { return tif_wclose(handle); }

int16_t convert_to_tga(const std::string& src, const std::string& dst, int16_t type) {
    int16_t r = dec_reset(src);
    if (r <= 0) return r;
    int16_t bytes;
    switch (type) {
        case OUT_TGA8: bytes = 3; break;
        case OUT_TGA16: bytes = 2; break;
        case OUT_TGA24: bytes = 3; break;
        case OUT_TGA32: bytes = 4; break;
        default: return ERR_OUTPUT_TYPE;
    }
    decode_options.out_bytes_per_pixel = bytes;
    decode_options.to_vbuf = type == OUT_TGA8 ? 1 : 0;
    decode_options.out_family = 0;
    VBuf image{};
    r = decode_compressed_file(src, dst, &image, nullptr, nullptr, nullptr);
    if (r <= 0 || type != OUT_TGA8) {
        vbuf_free(&image);
        return r;
    }
    return write_decoded(&image, r, [&](VBuf* v) { return tga_write(dst, v, 8); });
}

int16_t convert_to_pcx(const std::string& src, const std::string& dst, int16_t type) {
    return convert_whole(src, dst, type == OUT_PCX, 2, [&](VBuf* v) { return pcx_write(dst, v, 8); });
}

int16_t convert_to_gif(const std::string& src, const std::string& dst, int16_t type) {
    return convert_whole(src, dst, type == OUT_GIF, 1, [&](VBuf* v) { return gif_write(dst, v, 8); });
}

int16_t convert_to_bmp(const std::string& src, const std::string& dst, int16_t type) {
    int16_t r = dec_reset(src);
    if (r <= 0) return r;
    decode_options.to_vbuf = 1;
    switch (type) {
        case OUT_BMP4: bmp_depth = 4, bmp_style = BMP_STYLE_WINDOWS; break;
        case OUT_BMP8: bmp_depth = 8, bmp_style = BMP_STYLE_WINDOWS; break;
        case OUT_BMP24: bmp_depth = 24, bmp_style = BMP_STYLE_WINDOWS; break;
        case OUT_PM4: bmp_depth = 4, bmp_style = BMP_STYLE_OS2; break;
        case OUT_PM8: bmp_depth = 8, bmp_style = BMP_STYLE_OS2; break;
        case OUT_PM24: bmp_depth = 24, bmp_style = BMP_STYLE_OS2; break;
        default: return ERR_OUTPUT_TYPE;
    }
    decode_options.out_bytes_per_pixel = 3;
    decode_options.out_family = 5;
    decode_options.bmp_stream_bits = bmp_depth;
    VBuf image{};
    r = decode_compressed_file(src, dst, &image, bmp_sink_begin, bmp_sink_row, bmp_sink_end);
    if (r <= 0 || bmp_depth == 24) {
        vbuf_free(&image);
        return r;
    }
    int16_t depth = bmp_depth, style = bmp_style;
    return write_decoded(&image, r, [&](VBuf* v) { return bmp_write(dst, v, depth, style); });
}

int16_t convert_to_tif(const std::string& src, const std::string& dst, int16_t type) {
    int16_t r = dec_reset(src);
    if (r <= 0) return r;
    decode_options.to_vbuf = 1;
    decode_options.out_family = 3;
    switch (type) {
        case OUT_TIF8: decode_options.tif_stream_bits = 8; break;
        case OUT_TIF24: decode_options.tif_stream_bits = 24; break;
        default: return ERR_OUTPUT_TYPE;
    }
    decode_options.out_bytes_per_pixel = 3;
    VBuf image{};
    r = decode_compressed_file(src, dst, &image, tif_sink_begin, tif_sink_row, tif_sink_end);
    if (r <= 0 || type == OUT_TIF24) {
        vbuf_free(&image);
        return r;
    }
    return write_decoded(&image, r, [&](VBuf* v) { return tif_write(dst, v, 8); });
}
