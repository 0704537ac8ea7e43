/*
 * Reads a BMP file into a VBuf through the shared read job: bmp_read parses the file and info
 * headers, checks depth against compression, loads the palette swapped from B, G, R to R, G, B,
 * and finds where the pixel data starts. Plain rows are read through rdbuf one padded file row at
 * a time, and run-length rows are decoded by rle_row, whose BmpRle state carries over from row to
 * row. Each row then goes to read_put_row, numbered from the top. Deep uncompressed pictures can
 * instead become a stream, read later through bmp_stream_read with the BmpStreamState filled in
 * here.
 */
#include "lib/formats/bmp_read.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/detect.hpp"
#include "lib/formats/rdbuf.hpp"

namespace {

// The header's compression codes; anything above BI_BITFIELDS is refused, and each of the others
// is checked against the depth it allows.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;

// Pixel index x of a run-length row: 8 bits one a byte, 4 bits two a byte (left one high).
void put_index(uint8_t* row, int32_t x, uint8_t v, bool four) {
    // In 4-bit mode only x's nibble is replaced and its neighbour keeps its value, so the caller
    // zeroes the row first; x = 3 changes the low half of byte 1.
    if (!four)
        row[x] = v;
    else if (x % 2)
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (v & 15));
    else
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | (v << 4));
}

// Run-length decoding of RLE8 and RLE4, row by row. Escapes: 0 0 ends the row, 0 1 ends the
// picture, 0 2 dx dy moves right and up (the rows passed are 0), 0 n (n >= 3) takes n
// pixels as they stand, padded to a word. Pixels beyond the width are dropped.
struct BmpRle {
    // Pixels at a column of width or more are read from the file but not stored.
    int32_t width = 0;
    // Set for RLE4, where a run byte holds two pixels, high nibble first.
    bool four = false;
    int32_t x = 0;          // where the next pixel goes in the current row
    int32_t skip_rows = 0;  // rows a delta still passes over (complete with zeros)
    int32_t skip_x = 0;     // the column the delta lands on in its last row
    bool end = false;       // end of bitmap: every remaining row is zero
};

bool rle_byte(int16_t file, uint8_t* b) { return rdbuf_read(file, b, 1) == 1; }

// Decodes one row into `row` (zeroed). False when the data ends before the row is complete.
bool rle_row(BmpRle* s, int16_t file, uint8_t* row) {
    // After the end escape every further row is reported whole and stays as the caller zeroed it.
    if (s->end) return true;
    // A delta with dy = 2 ends the current row; the next call returns an empty row (2 becomes 1),
    // and the call after that (1 becomes 0) resumes decoding at skip_x.
    if (s->skip_rows > 0) {
        if (--s->skip_rows > 0) return true;
        s->x = s->skip_x;  // the delta's target row: decoding goes on at its column
    } else {
        s->x = 0;
    }
    for (;;) {
        uint8_t n, v;
        if (!rle_byte(file, &n) || !rle_byte(file, &v)) return false;
        // An encoded run gives n copies of v, or in RLE4 its two nibbles in turn, so n = 3, v =
        // 0x12 gives 1, 2, 1.
        if (n > 0) {
            for (uint32_t k = 0; k < n; ++k, ++s->x)
                if (s->x < s->width) put_index(row, s->x, s->four ? ((k % 2) ? v & 15 : v >> 4) : v, s->four);
            continue;
        }
        if (v == 0) return true;
        if (v == 1) {
            s->end = true;
            return true;
        }
        if (v == 2) {
            uint8_t dx, dy;
            if (!rle_byte(file, &dx) || !rle_byte(file, &dy)) return false;
            // A delta with dy = 0 only moves along the current row; the pixels it passes stay 0.
            s->x += dx;
            if (dy > 0) {
                s->skip_rows = dy;
                s->skip_x = s->x;
                return true;
            }
            continue;
        }
        // Absolute run of v pixels.
        uint32_t bytes = s->four ? (v + 1u) / 2 : v;
        // Absolute data is padded to an even byte count: 8-bit v = 3 reads 4 bytes and drops the
        // last; 4-bit v = 3 reads 2 bytes, using both nibbles of the first and the high nibble of
        // the second.
        uint32_t padded = (bytes + 1) & ~1u;
        for (uint32_t k = 0; k < padded; ++k) {
            uint8_t b;
            if (!rle_byte(file, &b)) return false;
            if (k >= bytes) continue;
            if (!s->four) {
                if (s->x < s->width) put_index(row, s->x, b, false);
                ++s->x;
            } else {
                for (int half = 0; half < 2 && 2 * k + half < v; ++half, ++s->x)
                    if (s->x < s->width) put_index(row, s->x, half ? b & 15 : b >> 4, true);
            }
        }
    }
}

