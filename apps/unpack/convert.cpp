#include "apps/unpack/convert.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "lib/buffer/reduce.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/codec/codec_kernels.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/decode_driver.hpp"
#include "lib/formats/bmp_write.hpp"
#include "lib/formats/gif_write.hpp"
#include "lib/formats/pcx_write.hpp"
#include "lib/formats/tga_write.hpp"
#include "lib/formats/tif_write.hpp"
#include "lib/formats/write_io.hpp"
#include "platform/dos/files.hpp"
#include "platform/host_pages.hpp"

int16_t bmp_style = BMP_STYLE_WINDOWS;
int16_t bmp_depth = 24;
int16_t grey_streaming = 1;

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

// The 8-bit targets a grey picture streams to. Its palette is fixed (entry i = i, i, i), so no
// picture needs to be held: each row, a level a pixel (or, from a picture coded at half
// height, three equal bytes a pixel), is mapped to palette indices through a table of the 256
// levels (the index the nearest-colour mapping gives each level) and written at once. TGA, BMP and TIFF rows have a fixed size: a run of rows that comes in
// the file's opposite order is turned round and written at its place. PCX and GIF rows are
// coded one after another: they stream only when the rows come top row first.
enum GreyTarget : uint8_t { GREY_TGA, GREY_BMP, GREY_TIF, GREY_PCX, GREY_GIF };

struct GreySink {
    GreyTarget target = GREY_TGA;
    int16_t bmp_style = BMP_STYLE_WINDOWS;
    bool used = false;  // the decode took this road
    int16_t file = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t received = 0;
    uint32_t data = 0;      // file offset of the first stored row (fixed-size rows)
    uint32_t row_size = 0;  // bytes of one stored row
    bool reversed = false;  // the rows come in the file's opposite order
    uint8_t levels[256] = {};
    bool by_code = false;  // each level's index is that of its colour code (its top five bits)
    uint8_t palette[768] = {};
    std::vector<uint8_t> row;    // one row of indices (a PCX row with its even line)
    std::vector<uint8_t> coded;  // a PCX row's runs
    // Rows and PCX runs are gathered and written in pieces of about 128 KB (a write call
    // costs far more than copying the bytes). Rows that come in the file's opposite order
    // fill the piece from its end: its rows then lie in file order, one seek before them.
    // (GIF rows go to its coder as they come.) The piece is not cleared: every byte of it is
    // written before it is sent.
    std::unique_ptr<uint8_t[]> stage;
    uint32_t stage_size = 0;
    uint32_t fill = 0;        // bytes gathered (from the end when reversed)
    int32_t stage_first = 0;  // the rows gathered start with this received row (reversed)
};
GreySink g_grey;

// Arms the sink for a target before a decode.
void grey_arm(GreyTarget target, int16_t style = BMP_STYLE_WINDOWS) {
    g_grey.target = target;
    g_grey.bmp_style = style;
    g_grey.used = false;
    if (grey_streaming != 1) return;
    decode_options.grey_rows_to_sink = (target == GREY_PCX || target == GREY_GIF) ? 2 : 1;
}

