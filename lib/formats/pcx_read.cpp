/*
 * Reads a PCX file into a VBuf. The 128-byte header gives the bits per plane, the plane count, the
 * bytes per plane line and the window bounds, and only certain combinations are taken: one plane
 * of 1, 2, 4 or 8 bits, two to four 1-bit planes merged into 4-bit pixels, or three 8-bit planes
 * made into 24-bit pixels. The palette comes from a 769-byte block at the file's end for depth 8,
 * and otherwise from the header. Either the whole picture is decoded row by row through
 * pcx_rle_read, or for a stream pcx_stream_read decodes on demand. The stream keeps its run,
 * decoded count and file position in PcxStreamState between calls.
 */
#include "lib/formats/pcx_read.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/detect.hpp"
#include "lib/formats/pcx_rle.hpp"

namespace {

constexpr uint32_t kDataStart = 128;

// Merges 1-bit planes (plane k gives bit k) into 4-bit pixels, two a byte, left one high.
void merge_bit_planes(const uint8_t* planes, uint32_t bpl, uint32_t nplanes, int32_t width, uint8_t* out) {
    for (int32_t x = 0; x < width; ++x) {
        unsigned p = 0;
        // Worked numbers: pixel x = 10 is bit 7 - 2 = 5 of byte 1 in each plane. Four planes
        // giving bits 1, 0, 1, 1 make p = 1 + 4 + 8 = 13.
        for (uint32_t k = 0; k < nplanes; ++k) p |= ((planes[k * bpl + x / 8] >> (7 - x % 8)) & 1u) << k;
        // An even x sets the high nibble and clears the low one, and the odd x after it ORs into
        // the low nibble. So x = 0 and x = 1 share out[0].
        if (x % 2)
            out[x / 2] = static_cast<uint8_t>(out[x / 2] | p);
        else
            out[x / 2] = static_cast<uint8_t>(p << 4);
    }
}

int16_t pcx_read(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y,
                 ReadVariant variant) {
    ReadJob j;
    int16_t r = read_job_open(&j, path, v, mode, variant);
    if (r != 1) return r;
    uint8_t h[128];
    if (file_read(j.file, h, 128) != 128 || h[0] != 0x0A) return read_job_fail(&j, ERR_BAD_FORMAT);
    const uint32_t bits = h[3], planes = h[65], bpl = get_le16(h + 66);
    // The bounds are inclusive: xmin 0 and xmax 639 give width 640.
    const int64_t width = int64_t(get_le16(h + 8)) - get_le16(h + 4) + 1;
    const int64_t height = int64_t(get_le16(h + 10)) - get_le16(h + 6) + 1;
    int64_t vbits;
    if (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
        vbits = bits;
    else if (planes >= 2 && planes <= 4 && bits == 1)
        vbits = 4;
    else if (planes == 3 && bits == 8)
        vbits = 24;
    else
        return read_job_fail(&j, ERR_BAD_FORMAT);
    if (read_validate(width, height, vbits) != 1) return read_job_fail(&j, ERR_BAD_FORMAT);
    // Each plane's line must hold the width's pixels.
    if (uint64_t(bpl) * 8 < uint64_t(width) * bits || bpl == 0) return read_job_fail(&j, ERR_BAD_FORMAT);
    std::memset(v->palette, 0, sizeof v->palette);
    // Colours: 2^(bits x planes) in 16 bits, so none for 16 bits or more.
    const uint32_t depth = bits * planes;
    // Worked numbers: depth 1 gives 2 colours, 4 gives 16 and 8 gives 256. Depth 24 gives 0, so no
    // palette is read.
    const uint32_t colours = depth < 16 ? (1u << depth) & 0xFFFF : 0;
    if (depth == 8) {
        // Only a single 8-bit plane reaches this branch. Its table is a 0x0C marker and 768 bytes
        // at the end of the file, and the file is then put back at the data start, byte 128.
        if (dos_seek(j.file, -769, DOS_SEEK_END) < 0) return read_job_fail(&j, ERR_SEEK);
        uint8_t t[769];
        if (file_read(j.file, t, 769) != 769 || t[0] != 0x0C) return read_job_fail(&j, ERR_READ);
        std::memcpy(v->palette, t + 1, 768);
        if (dos_seek(j.file, kDataStart, DOS_SEEK_SET) != int32_t(kDataStart)) return read_job_fail(&j, ERR_SEEK);
    } else if (colours) {
        // The header holds 16 entries; deeper colour counts have no more.
        uint32_t n = colours < 16 ? colours : 16;
        std::memcpy(v->palette, h + 16, 3 * n);
        // When both monochrome entries are equal, the second is inverted so the two colours
        // differ. For example, two black entries become black and white.
        if (colours == 2 && std::memcmp(v->palette, v->palette + 3, 3) == 0)
            for (int c = 3; c < 6; ++c) v->palette[c] = static_cast<uint8_t>(~v->palette[c]);
    }
    if (read_job_init(&j, width, height, vbits, FMT_PCX, x, y) != 1) return read_job_fail(&j, ERR_BAD_FORMAT);
    v->orientation = ORIENT_TOP_DOWN;
    v->byte_order = 0;
    v->palette_size = static_cast<uint16_t>(colours > 256 ? 256 : colours);
    // A stream hands out the decoded bytes as stored, and planar lines still need merging, so
    // streaming is refused for them.
    if ((j.t.mode & READ_TO_VBUF) && (storage & VBUF_ALLOC_STREAM) && planes > 1)
        return read_job_fail(&j, ERR_SOURCE_BITS);
    if ((r = read_job_alloc(&j, storage)) != 1) return r;
    if (read_job_is_stream(&j)) {
        void* st;
        if ((r = read_job_stream(&j, pcx_stream_read, pcx_stream_close, sizeof(PcxStreamState), bpl, &st)) != 1)
            return r;
        auto* s = static_cast<PcxStreamState*>(st);
        // Decoding starts at the data start with nothing decoded yet. pcx_stream_open has cleared
        // the run state.
        s->data_offset = s->file_pos = kDataStart;
        s->decoded = 0;
        s->chunk = bpl;
        return 1;
    }
    // The planes as decoded, then the row the outputs take (4 bytes a pixel at most).
    const uint64_t line = uint64_t(bpl) * planes;
    uint64_t row_bytes = uint64_t(v->row_bytes) > uint64_t(width) * 4 ? uint64_t(v->row_bytes) : uint64_t(width) * 4;
    if ((j.t.mode & READ_TO_TARGA) && read_board_row_bytes(v) > row_bytes) row_bytes = read_board_row_bytes(v);
    const bool merge = planes > 1;
    if ((r = read_job_row_buffer(&j, (merge ? line : 0) + (row_bytes > line ? row_bytes : line) + 16)) != 1) return r;
    uint8_t* planes_buf = j.row;
    uint8_t* out = merge ? j.row + line : j.row;
    pcx_rle_open();
    for (int32_t i = 0; i < height; ++i) {
        if (pcx_rle_read(planes_buf, j.file, static_cast<uint32_t>(line)) != line) {
            pcx_rle_close();
            return read_job_fail(&j, ERR_READ);
        }
        if (merge && bits == 1) {
            // The clear is needed because odd pixels OR into bytes that may hold the previous row.
            std::memset(out, 0, size_t(row_bytes));
            merge_bit_planes(planes_buf, bpl, planes, static_cast<int32_t>(width), out);
        } else if (merge) {
            // Three planes of 8 bits: R, G, B pixels.
            for (int64_t px = 0; px < width; ++px) {
                out[3 * px] = planes_buf[px];
                out[3 * px + 1] = planes_buf[bpl + px];
                out[3 * px + 2] = planes_buf[2 * bpl + px];
            }
        }
        int16_t row = static_cast<int16_t>(i), flipped = static_cast<int16_t>(height - 1 - i);
        r = read_put_row(&j.t, v, out, row, row, flipped);
        if (r != 1) {
            pcx_rle_close();
            return read_job_fail(&j, r);
        }
    }
    pcx_rle_close();
    return read_job_done(&j);
}

}  // namespace

int16_t pcx_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return pcx_read(path, v, mode, storage, x, y, READ_VARIANT_SCREEN);
}
int16_t pcx_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return pcx_read(path, v, mode, storage, x, y, READ_VARIANT_BOARD);
}
int16_t pcx_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return pcx_read(path, v, mode, storage, x, y, READ_VARIANT_BUFFER);
}

