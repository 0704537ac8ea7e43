/*
 * Helpers the raster writers share: creating the target, writing and seeking with status codes,
 * reading source rows in picture order, zeroing row padding, and reducing an image to 8-bit
 * indices. write_begin combines creation and reduction; write_source_release must follow it to
 * free any reduction.
 */
#include "lib/formats/write_io.hpp"

#include <cstring>

#include "lib/buffer/reduce.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "platform/dos/files.hpp"

int16_t write_create(const std::string& path, bool read_write) {
    uint16_t flags = (read_write ? DOS_RDWR : DOS_WRONLY) | DOS_CREAT | DOS_TRUNC | DOS_BINARY;
    int16_t h = file_open(path, flags, DOS_S_IREAD | DOS_S_IWRITE);
    // A handle of 0 or below counts as failure.
    return h > 0 ? h : int16_t(ERR_CREATE);
}

int16_t write_block(int16_t handle, const void* buf, uint32_t n) {
    // file_write takes a 16-bit count, so long blocks go in pieces: 70000 bytes are 32768, 32768
    // and 4464. n = 0 writes nothing and returns 1.
    constexpr uint32_t kPiece = 32768;
    auto* p = static_cast<const uint8_t*>(buf);
    while (n) {
        uint16_t want = static_cast<uint16_t>(n < kPiece ? n : kPiece);
        if (file_write(handle, p, want) != want) return ERR_WRITE;
        p += want;
        n -= want;
    }
    return 1;
}

int16_t write_close(int16_t handle) { return dos_close(handle) == 0 ? int16_t(1) : int16_t(ERR_WRITE); }

int32_t write_tell(int16_t handle) {
    int32_t pos = dos_seek(handle, 0, DOS_SEEK_CUR);
    return pos < 0 ? int32_t(ERR_SEEK) : pos;
}

int16_t write_seek(int16_t handle, uint32_t pos) {
    return dos_seek(handle, static_cast<int32_t>(pos), DOS_SEEK_SET) == int32_t(pos) ? int16_t(1) : int16_t(ERR_SEEK);
}

bool write_source_ok(const VBuf* v) {
    switch (v->bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: return v->width >= 1 && v->height >= 1;
        default: return false;
    }
}

int16_t write_read_row(VBuf* v, uint8_t* dst, int16_t row) {
    int32_t got = vbuf_read_row(v, dst, row, static_cast<uint32_t>(v->row_bytes));
    if (got < 0) return static_cast<int16_t>(got);
    // Anything short of the row's pixels would leave the previous row's bytes in the buffer.
    int64_t need = (int64_t(v->width) * v->bits + 7) / 8;
    return got < need ? int16_t(ERR_READ) : int16_t(1);
}

int16_t write_buffer_row(const VBuf* v, int32_t k, bool top_first) {
    // Relies on each top-down orientation value being at least ORIENT_TOP_DOWN. A bottom-up buffer
    // of height 100 gives row 99 for k = 0 counted from the top.
    bool buffer_top_down = v->orientation >= ORIENT_TOP_DOWN;
    return static_cast<int16_t>(buffer_top_down == top_first ? k : v->height - 1 - k);
}

void write_clear_tail(uint8_t* row, int32_t pixels, int16_t bits, uint32_t bytes) {
    uint64_t used_bits = uint64_t(pixels) * uint64_t(bits);
    uint32_t full = static_cast<uint32_t>(used_bits / 8);
    uint32_t rest = static_cast<uint32_t>(used_bits % 8);
    if (rest && full < bytes) {
        // Keeps the top `rest` bits, where the last pixels sit: rest 3 gives 0xFF00 >> 3 = 0x1FE0,
        // cut to 0xE0.
        row[full] &= static_cast<uint8_t>(0xFF00u >> rest);
        ++full;
    }
    if (full < bytes) std::memset(row + full, 0, bytes - full);
}

int16_t write_source_open(WriteSource* s, VBuf* v, bool want_indices) {
    s->image = v;
    s->owns_reduction = false;
    if (!want_indices || v->bits <= 8) return 1;
    // owns_reduction is set only after success, so a failed reduction leaves release nothing to
    // free.
    s->reduced = VBuf{};
    int16_t rc = reduce_to_256(v, &s->reduced, reduce_mode, 256);
    if (rc != 1) return rc;
    s->image = &s->reduced;
    s->owns_reduction = true;
    return 1;
}

void write_source_release(WriteSource* s) {
    if (s->owns_reduction) vbuf_free(&s->reduced);
    s->owns_reduction = false;
    s->image = nullptr;
}

int16_t write_begin(const std::string& path, VBuf* v, bool want_indices, bool read_write, int16_t* file,
                    WriteSource* src) {
    *file = write_create(path, read_write);
    if (*file < 0) return *file;
    int16_t rc = write_source_open(src, v, want_indices);
    // The created file is closed but stays on disk; the zeroed handle leaves the caller nothing
    // open.
    if (rc != 1) {
        // the step before has failed; that status is the one reported
        (void)dos_close(*file);
        *file = 0;
    }
    return rc;
}
