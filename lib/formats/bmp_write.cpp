/*
 * Writes BMP files: bmp_write converts a whole VBuf to a 4-, 8- or 24-bit file, while bmp_wopen
 * with bmp_wrows and bmp_wclose, and bmp_wopen8, write only the header and leave the rows to the
 * caller. Headers come from build_headers in the Windows form of 40 bytes or the OS/2 form of 12,
 * and 4- and 8-bit files get a table from build_palette. padded_row rounds every row up to a
 * multiple of 4 bytes. The 24-bit streaming calls share g_stream's row buffer, which bmp_wopen
 * sets up and bmp_wclose releases.
 */
#include "lib/formats/bmp_write.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/write_io.hpp"
#include "platform/dos/files.hpp"

namespace {

// The streamed file: one at a time.
struct BmpStreamState {
    int32_t width = 0;
    uint32_t row_size = 0;
    uint8_t* row = nullptr;
};
BmpStreamState g_stream;

// 24 bits take 3 bytes a pixel, 8 bits 1, and any other depth half a byte rounded up, each total
// rounded to 4; width 5 gives 16, 8 and 4 bytes.
uint32_t padded_row(int32_t width, int16_t bits) {
    switch (bits) {
        case 24: return static_cast<uint32_t>(3 * width + 3) & ~3u;
        case 8: return static_cast<uint32_t>(width + 3) & ~3u;
        default: return static_cast<uint32_t>((width + 1) / 2 + 3) & ~3u;
    }
}

// File header and the Windows or OS/2 header, field by field.
uint32_t build_headers(uint8_t* h, int32_t width, int32_t height, int16_t bits, int16_t style, uint32_t palette_bytes,
                       uint32_t image_bytes) {
    // The height is written positive, so rows are read bottom-up; compression, resolution and
    // colour counts are 0, and a colour count of 0 means a full palette.
    bool windows = style == BMP_STYLE_WINDOWS;
    uint32_t info = windows ? 40 : 12;
    uint32_t data = 14 + info + palette_bytes;
    h[0] = 'B';
    h[1] = 'M';
    put_le32(h + 2, data + image_bytes);
    put_le16(h + 6, 0);
    put_le16(h + 8, 0);
    put_le32(h + 10, data);
    uint8_t* p = h + 14;
    put_le32(p, info);
    if (windows) {
        put_le32(p + 4, static_cast<uint32_t>(width));
        put_le32(p + 8, static_cast<uint32_t>(height));
        put_le16(p + 12, 1);
        put_le16(p + 14, static_cast<uint16_t>(bits));
        put_le32(p + 16, 0);
        put_le32(p + 20, image_bytes);
        put_le32(p + 24, 0);
        put_le32(p + 28, 0);
        put_le32(p + 32, 0);
        put_le32(p + 36, 0);
    } else {
        put_le16(p + 4, static_cast<uint16_t>(width));
        put_le16(p + 6, static_cast<uint16_t>(height));
        put_le16(p + 8, 1);
        put_le16(p + 10, static_cast<uint16_t>(bits));
    }
    // Returns the header length: 54 in the Windows form, 26 in the OS/2 form.
    return 14 + info;
}

// The palette of a 4 or 8-bit file, entry by entry: B, G, R and, in the Windows form, a 0.
uint32_t build_palette(uint8_t* out, const VBuf* img, int16_t bits, int16_t style) {
    uint32_t step = style == BMP_STYLE_WINDOWS ? 4 : 3;
    uint32_t entries = 1u << bits;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t r, g, b;
        // A 1-bit source gives black at entry 0 and white at every other entry; otherwise an 8-bit
        // file copies the image's R, G, B palette and a 4-bit one gets a grey ramp of 0, 16, ...,
        // 240.
        if (img->bits == 1) {
            r = g = b = i == 0 ? 0 : 255;
        } else if (bits == 8) {
            r = img->palette[3 * i];
            g = img->palette[3 * i + 1];
            b = img->palette[3 * i + 2];
        } else {
            r = g = b = static_cast<uint8_t>(16 * i);
        }
        uint8_t* e = out + step * i;
        e[0] = b;
        e[1] = g;
        e[2] = r;
        if (step == 4) e[3] = 0;
    }
    return step * entries;
}

