/*
 * Writes uncompressed little-endian TIFF files with one strip, either from a whole image or from
 * rows the caller supplies. Both paths use write_head, which lays out the header, directory, value
 * block and optional ColorMap at fixed offsets, then goes back to fill in the StripOffsets and
 * ColorMap entries. tif_wopen stores the row length in a file-wide variable that tif_wrows and
 * tif_stream_row_bytes read, so a second tif_wopen replaces it for both.
 */
#include "lib/formats/tif_write.hpp"

#include <algorithm>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/write_io.hpp"
#include "platform/dos/files.hpp"

namespace {

// TIFF field types: SHORT is 2 bytes, LONG 4, RATIONAL two LONGs (numerator, denominator).
enum : uint16_t { TIF_SHORT = 3, TIF_LONG = 4, TIF_RATIONAL = 5 };

// The streamed file: one at a time.
uint32_t g_row_length = 0;

// Bytes of one written row: 3 a pixel at 24 bits, 8 pixels a byte rounded up at 1 bit (width 10
// gives 2), else one a pixel.
uint32_t file_row_bytes(int32_t width, int16_t bits) {
    if (bits == 24) return 3u * uint32_t(width);
    if (bits == 1) return uint32_t(width + 7) / 8;
    return uint32_t(width);
}

// Header, directory, values and ColorMap; on success the file stands at the pixel data,
// whose offset is returned. `palette` null: no ColorMap.
int32_t write_head(int16_t file, int32_t width, int32_t height, int16_t bits, const uint8_t* palette) {
    // Offsets follow the fixed layout: 8 header bytes, 2 for the count, 12 per entry, the 4-byte
    // next-directory link, three BitsPerSample shorts and two 8-byte rationals. With 12 entries
    // that gives next_ifd 154, depths 158, xres 164, yres 172 and the ColorMap at 180; with 11
    // entries the pixels start at 168.
    bool map = palette != nullptr;
    uint16_t count = map ? 12 : 11;
    uint32_t next_ifd = 10 + 12u * count;
    uint32_t depths = next_ifd + 4;
    uint32_t xres = depths + 6;
    uint32_t yres = xres + 8;
    // TIFF PhotometricInterpretation: 3 palette for 8 bits, 1 black-is-zero for 1 bit, 2 RGB for
    // 24.
    uint16_t photometric = bits == 8 ? 3 : bits == 1 ? 1 : 2;

    if (tif_write_header(file) != 1) return ERR_WRITE;
    uint8_t n[2];
    put_le16(n, count);
    if (write_block(file, n, 2) != 1) return ERR_WRITE;

    int32_t strip_entry = -1, map_entry = -1;
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // Tags ascend, as TIFF requires; ColorMap comes last so an 11-entry directory stops before it.
    // Three 24-bit BitsPerSample values do not fit inline and point at the value block instead.
    const Entry entries[] = {
        {255, TIF_SHORT, 1, 1},
        {256, TIF_SHORT, 1, uint32_t(width)},
        {257, TIF_SHORT, 1, uint32_t(height)},
        {258, TIF_SHORT, bits == 24 ? 3u : 1u, bits == 24 ? depths : uint32_t(bits)},
        {259, TIF_SHORT, 1, 1},
        {262, TIF_SHORT, 1, photometric},
        {273, TIF_LONG, 0, 0},  // completed once the data position is known
        {277, TIF_SHORT, 1, bits == 24 ? 3u : 1u},
        {282, TIF_RATIONAL, 1, xres},
        {283, TIF_RATIONAL, 1, yres},
        {284, TIF_SHORT, 1, 1},
        {320, TIF_SHORT, 0, 0},  // likewise
    };
    for (uint16_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        if (e.tag == 273 || e.tag == 320) {
            int32_t at = write_tell(file);
            if (at < 0) return at;
            (e.tag == 273 ? strip_entry : map_entry) = at;
        }
        if (tif_write_entry(file, e.tag, e.type, e.count, e.value) != 1) return ERR_WRITE;
    }

    // The value block at next_ifd: a 0 link (no further directory), three 8s, then 150/1 for both
    // resolutions. It is written whatever the depth, which keeps every offset fixed.
    uint8_t values[26] = {};
    put_le32(values, 0);
    put_le16(values + 4, 8);
    put_le16(values + 6, 8);
    put_le16(values + 8, 8);
    put_le32(values + 10, 150);
    put_le32(values + 14, 1);
    put_le32(values + 18, 150);
    put_le32(values + 22, 1);
    if (write_block(file, values, sizeof values) != 1) return ERR_WRITE;

    uint32_t map_at = yres + 8;
    if (map) {
        // All 256 reds, then greens, then blues, as 16-bit values; each palette byte becomes the
        // high byte, so 0xFF turns into 0xFF00. The palette must hold 768 bytes.
        auto* cm = static_cast<uint8_t*>(far_alloc(1536));
        if (!cm) return ERR_NO_MEMORY;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                put_le16(cm + 2 * (256 * c + i), static_cast<uint16_t>(palette[3 * i + c] << 8));
        int16_t rc = write_block(file, cm, 1536);
        far_free(cm);
        if (rc != 1) return rc;
    }

    // With the pixel offset known, the StripOffsets entry (and the ColorMap entry, its 768 values
    // at map_at) is rewritten in place, then the file returns to the pixels.
    int32_t data = write_tell(file);
    if (data < 0) return data;
    if (write_seek(file, uint32_t(strip_entry)) != 1) return ERR_SEEK;
    if (tif_write_entry(file, 273, TIF_LONG, 1, uint32_t(data)) != 1) return ERR_WRITE;
    if (map) {
        if (write_seek(file, uint32_t(map_entry)) != 1) return ERR_SEEK;
        if (tif_write_entry(file, 320, TIF_SHORT, 768, map_at) != 1) return ERR_WRITE;
    }
    if (write_seek(file, uint32_t(data)) != 1) return ERR_SEEK;
    return data;
}

// Swaps bytes 0 and 2 of each triple: B,G,R becomes R,G,B and back.
void reverse_triples(uint8_t* row, uint32_t groups) {
    for (uint32_t i = 0; i < groups; ++i) std::swap(row[3 * i], row[3 * i + 2]);
}

}  // namespace