int16_t bmp_read(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y,
                 ReadVariant variant) {
    ReadJob j;
    int16_t r = read_job_open(&j, path, v, mode, variant);
    if (r != 1) return r;
    uint8_t h[14 + 124] = {};
    // The first 26 bytes cover the 14-byte file header and enough of the info header to hold an
    // OS/2 header whole.
    if (file_read(j.file, h, 26) != 26 || h[0] != 'B' || h[1] != 'M') return read_job_fail(&j, ERR_BAD_FORMAT);
    const uint32_t off_bits = get_le32(h + 10);
    const uint32_t hsize = get_le32(h + 14);
    int64_t width, height;
    uint32_t bits, compression = BI_RGB, clr_used = 0;
    bool os2 = hsize == 12;
    // A 12-byte header is the OS/2 form, with 16-bit width and height and no compression or
    // colour-count fields.
    if (os2) {
        width = get_le16(h + 18);
        height = get_le16(h + 20);
        bits = get_le16(h + 24);
    } else {
        if (hsize < 16) return read_job_fail(&j, ERR_BAD_FORMAT);
        // Fields past a short header count as 0.
        uint32_t take = hsize < 124 ? hsize : 124;
        if (file_read(j.file, h + 26, static_cast<uint16_t>(take - 12)) != take - 12)
            return read_job_fail(&j, ERR_BAD_FORMAT);
        width = static_cast<int32_t>(get_le32(h + 18));
        height = static_cast<int32_t>(get_le32(h + 22));
        bits = get_le16(h + 28);
        compression = get_le32(h + 30);
        clr_used = get_le32(h + 46);
    }
    // A negative height marks rows stored top row first.
    const bool top_down = height < 0;
    if (top_down) height = -height;
    if (compression == BI_RLE8 && bits != 8) return read_job_fail(&j, ERR_BAD_FORMAT);
    if (compression == BI_RLE4 && bits != 4) return read_job_fail(&j, ERR_BAD_FORMAT);
    if (compression == BI_BITFIELDS && bits != 16 && bits != 32) return read_job_fail(&j, ERR_BAD_FORMAT);
    if (compression > BI_BITFIELDS) return read_job_fail(&j, ERR_BAD_FORMAT);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return read_job_fail(&j, ERR_BAD_FORMAT);
    if (read_validate(width, height, bits) != 1) return read_job_fail(&j, ERR_BAD_FORMAT);
    uint32_t after_header = 14 + hsize;
    if (compression == BI_BITFIELDS) {
        // The masks: inside a header of 52 bytes or more, else the 12 bytes after it.
        uint8_t m[12];
        // A header of 52 bytes or more holds the three masks at info offset 40, which is h + 54.
        if (hsize >= 52) {
            std::memcpy(m, h + 54, 12);
        } else {
            if (dos_seek(j.file, static_cast<int32_t>(after_header), DOS_SEEK_SET) !=
                    static_cast<int32_t>(after_header) ||
                file_read(j.file, m, 12) != 12)
                return read_job_fail(&j, ERR_READ);
            after_header += 12;
        }
        uint32_t rm = get_le32(m), gm = get_le32(m + 4), bm = get_le32(m + 8);
        // Only the 5-5-5 layout for 16 bits and the 8-8-8 layout for 32 bits are accepted; any
        // other mask set is refused.
        bool plain = bits == 16 ? (rm == 0x7C00 && gm == 0x03E0 && bm == 0x001F)
                                : (rm == 0x00FF0000 && gm == 0x0000FF00 && bm == 0x000000FF);
        if (!plain) return read_job_fail(&j, ERR_BAD_FORMAT);
    }
    std::memset(v->palette, 0, sizeof v->palette);
    uint32_t palette_end = after_header;
    if (bits <= 8) {
        const uint32_t full = 1u << bits;
        // A colour count of 0 or above 2^bits means the full table; an 8-bit file with clr_used 16
        // reads 16 entries, 64 bytes in the Windows form.
        const uint32_t entries = clr_used >= 1 && clr_used <= full ? clr_used : full;
        const uint32_t step = os2 ? 3 : 4;
        // The size check keeps 14 + hsize within a positive 32-bit seek offset.
        if (hsize > 0x7FFFFFF0 ||
            dos_seek(j.file, static_cast<int32_t>(after_header), DOS_SEEK_SET) != static_cast<int32_t>(after_header))
            return read_job_fail(&j, ERR_READ);
        uint8_t pal[256 * 4];
        if (file_read(j.file, pal, static_cast<uint16_t>(entries * step)) != entries * step)
            return read_job_fail(&j, ERR_READ);
        for (uint32_t i = 0; i < entries; ++i) {
            v->palette[3 * i] = pal[step * i + 2];
            v->palette[3 * i + 1] = pal[step * i + 1];
            v->palette[3 * i + 2] = pal[step * i];
        }
        palette_end += entries * step;
    }
    const int32_t flen = dos_filelength(j.file);
    // The header's data offset is used only when it lies at or past the palette's end and inside
    // the file; otherwise the pixels are taken to follow the palette, so off_bits 0 after a
    // 256-entry Windows palette gives 1078.
    const uint32_t data_at = off_bits >= palette_end && flen > 0 && off_bits < uint32_t(flen) ? off_bits : palette_end;
    if (read_job_init(&j, width, height, bits, FMT_BMP, x, y) != 1) return read_job_fail(&j, ERR_BAD_FORMAT);
    // Rows are handed on by their number from the top, so the buffer is top-down whatever the
    // file's order; byte_order 1 is recorded for the pixel bytes as the file stores them.
    v->orientation = ORIENT_TOP_DOWN;
    v->byte_order = 1;
    v->palette_size = static_cast<uint16_t>(bits <= 8 ? 1u << bits : 0);
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    // A stream request is refused for 8 bits or fewer and for run-length data; bmp_stream_read
    // serves only uncompressed bytes.
    if ((j.t.mode & READ_TO_VBUF) && (storage & VBUF_ALLOC_STREAM) && (bits <= 8 || rle))
        return read_job_fail(&j, ERR_SOURCE_BITS);
    if ((r = read_job_alloc(&j, storage)) != 1) return r;
    // File rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, rounded up to 96 bits,
    // which is 12 bytes.
    const uint32_t file_row = static_cast<uint32_t>((uint64_t(width) * bits + 31) / 32 * 4);
    if (dos_seek(j.file, static_cast<int32_t>(data_at), DOS_SEEK_SET) != static_cast<int32_t>(data_at))
        return read_job_fail(&j, ERR_READ);
    if (read_job_is_stream(&j)) {
        // The whole pixel block must fit in the source; the sum is taken in 64 bits so a large
        // height cannot wrap it.
        if (uint64_t(data_at) + uint64_t(file_row) * uint64_t(height) > v->source_length)
            return read_job_fail(&j, ERR_READ);
        void* st;
        if ((r = read_job_stream(&j, bmp_stream_read, bmp_stream_close, sizeof(BmpStreamState), file_row, &st)) != 1)
            return r;
        auto* s = static_cast<BmpStreamState*>(st);
        s->compression = static_cast<uint16_t>(compression);
        s->data_offset = data_at;
        s->data_bytes = file_row * static_cast<uint32_t>(height);
        s->top_down = top_down;
        return 1;
    }
    // The row buffer holds at least 4 bytes a pixel and at least one whole file row, plus 8 bytes.
    const uint64_t buf_bytes = uint64_t(width) * 4 > file_row ? uint64_t(width) * 4 : file_row;
    if ((r = read_job_row_buffer(&j, buf_bytes + 8)) != 1) return r;
    rdbuf_open();
    BmpRle s;
    s.width = static_cast<int32_t>(width);
    s.four = compression == BI_RLE4;
    for (int32_t i = 0; i < height; ++i) {
        bool whole;
        if (rle) {
            // Run-length rows are zeroed first because runs, deltas and an early end leave gaps
            // that must read as index 0.
            std::memset(j.row, 0, size_t(buf_bytes));
            whole = rle_row(&s, j.file, j.row);
        } else {
            whole = rdbuf_read(j.file, j.row, file_row) == file_row;
        }
        if (!whole) {
            rdbuf_close();
            return read_job_fail(&j, ERR_READ);
        }
        // t: the picture row from the top.
        int16_t t = static_cast<int16_t>(top_down ? i : height - 1 - i);
        r = read_put_row(&j.t, v, j.row, t, t, static_cast<int16_t>(height - 1 - t));
        if (r != 1) {
            rdbuf_close();
            return read_job_fail(&j, r);
        }
    }
    rdbuf_close();
    return read_job_done(&j);
}

}  // namespace

