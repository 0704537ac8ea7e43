#include "lib/formats/tif_read.hpp"

#include <cstring>

#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/detect.hpp"
#include "lib/formats/rdbuf.hpp"
#include "lib/formats/tiff_dir.hpp"

namespace {

uint32_t file_row_bytes(int64_t width, int16_t bits) {
    switch (bits) {
        case 1: return static_cast<uint32_t>((width + 7) / 8);
        case 4: return static_cast<uint32_t>((width + 1) / 2);
        case 24: return static_cast<uint32_t>(3 * width);
        default: return static_cast<uint32_t>(width);
    }
}

// The next strip of the cursor: seeks to it and makes its bytes available. False when the
// strips have run out or the seek fails.
bool next_strip(int16_t file, TifStripCursor* c) {
    if (!c->offsets || !c->counts || *c->offsets == 0 || *c->counts == 0) return false;
    uint32_t off = *c->offsets;
    if (off > 0x7FFFFFFF || dos_seek(file, static_cast<int32_t>(off), DOS_SEEK_SET) != static_cast<int32_t>(off))
        return false;
    c->bytes_left = *c->counts > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(*c->counts);
    ++c->offsets;
    ++c->counts;
    return true;
}

// The rows the uncompressed strips hold, taken as the row reads take them: whole rows from
// each strip in turn (a rest shorter than a row is padding), up to the first strip that has
// no offset or not one whole row.
uint32_t strip_rows(const uint32_t* offsets, const uint32_t* counts, uint16_t strips, uint32_t row_bytes) {
    uint32_t rows = 0;
    for (uint16_t k = 0; k < strips && row_bytes; ++k) {
        uint32_t n = counts[k] / row_bytes;
        if (offsets[k] == 0 || n == 0) break;
        rows += n;
    }
    return rows;
}

// Byte counts that run past the end of the file (FFFFFFFFh from some writers) are cut to what
// the file holds from the strip's offset on, for the row reads and the stream alike.
void fit_strips(TiffInfo* info, uint64_t file_length) {
    for (uint16_t k = 0; k < info->strip_count; ++k) {
        uint64_t off = info->strip_offsets[k];
        uint64_t room = off >= file_length ? 0 : file_length - off;
        if (info->strip_counts[k] > room) info->strip_counts[k] = static_cast<uint32_t>(room);
    }
}

// One byte of PackBits input through the sequential buffer.
bool pb_byte(int16_t file, uint8_t* b) { return rdbuf_read(file, b, 1) == 1; }

// The palette: from the ColorMap, else the grey ramps of BlackIsZero and WhiteIsZero.
int16_t read_palette(int16_t file, const TiffInfo& info, uint8_t order, VBuf* v) {
    std::memset(v->palette, 0, sizeof v->palette);
    const uint32_t colours = v->bits <= 8 ? 1u << v->bits : 0;
    if (info.colormap_offset && info.colormap_count >= 3 && v->bits <= 8) {
        const uint32_t count = info.colormap_count;
        const uint32_t third = count / 3;
        uint32_t entries = third < colours ? third : colours;
        if (dos_seek(file, static_cast<int32_t>(info.colormap_offset), DOS_SEEK_SET) !=
            static_cast<int32_t>(info.colormap_offset))
            return ERR_SEEK;
        uint8_t* map = static_cast<uint8_t*>(far_alloc(2 * count));
        if (!map) return ERR_READ;
        int32_t got = dos_read(file, map, 2 * count);
        if (got != static_cast<int32_t>(2 * count)) {
            far_free(map);
            return ERR_READ;
        }
        for (uint32_t k = 0; k < entries; ++k)
            for (uint32_t c = 0; c < 3; ++c) {
                const uint8_t* w = map + 2 * (c * third + k);
                v->palette[3 * k + c] = order == 'I' ? w[1] : w[0];  // the high byte
            }
        far_free(map);
        v->palette_size = static_cast<uint16_t>(entries);
        return 1;
    }
    if (v->bits > 8) {
        v->palette_size = 0;
        return 1;
    }
    // Without a map: grey levels, black first (BlackIsZero) or white first (WhiteIsZero).
    const bool white_first = info.photometric == 0;
    for (uint32_t i = 0; i < colours; ++i) {
        uint8_t g = static_cast<uint8_t>(i * 255 / (colours - 1));
        if (white_first) g = static_cast<uint8_t>(255 - g);
        v->palette[3 * i] = v->palette[3 * i + 1] = v->palette[3 * i + 2] = g;
    }
    v->palette_size = static_cast<uint16_t>(colours);
    if (info.photometric <= 1) v->flags |= VBUF_GREY;
    return 1;
}

int16_t tif_read(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y,
                 ReadVariant variant) {
    ReadJob j;
    int16_t r = read_job_open(&j, path, v, mode, variant);
    if (r != 1) return r;
    TiffHeader hdr;
    TiffInfo info;
    auto fail = [&](int16_t code) {
        tif_info_free(&info);
        return read_job_fail(&j, code);
    };
    if (tif_read_header(j.file, &hdr) != 1 || tif_read_ifd(j.file, &hdr, &info) != 1) return fail(ERR_READ);
    if (info.compression != 1 && info.compression != 32773) return fail(ERR_TIF_COMPRESSION);
    if (info.planar != 1 && info.samples > 1) return fail(ERR_BAD_FORMAT);
    if (info.photometric > 3) return fail(ERR_BAD_FORMAT);
    if (!info.strip_offsets || info.strip_count == 0) return fail(ERR_READ);
    if (read_job_init(&j, info.width, info.height, info.bits, FMT_TIF, x, y) != 1) return fail(ERR_BAD_FORMAT);
    v->orientation = static_cast<uint8_t>(info.orientation);
    v->byte_order = 0;
    const bool packbits = info.compression == 32773;
    if ((j.t.mode & READ_TO_VBUF) && (storage & VBUF_ALLOC_STREAM) && packbits) return fail(ERR_SOURCE_BITS);
    // The palette is read before the storage is had, so the screen set-up finds it.
    if ((r = read_palette(j.file, info, hdr.order, v)) != 1) return fail(r);
    if ((r = read_job_alloc(&j, storage)) != 1) {
        tif_info_free(&info);
        return r;
    }
    const uint32_t row_bytes = file_row_bytes(v->width, v->bits);
    fit_strips(&info, v->source_length);
    if (read_job_is_stream(&j)) {
        // The strips must hold every row, as the row reads would take them.
        if (strip_rows(info.strip_offsets, info.strip_counts, info.strip_count, row_bytes) < uint32_t(v->height))
            return fail(ERR_READ);
        void* st;
        if ((r = read_job_stream(&j, tif_stream_read, tif_stream_close, sizeof(TifStreamState), row_bytes, &st)) != 1) {
            tif_info_free(&info);
            return r;
        }
        auto* s = static_cast<TifStreamState*>(st);
        s->compression = info.compression;
        s->offsets = info.strip_offsets;
        s->counts = info.strip_counts;
        s->strips = info.strip_count;
        s->row_bytes = row_bytes;
        info.strip_offsets = nullptr;
        info.strip_counts = nullptr;
        return 1;
    }
    if ((r = read_job_row_buffer(&j, (uint64_t(v->width) + 4) * 4)) != 1) {
        tif_info_free(&info);
        return r;
    }
    TifStripCursor cur;
    cur.offsets = info.strip_offsets;
    cur.counts = info.strip_counts;
    cur.bytes_left = 0;
    rdbuf_open();
    const int32_t h = v->height;
    const bool top_first = v->orientation >= 2;
    for (int32_t i = 0; i < h; ++i) {
        uint32_t got = 0;
        if (!packbits) {
            while (got < row_bytes) {
                uint32_t n = tif_strip_read(j.file, &cur, row_bytes - got, j.row + got);
                if (n == 0) break;
                got += n;
            }
        } else {
            if (cur.bytes_left <= 0) {
                // The strips end before the last row.
                if (!next_strip(j.file, &cur)) {
                    rdbuf_close();
                    return fail(ERR_READ);
                }
                rdbuf_discard();
            }
            uint32_t consumed = tif_packbits_row(j.row, j.file, row_bytes, &got);
            cur.bytes_left -= static_cast<int32_t>(consumed > 0x7FFFFFFF ? 0x7FFFFFFF : consumed);
        }
        if (got < row_bytes) {
            rdbuf_close();
            return fail(ERR_READ);
        }
        int16_t row = static_cast<int16_t>(i), flipped = static_cast<int16_t>(h - 1 - i);
        // Screen rows follow the row order as TGA's do; board lines count from the bottom.
        r = read_put_row(&j.t, v, j.row, row, top_first ? row : flipped, top_first ? flipped : row);
        if (r != 1) {
            rdbuf_close();
            return fail(r);
        }
    }
    rdbuf_close();
    tif_info_free(&info);
    return read_job_done(&j);
}

}  // namespace