int16_t tif_write_header(int16_t file) {
    uint8_t h[8];
    h[0] = 'I';
    h[1] = 'I';
    put_le16(h + 2, 42);
    put_le32(h + 4, 8);
    return write_block(file, h, 8);
}

int16_t tif_write_entry(int16_t file, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    uint8_t e[12];
    put_le16(e, tag);
    put_le16(e + 2, type);
    put_le32(e + 4, count);
    put_le32(e + 8, value);  // a SHORT stands in the first two bytes, the rest 0
    return write_block(file, e, 12);
}

int16_t tif_write(const std::string& path, VBuf* v, int16_t bits) {
    if ((bits != 1 && bits != 8 && bits != 24) || !write_source_ok(v)) return ERR_BITS;
    int16_t file = 0;
    WriteSource src;
    int16_t rc = write_begin(path, v, bits != 24, true, &file, &src);
    if (rc != 1) return rc;
    VBuf* img = src.image;
    uint8_t* in = nullptr;
    uint8_t* out = nullptr;
    // Every exit after the file is open passes here: buffers freed, file closed, reduction
    // released; a failing close is reported only when all before it succeeded.
    auto finish = [&](int16_t code) {
        if (in) far_free(in);
        if (out) far_free(out);
        int16_t closed = write_close(file);
        write_source_release(&src);
        return code == 1 ? closed : code;
    };

    int32_t head = write_head(file, img->width, img->height, bits, bits == 8 ? img->palette : nullptr);
    if (head < 0) return finish(static_cast<int16_t>(head));

    int32_t w = img->width;
    uint32_t frow = file_row_bytes(w, bits);
    // A whole stored row must fit, and rows are widened in place: 16-bit pixels to 3 bytes, packed
    // indices to a byte each.
    uint32_t in_size = std::max<uint32_t>((bits == 24 ? 3u * uint32_t(w) : uint32_t(w)) + 4, uint32_t(img->row_bytes));
    in = static_cast<uint8_t*>(far_alloc(in_size));
    if (!in) return finish(ERR_NO_MEMORY);
    bool from_palette = bits == 24 && img->bits <= 8;
    if (from_palette) {
        out = static_cast<uint8_t*>(far_alloc(frow));
        if (!out) return finish(ERR_NO_MEMORY);
    }

    for (int32_t k = 0; k < img->height; ++k) {
        rc = write_read_row(img, in, write_buffer_row(img, k, true));
        if (rc != 1) return finish(rc);
        uint8_t* row = in;
        if (bits != 24) {
            // After write_begin's reduction the image has at most 8 bits; rows are repacked to the
            // output depth and their pad bits cleared.
            if (bits != img->bits) row_bits_convert(in, bits, img->bits, w);
            write_clear_tail(in, w, bits, frow);
        } else if (from_palette) {
            if (img->bits < 8) row_bits_convert(in, 8, img->bits, w);
            for (int32_t i = 0; i < w; ++i) {
                const uint8_t* e = img->palette + 3 * in[i];
                out[3 * i] = e[0];
                out[3 * i + 1] = e[1];
                out[3 * i + 2] = e[2];
            }
            row = out;
        } else if (img->bits == 32) {
            // Pixels are packed from 4 bytes to 3 in place; the write at 3i never overtakes the
            // read at 4i. byte_order 1 keeps blue first, so red and blue trade places.
            for (int32_t i = 0; i < w; ++i) {
                const uint8_t* p = in + 4 * i;
                uint8_t r = img->byte_order == 1 ? p[2] : p[0];
                uint8_t g = p[1];
                uint8_t b = img->byte_order == 1 ? p[0] : p[2];
                in[3 * i] = r;
                in[3 * i + 1] = g;
                in[3 * i + 2] = b;
            }
        } else {
            if (img->bits == 16) convert_row_depth(in, w, 2, 3);
            if (img->byte_order == 1) reverse_triples(in, uint32_t(w));
        }
        if (write_block(file, row, frow) != 1) return finish(ERR_WRITE);
    }
    return finish(1);
}