int16_t grey_begin(const std::string& path, int16_t width, int16_t height, int16_t bits, int16_t, int16_t, int16_t) {
    GreySink& g = g_grey;
    if (bits != 8) return ERR_BITS;
    for (int i = 0; i < 256; ++i) g.palette[3 * i] = g.palette[3 * i + 1] = g.palette[3 * i + 2] = uint8_t(i);
    // The same table the 8-bit picture buffer's rows are mapped through.
    pal_table_build(g.palette, 256);
    pal_map_levels(g.levels, 256);
    g.by_code = true;
    for (int i = 0; i < 256; ++i) g.by_code = g.by_code && g.levels[i] == g.levels[i & ~7];
    g.used = true;
    g.width = width;
    g.height = height;
    g.received = 0;
    g.coded.clear();
    bool top_first = decode_options.rows_top_down == 1;
    int16_t h;
    switch (g.target) {
        case GREY_TGA:
            h = tga_wopen8(path, width, height, g.palette);
            g.row_size = uint32_t(width);
            g.reversed = top_first;
            break;
        case GREY_BMP:
            h = bmp_wopen8(path, width, height, g.bmp_style, g.palette);
            g.row_size = bmp_row_size8(width);
            g.reversed = top_first;
            break;
        case GREY_TIF:
            h = tif_wopen(path, width, height, 8, g.palette);
            g.row_size = uint32_t(width);
            g.reversed = !top_first;
            break;
        case GREY_PCX:
            h = pcx_wopen8(path, width, height);
            g.row_size = uint32_t(pcx_line_bytes8(width));
            g.reversed = false;
            break;
        case GREY_GIF:
        default:
            h = gif_wopen8(path, width, height, g.palette);
            g.row_size = uint32_t(width);
            g.reversed = false;
            break;
    }
    if (h <= 0) return h;
    g.file = h;
    // a piece of about 128 KB, and at least a row (or a PCX row's runs)
    const uint32_t piece_rows = std::max<uint32_t>(131072 / g.row_size, 1);
    try {
        if (g.target == GREY_PCX) g.coded.assign(2 * (size_t(width) + 2), 0);
        // PCX and GIF rows are mapped into a row of their own first
        if (g.target == GREY_PCX || g.target == GREY_GIF) g.row.assign(g.row_size, 0);
        if (g.target == GREY_GIF)
            g.stage_size = 0;
        else if (g.target == GREY_PCX)
            g.stage_size = piece_rows * g.row_size + uint32_t(g.coded.size());
        else
            // no more than the picture: a smaller one is one piece all the same
            g.stage_size = std::min<uint32_t>(piece_rows, uint32_t(height)) * g.row_size;
        g.stage.reset(g.stage_size ? new uint8_t[g.stage_size] : nullptr);
    } catch (const std::bad_alloc&) {
        g.row = std::vector<uint8_t>();
        g.coded = std::vector<uint8_t>();
        g.stage_size = 0;
        // the GIF writer holds its coder's tables besides the file
        (void)(g.target == GREY_GIF ? gif_wclose8(h) : dos_close(h));
        return ERR_NO_MEMORY;
    }
    // Rows fill the piece to its last byte (it is no larger than the picture), so its pages are
    // mapped now in one request rather than one page fault at a time as the first rows come.
    // A PCX piece holds runs, which may fill only part of it.
    if (g.target != GREY_PCX) host_pages_map_now(g.stage.get(), g.stage_size);
    g.fill = 0;
    int32_t at = write_tell(h);
    if (at < 0) {
        // the step before has failed; that status is the one reported
        (void)dos_close(h);
        return ERR_SEEK;
    }
    g.data = uint32_t(at);
    return h;
}

// One grey row of n pixels (three equal bytes each, or with STEP 1 a level each) to palette
// indices. Where a level's index depends on its top five bits alone (its colour code), the
// vector forms look up 32 entries, 16 or 32 pixels at a time.
template <int STEP>
void map_grey_plain(const uint8_t* src, uint8_t* dst, int32_t n, const uint8_t* levels) {
    for (int32_t i = 0; i < n; ++i) dst[i] = levels[src[STEP * i]];
}

#if ZOLT_X86_VECTOR
ZOLT_AVX2 void map_grey_avx2(const uint8_t* src, uint8_t* dst, int32_t n, const uint8_t* levels) {
    alignas(16) uint8_t low[16], high[16];
    for (int c = 0; c < 16; ++c) {
        low[c] = levels[8 * c];
        high[c] = levels[8 * (c + 16)];
    }
    const __m128i t_low = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
    const __m128i t_high = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
    // every third byte of 48: pixels 0-5 from the first 16, 6-10 from the next, 11-15 from the last
    const __m128i pick_a = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pick_b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i pick_c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i five = _mm_set1_epi8(0x1F), nibble = _mm_set1_epi8(0x0F), bit4 = _mm_set1_epi8(0x10);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint8_t* p = src + 3 * i;
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, pick_a), _mm_shuffle_epi8(b, pick_b)),
                                 _mm_shuffle_epi8(c, pick_c));
        __m128i code = _mm_and_si128(_mm_srli_epi16(g, 3), five);
        __m128i k = _mm_and_si128(code, nibble);
        __m128i upper = _mm_cmpeq_epi8(_mm_and_si128(code, bit4), bit4);
        __m128i out = _mm_blendv_epi8(_mm_shuffle_epi8(t_low, k), _mm_shuffle_epi8(t_high, k), upper);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    map_grey_plain<3>(src + 3 * i, dst + i, n - i, levels);
}

