#include "lib/formats/tga_read.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/detect.hpp"
#include "lib/formats/rdbuf.hpp"
#include "lib/formats/tga_mirror.hpp"
#include "lib/formats/tga_rle.hpp"

namespace {

// A colour-map entry of `bytes` bytes and `size` bits as R, G, B. Entries of 15 and 16 bits
// are 5-5-5 words widened as the buffer's 16-bit pixels are; 24 and 32 bits are B, G, R
// (a fourth byte ignored); other sizes are cut into three equal fields, blue lowest.
void map_entry(const uint8_t* e, uint32_t bytes, uint32_t size, uint8_t* rgb) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes && i < 4; ++i) v |= uint32_t(e[i]) << (8 * i);
    uint32_t cb = size / 3;
    if (cb > 8) cb = 8;
    if (cb == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(v);
        return;
    }
    uint32_t mask = (1u << cb) - 1;
    uint32_t f[3] = {(v >> (2 * cb)) & mask, (v >> cb) & mask, v & mask};  // R, G, B
    for (int c = 0; c < 3; ++c) {
        if (cb == 8)
            rgb[c] = static_cast<uint8_t>(f[c]);
        else if (cb == 5)
            rgb[c] = static_cast<uint8_t>(f[c] ? f[c] * 8 + 7 : 0);
        else
            rgb[c] = static_cast<uint8_t>(f[c] * 255 / mask);
    }
}