int16_t tif_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return tif_read(path, v, mode, storage, x, y, READ_VARIANT_SCREEN);
}
int16_t tif_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return tif_read(path, v, mode, storage, x, y, READ_VARIANT_BOARD);
}
int16_t tif_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return tif_read(path, v, mode, storage, x, y, READ_VARIANT_BUFFER);
}

uint32_t tif_strip_read(int16_t file, TifStripCursor* c, uint32_t n, uint8_t* dst) {
    // A row is never split between strips: a strip with fewer bytes left than the row is done
    // with (its rest is padding), and a strip too short for the row ends the data.
    if (int64_t(c->bytes_left) < int64_t(n)) {
        if (!next_strip(file, c) || int64_t(c->bytes_left) < int64_t(n)) return 0;
        rdbuf_discard();
    }
    // A row is never split between strips.
    c->bytes_left -= static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
    return rdbuf_read(file, dst, n);
}

uint32_t tif_packbits_row(uint8_t* dst, int16_t file, uint32_t n, uint32_t* produced) {
    uint32_t out = 0, consumed = 0;
    while (out < n) {
        uint8_t b;
        if (!pb_byte(file, &b)) break;
        ++consumed;
        if (b < 128) {
            uint32_t len = uint32_t(b) + 1;
            uint32_t k = 0;
            for (; k < len; ++k) {
                uint8_t c;
                if (!pb_byte(file, &c)) break;
                ++consumed;
                if (out < n) dst[out++] = c;
            }
            if (k < len) break;  // the file ended inside the literal run
        } else if (b > 128) {
            uint8_t c;
            if (!pb_byte(file, &c)) break;
            ++consumed;
            uint32_t len = 257u - b;
            for (uint32_t k = 0; k < len && out < n; ++k) dst[out++] = c;
        }
    }
    if (out < n) std::memset(dst + out, 0, n - out);
    if (produced) *produced = out;
    return consumed;
}