int16_t tif_wopen(const std::string& path, int16_t width, int16_t height, int16_t bits, const uint8_t* palette) {
    if (bits != 1 && bits != 8 && bits != 24) return ERR_BITS;
    if (width < 1 || height < 1) return ERR_CREATE;
    int16_t file = write_create(path, true);
    if (file < 0) return file;
    // Any depth up to 8 bits takes a given palette, so a 1-bit file also gets a ColorMap.
    int32_t head = write_head(file, width, height, bits, bits <= 8 ? palette : nullptr);
    if (head < 0) {
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        return static_cast<int16_t>(head);
    }
    // Set only once the directory is written; tif_wrows uses it as the stride between the caller's
    // rows.
    g_row_length = file_row_bytes(width, bits);
    return file;
}

int16_t tif_wrows(int16_t file, uint8_t* rows, int16_t n, int16_t bits) {
    for (int16_t k = 0; k < n; ++k) {
        // At 24 bits the length is 3 per pixel, so (length + 2) / 3 is the width; the caller's row
        // is left in R,G,B order.
        uint8_t* row = rows + uint32_t(k) * g_row_length;
        if (bits == 24) reverse_triples(row, (g_row_length + 2) / 3);
        if (write_block(file, row, g_row_length) != 1) return ERR_WRITE;
    }
    return 1;
}

// 0 on success, unlike the 1 the other calls here return.
int16_t tif_wclose(int16_t file) { return write_close(file) == 1 ? int16_t(0) : int16_t(ERR_WRITE); }

uint32_t tif_stream_row_bytes() { return g_row_length; }