ZOLT_AVX2 void map_levels_avx2(const uint8_t* src, uint8_t* dst, int32_t n, const uint8_t* levels) {
    alignas(16) uint8_t low[16], high[16];
    for (int c = 0; c < 16; ++c) {
        low[c] = levels[8 * c];
        high[c] = levels[8 * (c + 16)];
    }
    const __m256i t_low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low)));
    const __m256i t_high = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(high)));
    const __m256i five = _mm256_set1_epi8(0x1F), bit4 = _mm256_set1_epi8(0x10);
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // the colour code 0..31: its low four bits pick the entry, bit 4 the table
        __m256i code = _mm256_and_si256(_mm256_srli_epi16(g, 3), five);
        __m256i upper = _mm256_cmpeq_epi8(_mm256_and_si256(code, bit4), bit4);
        __m256i out = _mm256_blendv_epi8(_mm256_shuffle_epi8(t_low, code), _mm256_shuffle_epi8(t_high, code), upper);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    }
    map_grey_plain<1>(src + i, dst + i, n - i, levels);
}
#endif

// bits 8: a level a pixel; otherwise three equal bytes.
void map_grey(const uint8_t* src, uint8_t* dst, int32_t n, const GreySink& g, int16_t bits) {
#if ZOLT_X86_VECTOR
    if (g.by_code && codec_kernels.vector >= KERNEL_AVX2) {
        if (bits == 8) return map_levels_avx2(src, dst, n, g.levels);
        return map_grey_avx2(src, dst, n, g.levels);
    }
#endif
    if (bits == 8) return map_grey_plain<1>(src, dst, n, g.levels);
    map_grey_plain<3>(src, dst, n, g.levels);
}

// Writes what is gathered: 1, ERR_SEEK or ERR_WRITE.
int16_t grey_flush(GreySink& g) {
    if (g.fill == 0) return 1;
    uint32_t n = g.fill;
    g.fill = 0;
    const uint8_t* from = g.stage.get();
    if (g.reversed) {
        // the gathered rows end at the line above the rows received before them
        from += g.stage_size - n;
        uint32_t rows = n / g.row_size;
        uint32_t line = uint32_t(g.height - g.stage_first - int32_t(rows));
        if (write_seek(g.file, g.data + line * g.row_size) != 1) return ERR_SEEK;
    }
    return write_block(g.file, from, n) == 1 ? int16_t(1) : int16_t(ERR_WRITE);
}

// The place of the next n bytes in the piece, written first when they do not fit; null when
// that write fails (its status in *st).
uint8_t* grey_room(GreySink& g, uint32_t n, int16_t* st) {
    if (n > g.stage_size - g.fill && (*st = grey_flush(g)) != 1) return nullptr;
    if (g.fill == 0) g.stage_first = g.received;
    uint8_t* at = g.reversed ? g.stage.get() + (g.stage_size - g.fill - n) : g.stage.get() + g.fill;
    g.fill += n;
    return at;
}

int16_t grey_row(int16_t, uint8_t* rows, int16_t count, int16_t bits) {
    GreySink& g = g_grey;
    const uint32_t step = (bits == 8 ? 1u : 3u) * uint32_t(g.width);
    int32_t left = g.height - g.received;
    if (count > left) count = static_cast<int16_t>(left < 0 ? 0 : left);
    const uint32_t size = g.row_size;
    int16_t st = 1;
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* src = rows + step * uint32_t(k);
        // TGA, BMP and TIFF rows are mapped straight into the piece; PCX and GIF rows first
        // into a row of their own
        uint8_t* dst = g.target == GREY_PCX || g.target == GREY_GIF ? g.row.data() : grey_room(g, size, &st);
        if (!dst) return st;
        map_grey(src, dst, g.width, g, bits);
        if (size > uint32_t(g.width)) std::memset(dst + g.width, 0, size - uint32_t(g.width));
        if (g.target == GREY_GIF) {
            gif_wrows8(dst, g.width, 1);
        } else if (g.target == GREY_PCX) {
            int32_t n = pcx_rle_encode(dst, g.coded.data(), int32_t(size));
            uint8_t* at = grey_room(g, uint32_t(n), &st);
            if (!at) return st;
            std::memcpy(at, g.coded.data(), size_t(n));
        }
        ++g.received;
    }
    return 1;
}