int16_t tga_read(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y,
                 ReadVariant variant) {
    ReadJob j;
    int16_t r = read_job_open(&j, path, v, mode, variant);
    if (r != 1) return r;
    uint8_t h[18];
    if (file_read(j.file, h, 18) != 18) return read_job_fail(&j, ERR_READ);
    const uint32_t id_len = h[0], map_type = h[1], type = h[2];
    const uint32_t map_first = get_le16(h + 3), map_len = get_le16(h + 5), map_size = h[7];
    const uint32_t x0 = get_le16(h + 8), y0 = get_le16(h + 10);
    const int64_t width = get_le16(h + 12), height = get_le16(h + 14);
    const uint32_t depth = h[16], desc = h[17];
    if (map_type > 1) return read_job_fail(&j, ERR_BAD_FORMAT);
    const uint32_t kind = type & 7;  // 1 mapped, 2 true colour, 3 grey
    if ((type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11))
        return read_job_fail(&j, ERR_BAD_FORMAT);
    if (kind == 1 && (map_type != 1 || depth != 8)) return read_job_fail(&j, ERR_BAD_FORMAT);
    if (kind == 3 && depth != 8) return read_job_fail(&j, ERR_BAD_FORMAT);
    if (kind == 2 && depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return read_job_fail(&j, ERR_BAD_FORMAT);
    if (map_type == 1 && map_len != 0 && (map_size == 0 || map_size > 32)) return read_job_fail(&j, ERR_BAD_FORMAT);
    const bool rle = type > 8;
    const uint32_t bpp = (depth + 7) / 8;
    const int64_t bits = depth == 15 ? 16 : depth;
    if (read_validate(width, height, bits) != 1) return read_job_fail(&j, ERR_BAD_FORMAT);

    // The ID field is skipped; the map, when it serves the pixels, fills the palette.
    std::memset(v->palette, 0, sizeof v->palette);
    const uint32_t entry_bytes = (map_size + 7) / 8;
    const uint32_t map_bytes = map_type == 1 ? map_len * entry_bytes : 0;  // at most 65535 x 4
    const int32_t map_at = 18 + static_cast<int32_t>(id_len);
    const bool mapped = map_type == 1 && map_len != 0 && depth <= 8;
    uint16_t palette_size = 0;
    if (id_len) {
        uint8_t skip[256];
        if (file_read(j.file, skip, static_cast<uint16_t>(id_len)) != id_len) return read_job_fail(&j, ERR_READ);
    }
    if (mapped) {
        uint8_t* map = static_cast<uint8_t*>(far_alloc(map_bytes));
        if (!map) return read_job_fail(&j, ERR_NO_MEMORY);
        int32_t got = dos_read(j.file, map, map_bytes);
        if (got != static_cast<int32_t>(map_bytes)) {
            far_free(map);
            return read_job_fail(&j, ERR_READ);
        }
        // Entry k of the map is colour first + k: only slots below 256 are kept.
        for (uint32_t k = 0; k < map_len && map_first + k < 256; ++k)
            map_entry(map + k * entry_bytes, entry_bytes, map_size, v->palette + 3 * (map_first + k));
        far_free(map);
        uint32_t top = map_first + map_len;
        palette_size = static_cast<uint16_t>(top > 256 ? 256 : top);
    } else if (kind == 3 || (kind == 2 && bpp == 1)) {
        for (int i = 0; i < 256; ++i) v->palette[3 * i] = v->palette[3 * i + 1] = v->palette[3 * i + 2] = uint8_t(i);
        palette_size = 256;
    }
    const int32_t data_at = map_at + static_cast<int32_t>(map_bytes);
    if (dos_seek(j.file, data_at, DOS_SEEK_SET) != data_at) return read_job_fail(&j, ERR_READ);

    if (read_job_init(&j, width, height, bits, FMT_TGA, x, y) != 1) return read_job_fail(&j, ERR_BAD_FORMAT);
    // Bit 5 gives the row order; rows whose origin is on the right (bit 4) are turned round
    // as they are read, so the record holds left-to-right rows either way.
    const bool right = (desc & TGA_RIGHT_ORIGIN) != 0;
    v->orientation = static_cast<uint8_t>((desc >> 4) & 2);
    v->byte_order = mapped ? 0 : 1;
    v->palette_size = palette_size;
    if ((j.t.mode & READ_TO_VBUF) && (storage & VBUF_ALLOC_STREAM) && rle) return read_job_fail(&j, ERR_SOURCE_BITS);
    if ((r = read_job_alloc(&j, storage)) != 1) return r;
    if (x == 0 && y == 0) {
        v->screen_x = read_clamp_position(x0);
        v->screen_y = read_clamp_position(y0);
    }
    const uint32_t file_row = static_cast<uint32_t>(width) * bpp;
    if (read_job_is_stream(&j)) {
        uint64_t need = uint64_t(data_at) + uint64_t(file_row) * uint64_t(height);
        if (need > v->source_length) return read_job_fail(&j, ERR_READ);
        void* st;
        if ((r = read_job_stream(&j, tga_stream_read, tga_stream_close, sizeof(TgaStreamState), file_row, &st)) != 1)
            return r;
        auto* s = static_cast<TgaStreamState*>(st);
        s->rle = 0;
        s->data_offset = static_cast<uint32_t>(data_at);
        s->data_bytes = file_row * static_cast<uint32_t>(height);
        s->right_origin = right ? 1 : 0;
        s->row_bytes = file_row;
        s->bytes_per_pixel = static_cast<uint16_t>(bpp);
        return 1;
    }
    if ((r = read_job_row_buffer(&j, (uint64_t(width) + 3) * 4)) != 1) return r;
    if (rle) {
        if (tga_rle_open(j.file, static_cast<int16_t>(bpp)) != 0) return read_job_fail(&j, ERR_NO_MEMORY);
    } else {
        rdbuf_open();
    }
    const bool top_first = v->orientation >= 2;
    for (int32_t k = 0; k < height; ++k) {
        bool whole;
        if (rle)
            whole = tga_rle_read_row(j.row, static_cast<uint32_t>(width)) == static_cast<uint32_t>(width);
        else
            whole = rdbuf_read(j.file, j.row, file_row) == file_row;
        if (!whole) {
            rle ? tga_rle_close() : (void)rdbuf_close();
            return read_job_fail(&j, ERR_READ);
        }
        if (right) tga_mirror_rows(j.row, 1, static_cast<uint32_t>(width), bpp, file_row);
        int16_t row = static_cast<int16_t>(k);
        int16_t flipped = static_cast<int16_t>(height - 1 - k);
        r = read_put_row(&j.t, v, j.row, row, top_first ? row : flipped, top_first ? flipped : row);
        if (r != 1) {
            rle ? tga_rle_close() : (void)rdbuf_close();
            return read_job_fail(&j, r);
        }
    }
    rle ? tga_rle_close() : (void)rdbuf_close();
    return read_job_done(&j);
}

}  // namespace