int16_t pcx_stream_open(const char*, void* state) {
    auto* s = static_cast<PcxStreamState*>(state);
    if (s) s->run_count = 0, s->run_byte = 0;
    return 1;
}

// Expands RLE input from in[*in_pos] into dst until n bytes are out or the input runs dry. A byte
// of 0xC0 or more starts a run, where the low six bits are the count and the next byte is the
// value; any other byte is a literal. For example, C3 AA gives AA AA AA. The part of a run that
// does not fit is kept in s for the next call. A count of 0 consumes two bytes and gives nothing.
uint32_t pcx_stream_decode(PcxStreamState* s, uint8_t* dst, uint32_t n, const uint8_t* in, uint32_t in_len,
                           uint32_t* in_pos) {
    uint32_t out = 0;
    while (out < n) {
        if (s->run_count) {
            uint32_t m = s->run_count < n - out ? s->run_count : n - out;
            std::memset(dst + out, s->run_byte, m);
            out += m;
            s->run_count = static_cast<uint16_t>(s->run_count - m);
            continue;
        }
        if (*in_pos >= in_len) break;
        uint8_t b = in[*in_pos];
        if (b >= 0xC0) {
            // The run header stays unconsumed, so a refill keeps it in front of its value.
            if (*in_pos + 1 >= in_len) break;  // the run's value is in the next input
            s->run_count = b & 0x3F;
            s->run_byte = in[*in_pos + 1];
            *in_pos += 2;
        } else {
            dst[out++] = b;
            ++*in_pos;
        }
    }
    return out;
}