int16_t grey_end(int16_t file) {
    GreySink& g = g_grey;
    int16_t r = grey_flush(g);
    g.row = std::vector<uint8_t>();
    g.coded = std::vector<uint8_t>();
    g.stage.reset();
    g.stage_size = 0;
    int16_t closed;
    switch (g.target) {
        case GREY_PCX: closed = r == 1 ? pcx_wclose8(file, g.palette) : write_close(file); break;
        case GREY_GIF: closed = gif_wclose8(file); break;
        default: closed = write_close(file); break;
    }
    return r == 1 && closed == 1 ? int16_t(0) : int16_t(ERR_WRITE);
}

// The VBuf targets: the decoded image, reduced to 256 colours unless it already holds palette
// indices, goes to the format's writer. The image is given back whatever happens, also when
// host memory runs out on the way (the creation of the writer's file may find none).
template <class Writer>
int16_t write_decoded(VBuf* image, int16_t decoded, Writer write) {
    if (decode_options.vbuf_filled != 1) {
        vbuf_free(image);
        return ERR_NO_MEMORY;
    }
    // The decode driver filled the buffer from its last row upwards.
    image->orientation = decode_options.rows_top_down == 1 ? ORIENT_BOTTOM_UP : ORIENT_TOP_DOWN;
    int16_t w;
    try {
        w = 1;
        if (!(decode_options.palette_image == 1 && image->bits == 8)) {
            image->byte_order = 1;
            // reduced where the pixels are: the picture is never held twice
            w = reduce_in_place(image);
        }
        if (w == 1) w = write(image);
    } catch (const std::bad_alloc&) {
        w = ERR_NO_MEMORY;
    }
    vbuf_free(image);
    return w <= 0 ? w : decoded;
}

// The targets that have no streamed form (PCX, GIF): the whole picture is decoded into an
// image buffer and handed to the writer through write_decoded. type_ok false (the type asked
// for is not the writer's) gives ERR_OUTPUT_TYPE once the decoder has been reset.
template <class Writer>
int16_t convert_whole(const std::string& src, const std::string& dst, bool type_ok, int16_t family, GreyTarget grey,
                      Writer write) {
    int16_t r = dec_reset(src);
    if (r <= 0) return r;
    decode_options.to_vbuf = 1;
    if (!type_ok) return ERR_OUTPUT_TYPE;
    decode_options.out_bytes_per_pixel = 3;
    decode_options.out_family = family;
    grey_arm(grey);
    VBuf image{};
    r = decode_compressed_file(src, dst, &image, grey_begin, grey_row, grey_end);
    if (r <= 0 || g_grey.used) {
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
    if (type == OUT_TGA8) grey_arm(GREY_TGA);
    VBuf image{};
    r = type == OUT_TGA8 ? decode_compressed_file(src, dst, &image, grey_begin, grey_row, grey_end)
                         : decode_compressed_file(src, dst, &image, nullptr, nullptr, nullptr);
    if (r <= 0 || type != OUT_TGA8 || g_grey.used) {
        vbuf_free(&image);
        return r;
    }
    return write_decoded(&image, r, [&](VBuf* v) { return tga_write(dst, v, 8); });
}

int16_t convert_to_pcx(const std::string& src, const std::string& dst, int16_t type) {
    return convert_whole(src, dst, type == OUT_PCX, 2, GREY_PCX, [&](VBuf* v) { return pcx_write(dst, v, 8); });
}

int16_t convert_to_gif(const std::string& src, const std::string& dst, int16_t type) {
    return convert_whole(src, dst, type == OUT_GIF, 1, GREY_GIF, [&](VBuf* v) { return gif_write(dst, v, 8); });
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
    if (bmp_depth == 8) {
        grey_arm(GREY_BMP, bmp_style);
        r = decode_compressed_file(src, dst, &image, grey_begin, grey_row, grey_end);
    } else {
        g_grey.used = false;
        r = decode_compressed_file(src, dst, &image, bmp_sink_begin, bmp_sink_row, bmp_sink_end);
    }
    if (r <= 0 || bmp_depth == 24 || g_grey.used) {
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
    if (type == OUT_TIF8) {
        grey_arm(GREY_TIF);
        r = decode_compressed_file(src, dst, &image, grey_begin, grey_row, grey_end);
    } else {
        r = decode_compressed_file(src, dst, &image, tif_sink_begin, tif_sink_row, tif_sink_end);
    }
    if (r <= 0 || type == OUT_TIF24 || (type == OUT_TIF8 && g_grey.used)) {
        vbuf_free(&image);
        return r;
    }
    return write_decoded(&image, r, [&](VBuf* v) { return tif_write(dst, v, 8); });
}