// The three loaders differ only in the read variant they pass to bmp_read.
int16_t bmp_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return bmp_read(path, v, mode, storage, x, y, READ_VARIANT_SCREEN);
}
int16_t bmp_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return bmp_read(path, v, mode, storage, x, y, READ_VARIANT_BOARD);
}
int16_t bmp_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return bmp_read(path, v, mode, storage, x, y, READ_VARIANT_BUFFER);
}

// Returns 1 without opening anything; each read is given the file handle.
int16_t bmp_stream_open(const char*, void*) { return 1; }

// offset counts from the start of the pixel data, and a read past data_bytes is clipped:
// data_bytes 1200, offset 1000 and count 512 read 200 bytes. Returns the bytes read, or 0 for
// run-length data, an offset at or past the end, or a failed seek.
uint16_t bmp_stream_read(uint16_t file, uint32_t offset, void* buf, uint16_t count, void* state) {
    auto* s = static_cast<BmpStreamState*>(state);
    if (!s || (s->compression != BI_RGB && s->compression != BI_BITFIELDS) || offset >= s->data_bytes) return 0;
    if (count > s->data_bytes - offset) count = static_cast<uint16_t>(s->data_bytes - offset);
    int64_t at = int64_t(s->data_offset) + offset;
    if (at > 0x7FFFFFFF || dos_seek(static_cast<int16_t>(file), static_cast<int32_t>(at), DOS_SEEK_SET) != at) return 0;
    return file_read(static_cast<int16_t>(file), buf, count);
}

// A file only read: its close has nothing to report.
void bmp_stream_close(uint16_t file, void*) { (void)dos_close(static_cast<int16_t>(file)); }