uint16_t pcx_stream_read(uint16_t file, uint32_t offset, void* buf, uint16_t count, void* state) {
    auto* s = static_cast<PcxStreamState*>(state);
    if (!s || s->chunk == 0 || count == 0) return 0;
    const int16_t f = static_cast<int16_t>(file);
    // Decoding restarts from the data's start for an offset behind what was decoded.
    if (offset < s->decoded) {
        // A lower offset cannot be reached from the saved state, so decoding restarts at the data
        // start with no pending run.
        s->file_pos = s->data_offset;
        s->decoded = 0;
        s->run_count = 0;
    }
    const uint32_t in_size = 16384;
    uint8_t* in = static_cast<uint8_t*>(far_alloc(in_size));
    if (!in) return 0;
    uint8_t* out = static_cast<uint8_t*>(buf);
    uint32_t in_len = 0, in_pos = 0;
    uint32_t file_pos = s->file_pos;
    // Simple, exact bookkeeping: the input window starts at file_pos and is read in pieces.
    auto fill = [&]() -> bool {
        uint32_t keep = in_len - in_pos;
        if (keep) std::memmove(in, in + in_pos, keep);
        file_pos += in_pos;
        in_pos = 0;
        in_len = keep;
        if (dos_seek(f, static_cast<int32_t>(file_pos + keep), DOS_SEEK_SET) != static_cast<int32_t>(file_pos + keep))
            return false;
        int32_t got = dos_read(f, in + keep, in_size - keep);
        if (got <= 0) return false;
        in_len += static_cast<uint32_t>(got);
        return true;
    };
    // Skip up to the offset, decoding into a scratch byte count; then deliver.
    uint32_t t = 0;
    uint8_t scratch[256];
    bool ended = false;
    while (s->decoded < offset && !ended) {
        uint32_t want = offset - s->decoded < sizeof scratch ? offset - s->decoded : sizeof scratch;
        uint32_t got = pcx_stream_decode(s, scratch, want, in, in_len, &in_pos);
        s->decoded += got;
        // A short decode means the window ran dry, so the window is refilled and the loop tries
        // again. A failed refill ends both loops.
        if (got < want && !fill()) ended = true;
    }
    while (!ended && t < count) {
        uint32_t got = pcx_stream_decode(s, out + t, count - t, in, in_len, &in_pos);
        t += got;
        if (t < count && !fill()) ended = true;
    }
    s->decoded += t;
    // This is the file offset of the first unconsumed input byte. With the pending run and the
    // decoded count, it lets the next sequential call carry on without a restart.
    s->file_pos = file_pos + in_pos;
    far_free(in);
    return static_cast<uint16_t>(t);
}

// A file only read: its close has nothing to report.
void pcx_stream_close(uint16_t file, void*) { (void)dos_close(static_cast<int16_t>(file)); }
