/*
 * Writes a picture as a one-plane, run-length coded PCX file: the 128-byte header, then each row
 * top first, converted to the output depth when the image's differs, padded to the even line
 * length and coded by pcx_rle_encode, then for 8 bits the 0Ch mark and the 768-byte palette.
 * pcx_wopen8 and pcx_wclose8 do the first and last steps alone, so a caller can encode and write
 * the rows between them.
 */
#include "lib/formats/pcx_write.hpp"

#include <algorithm>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/write_io.hpp"
#include "platform/dos/files.hpp"

namespace {

constexpr int16_t kMaxRun = 63;

// Bytes per line, rounded up to even: width 13 gives 2 at 1 bit, 8 at 4 bits and 14 at 8 bits.
int32_t line_bytes(int32_t width, int16_t bits) {
    switch (bits) {
        case 1: return ((width + 7) / 8 + 1) & ~int32_t(1);
        case 4: return ((width + 1) / 2 + 1) & ~int32_t(1);
        default: return (width + 1) & ~int32_t(1);
    }
}

// Both callers zero the header first, so colour 0 stays black; 1-bit input or output gets white as
// colour 1, 4 bits from an 8-bit image a grey ramp 0, 17 .. 255, other 4-bit output the image's
// first 16 colours.
void build_header(uint8_t* h, const VBuf* img, int16_t bits) {
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    h[3] = static_cast<uint8_t>(bits);
    put_le16(h + 4, 0);
    put_le16(h + 6, 0);
    put_le16(h + 8, static_cast<uint16_t>(img->width - 1));
    put_le16(h + 10, static_cast<uint16_t>(img->height - 1));
    put_le16(h + 12, 0);
    put_le16(h + 14, 0);
    uint8_t* pal = h + 16;
    if (img->bits == 1 || bits == 1) {
        pal[3] = pal[4] = pal[5] = 255;
    } else if (bits == 4 && img->bits == 8) {
        for (int i = 0; i < 16; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = static_cast<uint8_t>(17 * i);
    } else if (bits == 4) {
        for (int i = 0; i < 48; ++i) pal[i] = img->palette[i];
    }
    h[64] = 0;
    h[65] = 1;
    put_le16(h + 66, static_cast<uint16_t>(line_bytes(img->width, bits)));
    put_le16(h + 68, 1);
}

}  // namespace

// A lone byte of C0h or above is coded as a run of 1, since a reader would otherwise take it as a
// run marker.
int16_t pcx_rle_put(uint8_t value, int16_t count, uint8_t* dst) {
    if (count == 0) return 0;
    if (count > 1 || value >= 0xC0) {
        dst[0] = static_cast<uint8_t>(0xC0 | count);
        dst[1] = value;
        return 2;
    }
    dst[0] = value;
    return 1;
}

int32_t pcx_rle_encode(const uint8_t* src, uint8_t* dst, int32_t n) {
    if (n <= 0) return 0;
    if (n & 1) ++n;
    int32_t out = 0;
    uint8_t run = src[0];
    int16_t count = 1;
    for (int32_t i = 1; i < n; ++i) {
        if (src[i] == run) {
            // At 63 the run is flushed and the count restarts at 0: 64 equal bytes give a run of
            // 63 and a run of 1, while exactly 63 leave a final put of count 0 that writes
            // nothing.
            if (++count == kMaxRun) {
                out += pcx_rle_put(run, count, dst + out);
                count = 0;
            }
        } else {
            out += pcx_rle_put(run, count, dst + out);
            run = src[i];
            count = 1;
        }
    }
    out += pcx_rle_put(run, count, dst + out);
    return out;
}

int16_t pcx_write(const std::string& path, VBuf* v, int16_t bits) {
    if ((bits != 1 && bits != 4 && bits != 8) || !write_source_ok(v)) return ERR_BITS;
    int16_t file = 0;
    WriteSource src;
    int16_t rc = write_begin(path, v, true, false, &file, &src);
    if (rc != 1) return rc;
    VBuf* img = src.image;
    auto fail = [&](int16_t code, uint8_t* a, uint8_t* b) {
        if (a) far_free(a);
        if (b) far_free(b);
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        write_source_release(&src);
        return code;
    };

    uint8_t header[128] = {};
    build_header(header, img, bits);
    if (write_block(file, header, sizeof header) != 1) return fail(ERR_WRITE, nullptr, nullptr);

    int32_t width = img->width;
    int32_t bpl = line_bytes(width, bits);
    // The coded line is bpl bytes, at most width + 1, so row holds it and out holds the encoder's
    // worst case of 2 bytes for every byte.
    uint32_t row_size = static_cast<uint32_t>(std::max<int32_t>(img->row_bytes, width + 2));
    auto* row = static_cast<uint8_t*>(far_alloc(row_size));
    auto* out = static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(width + 2) * 2));
    if (!row || !out) return fail(ERR_NO_MEMORY, row, out);

    for (int32_t k = 0; k < img->height; ++k) {
        rc = write_read_row(img, row, write_buffer_row(img, k, true));
        if (rc != 1) return fail(rc, row, out);
        if (bits != img->bits) row_bits_convert(row, bits, img->bits, width);
        // The even line is filled with zero bits and bytes after the last pixel.
        write_clear_tail(row, width, bits, static_cast<uint32_t>(bpl));
        int32_t n = pcx_rle_encode(row, out, bpl);
        if (write_block(file, out, static_cast<uint32_t>(n)) != 1) return fail(ERR_WRITE, row, out);
    }

    // Only 8-bit files carry a palette after the rows; 1- and 4-bit files use the header's 16
    // colours.
    if (bits == 8) {
        uint8_t mark = 0x0C;
        if (write_block(file, &mark, 1) != 1 || write_block(file, img->palette, 768) != 1)
            return fail(ERR_WRITE, row, out);
    }
    far_free(row);
    far_free(out);
    rc = write_close(file);
    write_source_release(&src);
    return rc;
}

int32_t pcx_line_bytes8(int32_t width) { return line_bytes(width, 8); }

int16_t pcx_wopen8(const std::string& path, int16_t width, int16_t height) {
    if (width < 1 || height < 1) return ERR_CREATE;
    int16_t file = write_create(path);
    if (file < 0) return file;
    // With 8 bits build_header reads only width, height and bits, so this otherwise empty shape
    // needs no palette.
    VBuf shape{};
    shape.width = width;
    shape.height = height;
    shape.bits = 8;
    uint8_t header[128] = {};
    build_header(header, &shape, 8);
    if (write_block(file, header, sizeof header) != 1) {
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        return ERR_WRITE;
    }
    return file;
}

// The file is closed on both paths, so the handle is spent either way.
int16_t pcx_wclose8(int16_t file, const uint8_t* palette) {
    uint8_t mark = 0x0C;
    if (write_block(file, &mark, 1) != 1 || write_block(file, palette, 768) != 1) {
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        return ERR_WRITE;
    }
    return write_close(file);
}