uint32_t tif_strip_rle_read(uint8_t* dst, int16_t file, uint32_t n, TifStripCursor* c) {
    std::memset(dst, 0, n);
    uint32_t out = 0;
    auto take = [&](uint8_t* b) {
        if (c->bytes_left <= 0 && !next_strip(file, c)) return false;
        if (file_read(file, b, 1) != 1) return false;
        --c->bytes_left;
        return true;
    };
    while (out < n) {
        uint8_t b;
        if (!take(&b)) return 0;
        if ((b & 0xC0) == 0xC0) {
            uint8_t v;
            if (!take(&v)) return 0;
            for (uint32_t k = 0; k < (b & 0x3Fu) && out < n; ++k) dst[out++] = v;
        } else {
            dst[out++] = b;
        }
    }
    return out;
}

int16_t tif_stream_open(const char*, void*) { return 1; }

uint16_t tif_stream_read(uint16_t file, uint32_t offset, void* buf, uint16_t count, void* state) {
    auto* s = static_cast<TifStreamState*>(state);
    if (!s || s->compression != 1 || !s->offsets || !s->counts || s->strips == 0 || count == 0) return 0;
    const uint32_t rb = s->row_bytes;
    if (rb == 0) return 0;
    // Row r of the data is the (r - first)th whole row of the strip that holds it, as the row
    // reads take them (see strip_rows).
    const uint32_t row = offset / rb;
    uint32_t first = 0;
    uint16_t k = 0;
    for (; k < s->strips; ++k) {
        uint32_t n = s->counts[k] / rb;
        if (s->offsets[k] == 0 || n == 0) return 0;
        if (row < first + n) break;
        first += n;
    }
    if (k == s->strips) return 0;
    uint32_t in_strip = (row - first) * rb + offset % rb;
    uint8_t* out = static_cast<uint8_t*>(buf);
    uint32_t done = 0;
    while (done < count && k < s->strips) {
        const uint32_t n = s->counts[k] / rb;
        if (s->offsets[k] == 0 || n == 0) break;
        uint64_t at = uint64_t(s->offsets[k]) + in_strip;
        if (at > 0x7FFFFFFF ||
            dos_seek(static_cast<int16_t>(file), static_cast<int32_t>(at), DOS_SEEK_SET) != int32_t(at))
            break;
        uint32_t avail = n * rb - in_strip;
        uint32_t want = count - done < avail ? count - done : avail;
        uint16_t got = file_read(static_cast<int16_t>(file), out + done, static_cast<uint16_t>(want));
        done += got;
        if (got < want) break;
        ++k;
        in_strip = 0;
    }
    return static_cast<uint16_t>(done);
}

void tif_stream_close(uint16_t file, void* state) {
    // a file only read: its close has nothing to report
    (void)dos_close(static_cast<int16_t>(file));
    auto* s = static_cast<TifStreamState*>(state);
    if (s) {
        far_free(s->offsets);
        far_free(s->counts);
        s->offsets = nullptr;
        s->counts = nullptr;
    }
}