void swap_first_third(uint8_t* row, int32_t pixels) {
    // Exchanges bytes 0 and 2 of each 3-byte pixel.
    for (int32_t i = 0; i < pixels; ++i) std::swap(row[3 * i], row[3 * i + 2]);
}

}  // namespace

int16_t bmp_write(const std::string& path, VBuf* v, int16_t bits, int16_t style) {
    if ((bits != 4 && bits != 8 && bits != 24) || !write_source_ok(v)) return ERR_BITS;
    int16_t file = 0;
    WriteSource src;
    int16_t rc = write_begin(path, v, bits != 24, false, &file, &src);
    if (rc != 1) return rc;
    VBuf* img = src.image;
    uint8_t* row = nullptr;
    uint8_t* wide = nullptr;
    // Every exit goes through fail, which frees the rows, closes the file and releases the source;
    // with code 1 it returns the close's status, so a failed close still shows after a good write.
    auto fail = [&](int16_t code) {
        if (row) far_free(row);
        if (wide) far_free(wide);
        int16_t closed = write_close(file);
        write_source_release(&src);
        return code == 1 ? closed : code;
    };

    int32_t width = img->width;
    uint32_t rsize = padded_row(width, bits);
    // Room for a Windows header and a full 256-entry palette of 4-byte entries.
    uint8_t head[14 + 40 + 1024] = {};
    uint32_t palette_bytes = bits == 24 ? 0 : (1u << bits) * (style == BMP_STYLE_WINDOWS ? 4 : 3);
    uint32_t n = build_headers(head, width, img->height, bits, style, palette_bytes, rsize * uint32_t(img->height));
    if (write_block(file, head, 14) != 1 || write_block(file, head + 14, n - 14) != 1) return fail(ERR_WRITE);
    if (bits != 24) {
        build_palette(head + n, img, bits, style);
        uint32_t step = style == BMP_STYLE_WINDOWS ? 4 : 3;
        for (uint32_t i = 0; i < (1u << bits); ++i)
            if (write_block(file, head + n + step * i, step) != 1) return fail(ERR_WRITE);
    }

    // Four bytes for each pixel, plus one more pixel.
    row = static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(width + 1) * 4));
    if (!row) return fail(ERR_NO_MEMORY);
    // A paletted source written at 24 bits is expanded through its palette into wide.
    bool from_palette = bits == 24 && img->bits <= 8;
    if (from_palette) {
        wide = static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(3 * width + 3)));
        if (!wide) return fail(ERR_NO_MEMORY);
    }

    for (int32_t k = 0; k < img->height; ++k) {
        rc = write_read_row(img, row, write_buffer_row(img, k, false));
        if (rc != 1) return fail(rc);
        uint8_t* out = row;
        if (bits != 24) {
            // 4- and 8-bit output is converted in place only when the source depth differs.
            if (bits != img->bits) row_bits_convert(row, bits, img->bits, width);
        } else if (from_palette) {
            if (img->bits < 8) row_bits_convert(row, 8, img->bits, width);
            // Palette entries are R, G, B; the file takes B, G, R.
            for (int32_t i = 0; i < width; ++i) {
                const uint8_t* e = img->palette + 3 * row[i];
                wide[3 * i] = e[2];
                wide[3 * i + 1] = e[1];
                wide[3 * i + 2] = e[0];
            }
            out = wide;
        } else if (img->bits == 32) {
            // Packs 4-byte pixels into 3 bytes in place; working from the left, each write lands
            // at or before the bytes still to be read, so nothing is overwritten before it is
            // copied.
            for (int32_t i = 0; i < width; ++i) {
                uint8_t b0 = row[4 * i], b1 = row[4 * i + 1], b2 = row[4 * i + 2];
                row[3 * i] = b0;
                row[3 * i + 1] = b1;
                row[3 * i + 2] = b2;
            }
            // A byte_order of 0 has its first and third bytes exchanged; 1 is written as it
            // stands.
            if (img->byte_order == 0) swap_first_third(row, width);
        } else if (img->bits == 16) {
            convert_row_depth(row, width, 2, 3);
            if (img->byte_order == 0) swap_first_third(row, width);
        } else if (img->byte_order == 0) {
            swap_first_third(row, width);
        }
        // The padding bytes past the pixels are cleared before the row is written.
        write_clear_tail(out, width, bits, rsize);
        if (write_block(file, out, rsize) != 1) return fail(ERR_WRITE);
    }

    return fail(1);  // the same releases as a failure, with success
}