int16_t tga_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return tga_read(path, v, mode, storage, x, y, READ_VARIANT_SCREEN);
}
int16_t tga_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return tga_read(path, v, mode, storage, x, y, READ_VARIANT_BOARD);
}
int16_t tga_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return tga_read(path, v, mode, storage, x, y, READ_VARIANT_BUFFER);
}

int16_t tga_stream_open(const char*, void*) { return 1; }

namespace {

// count bytes of pixel data from `offset` on, read straight from the file.
uint16_t read_data(uint16_t file, const TgaStreamState* s, uint32_t offset, uint8_t* buf, uint16_t count) {
    int64_t at = int64_t(s->data_offset) + offset;
    if (at > 0x7FFFFFFF || dos_seek(static_cast<int16_t>(file), static_cast<int32_t>(at), DOS_SEEK_SET) != at) return 0;
    return file_read(static_cast<int16_t>(file), buf, count);
}

// The same bytes of a file whose rows run from the right: each row piece asked for is read
// as the pixels that mirror it, then turned round into place.
uint16_t read_mirrored(uint16_t file, const TgaStreamState* s, uint32_t offset, uint8_t* buf, uint16_t count) {
    const uint32_t rb = s->row_bytes, bpp = s->bytes_per_pixel;
    if (rb == 0 || bpp == 0 || rb % bpp) return 0;
    const uint32_t width = rb / bpp;
    constexpr uint32_t kPiece = 32768;  // at most this much of a row at a time
    auto* tmp = static_cast<uint8_t*>(far_alloc((count < kPiece ? count : kPiece) + 2 * bpp));
    if (!tmp) return 0;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t pos = offset + done, row = pos / rb, q = pos % rb;
        uint32_t len = count - done < rb - q ? count - done : rb - q;
        if (len > kPiece) len = kPiece;
        const uint32_t first = q / bpp, last = (q + len - 1) / bpp;  // pixels asked for
        // Their mirror images: pixels width-1-last .. width-1-first of the stored row.
        const uint32_t n = (last - first + 1) * bpp;
        if (read_data(file, s, row * rb + (width - 1 - last) * bpp, tmp, static_cast<uint16_t>(n)) != n) break;
        for (uint32_t i = 0; i < len; ++i) {
            const uint32_t px = (q + i) / bpp, b = (q + i) % bpp;
            buf[done + i] = tmp[(last - px) * bpp + b];
        }
        done += len;
    }
    far_free(tmp);
    return static_cast<uint16_t>(done);
}

}  // namespace

uint16_t tga_stream_read(uint16_t file, uint32_t offset, void* buf, uint16_t count, void* state) {
    auto* s = static_cast<TgaStreamState*>(state);
    if (!s || s->rle || offset >= s->data_bytes) return 0;
    if (count > s->data_bytes - offset) count = static_cast<uint16_t>(s->data_bytes - offset);
    if (s->right_origin) return read_mirrored(file, s, offset, static_cast<uint8_t*>(buf), count);
    return read_data(file, s, offset, static_cast<uint8_t*>(buf), count);
}

// A file only read: its close has nothing to report.
void tga_stream_close(uint16_t file, void*) { (void)dos_close(static_cast<int16_t>(file)); }