int16_t bmp_wopen(const std::string& path, int16_t width, int16_t height, int16_t style) {
    // Returns the file handle, or write_create's failure or an ERR_ code.
    if (width < 1 || height < 1) return ERR_CREATE;
    int16_t file = write_create(path);
    if (file < 0) return file;
    // A row left by an earlier bmp_wopen without bmp_wclose is freed here.
    if (g_stream.row) far_free(g_stream.row);
    g_stream = BmpStreamState{};
    g_stream.width = width;
    g_stream.row_size = padded_row(width, 24);
    g_stream.row = static_cast<uint8_t*>(far_alloc(g_stream.row_size));
    if (!g_stream.row) {
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        return ERR_NO_MEMORY;
    }
    uint8_t head[54] = {};
    // A 24-bit file has no palette, so the pixel data follows the header directly.
    uint32_t n = build_headers(head, width, height, 24, style, 0, g_stream.row_size * uint32_t(height));
    if (write_block(file, head, n) != 1) {
        far_free(g_stream.row);
        g_stream = BmpStreamState{};
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        return ERR_WRITE;
    }
    return file;
}

// rows holds n rows of 3 * width bytes each, packed without padding, in the file's byte order;
// each is copied into the padded buffer with a zeroed tail. Fails at once when no stream is open.
int16_t bmp_wrows(int16_t file, const uint8_t* rows, int16_t n) {
    if (!g_stream.row) return ERR_WRITE;
    uint32_t pixel_bytes = 3u * uint32_t(g_stream.width);
    for (int16_t k = 0; k < n; ++k) {
        std::memcpy(g_stream.row, rows + uint32_t(k) * pixel_bytes, pixel_bytes);
        std::memset(g_stream.row + pixel_bytes, 0, g_stream.row_size - pixel_bytes);
        if (write_block(file, g_stream.row, g_stream.row_size) != 1) return ERR_WRITE;
    }
    return 1;
}

int16_t bmp_wclose(int16_t file) {
    if (g_stream.row) far_free(g_stream.row);
    g_stream = BmpStreamState{};
    // Success here is 0, unlike the 1 that bmp_write returns.
    return write_close(file) == 1 ? int16_t(0) : int16_t(ERR_WRITE);
}

// 0 when no stream is open.
uint32_t bmp_stream_row_size() { return g_stream.row_size; }

// Writes the header and a full 256-entry palette in one block and returns the file handle; the
// caller then writes rows padded to bmp_row_size8 bytes. palette must hold as many bytes as a VBuf
// palette.
int16_t bmp_wopen8(const std::string& path, int16_t width, int16_t height, int16_t style, const uint8_t* palette) {
    if (width < 1 || height < 1) return ERR_CREATE;
    int16_t file = write_create(path);
    if (file < 0) return file;
    VBuf shape{};
    shape.bits = 8;
    std::memcpy(shape.palette, palette, sizeof shape.palette);
    uint8_t head[14 + 40 + 1024] = {};
    uint32_t step = style == BMP_STYLE_WINDOWS ? 4 : 3;
    uint32_t n = build_headers(head, width, height, 8, style, 256 * step, padded_row(width, 8) * uint32_t(height));
    uint32_t total = n + build_palette(head + n, &shape, 8, style);
    if (write_block(file, head, total) != 1) {
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        return ERR_WRITE;
    }
    return file;
}

uint32_t bmp_row_size8(int16_t width) { return padded_row(width, 8); }
