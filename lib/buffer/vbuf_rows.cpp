// Row access: a cursor so that neighbouring rows are found by one addition, and a dispatch on
// the storage kind. File storage goes through a 32 KB write-back window, stream storage
// through a read-only window filled by the reader's callback. A row longer than the window
// (or longer than an EMS page) is carried whole, refill after refill.
#include <algorithm>
#include <cstring>

#include "lib/buffer/ems.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/buffer/xms.hpp"
#include "platform/dos/files.hpp"

namespace {

int16_t seek_to(const VBuf* v, uint64_t off) {
    if (off > 0x7FFFFFFF) return ERR_SEEK;
    int32_t at = static_cast<int32_t>(off);
    return dos_seek(static_cast<int16_t>(v->handle), at, DOS_SEEK_SET) == at ? 1 : ERR_SEEK;
}

bool window_hit(const VBuf* v, uint32_t off) {
    return off >= v->win_offset && uint64_t(off) < uint64_t(v->win_offset) + v->win_valid;
}

// Moves the cursor to `row` and returns its byte offset.
uint32_t move_cursor(VBuf* v, int16_t row, uint32_t step) {
    if (row == v->cursor_row + 1)
        v->cursor_offset += step;
    else if (row == v->cursor_row - 1)
        v->cursor_offset -= step;
    else
        v->cursor_offset = static_cast<uint32_t>(uint64_t(uint16_t(row)) * step);
    v->cursor_row = row;
    return v->cursor_offset;
}

// Writes a dirty window back; the window stays dirty when that fails, so nothing is lost
// from memory and the error reaches the row operation.
int16_t write_back(VBuf* v) {
    if (!v->win_dirty) return 1;
    int16_t rc = vbuf_flush_window(v->handle, v->win_offset, v->win, v->win_valid);
    if (rc != 1) return rc;
    v->win_dirty = 0;
    return 1;
}

// Fills the window from the file at win_offset.
int16_t refill_file(VBuf* v) {
    int16_t rc = seek_to(v, v->win_offset);
    if (rc != 1) {
        v->win_valid = 0;
        return rc;
    }
    // A failed read is an error; the file's end is a short window.
    int32_t got = dos_read(static_cast<int16_t>(v->handle), v->win, v->win_size);
    if (got < 0) {
        v->win_valid = 0;
        return ERR_READ;
    }
    v->win_valid = static_cast<uint16_t>(got);
    return 1;
}

// Fills the window through the reader's callback; what it claims beyond the window's size is
// not believed.
void refill_stream(VBuf* v) {
    uint16_t got = 0;
    if (v->stream.read) got = v->stream.read(v->handle, v->win_offset, v->win, v->win_size, v->stream.state);
    v->win_valid = std::min(got, v->win_size);
}

// Copies what the window holds of [off, off + count) into dst, moving the window forward
// across its end as often as the row needs. The window already covers off, or is empty.
int32_t window_read_from(VBuf* v, uint8_t* dst, uint32_t off, uint32_t count, bool stream) {
    uint32_t done = 0;
    for (;;) {
        uint64_t d = uint64_t(off) + done - v->win_offset;
        uint32_t avail = v->win_valid > d ? static_cast<uint32_t>(v->win_valid - d) : 0;
        uint32_t n = std::min(count - done, avail);
        huge_copy(dst + done, v->win + d, n);
        done += n;
        v->win_pos = static_cast<uint16_t>(d + n);
        if (done == count || v->win_valid == 0 || d + n < v->win_valid) break;
        // The row goes on past the window's end: the next window follows this one.
        if (!stream) {
            int16_t rc = write_back(v);
            if (rc != 1) return rc;
        }
        v->win_offset += v->win_valid;
        if (stream) {
            refill_stream(v);
        } else {
            int16_t rc = refill_file(v);
            if (rc != 1) return rc;
        }
    }
    return static_cast<int32_t>(done);
}

int32_t file_window_read(VBuf* v, uint8_t* dst, uint32_t off, uint32_t count) {
    if (!window_hit(v, off)) {
        int16_t rc = write_back(v);
        if (rc != 1) return rc;
        v->win_offset = off;  // readers find the row at the window's start
        rc = refill_file(v);
        if (rc != 1) return rc;
    }
    return window_read_from(v, dst, off, count, false);
}

int32_t file_window_write(VBuf* v, const uint8_t* src, uint32_t off, uint32_t count) {
    if (!window_hit(v, off)) {
        int16_t rc = write_back(v);
        if (rc != 1) return rc;
        // Moving toward the file's end (and at the first access) the row starts the window;
        // moving toward its start the row ends it, so that the rows written next are hits.
        if (v->win_offset <= off || count > v->win_size) {
            v->win_offset = off;
        } else {
            int64_t at = int64_t(off) - v->win_size + count;
            v->win_offset = at < 0 ? 0 : static_cast<uint32_t>(at);
        }
        rc = refill_file(v);
        if (rc != 1) return rc;
    }
    uint32_t done = 0;
    for (;;) {
        uint32_t d = static_cast<uint32_t>(off + done - v->win_offset);
        uint32_t n = std::min<uint32_t>(count - done, v->win_size - d);
        if (d + n > v->win_valid) {
            // The file ended inside the window: what lies between its end and the row is
            // zero, and the window now reaches to the row's end, so the write-back keeps it.
            if (d > v->win_valid) std::memset(v->win + v->win_valid, 0, d - v->win_valid);
            v->win_valid = static_cast<uint16_t>(d + n);
        }
        huge_copy(v->win + d, src + done, n);
        v->win_dirty = 1;
        done += n;
        v->win_pos = static_cast<uint16_t>(d + n);
        if (done == count) break;
        // The row goes on past the window's end: write this window back, take the next.
        int16_t rc = write_back(v);
        if (rc != 1) return rc;
        v->win_offset += v->win_valid;
        rc = refill_file(v);
        if (rc != 1) return rc;
    }
    return static_cast<int32_t>(done);
}

int32_t stream_read(VBuf* v, uint8_t* dst, uint32_t off, uint32_t count) {
    if (!v->win) return ERR_NO_MEMORY;
    if (!window_hit(v, off)) {
        // Moving toward the start the row is placed at the window's end.
        uint32_t srb = v->stream.source_row_bytes;
        if (v->win_offset > off && srb <= v->win_size) {
            int64_t at = int64_t(off) - v->win_size + srb;
            v->win_offset = at < 0 ? 0 : static_cast<uint32_t>(at);
        } else {
            v->win_offset = off;
        }
        refill_stream(v);
    }
    return window_read_from(v, dst, off, count, true);
}

int32_t file_direct(VBuf* v, uint8_t* buf, uint32_t off, uint32_t count, bool write) {
    int16_t rc = seek_to(v, off);
    if (rc != 1) return rc;
    int16_t h = static_cast<int16_t>(v->handle);
    uint32_t done = 0;
    while (done < count) {
        uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count - done, 32768));
        uint16_t moved = write ? file_write(h, buf + done, n) : file_read(h, buf + done, n);
        if (moved != n) return write ? ERR_WRITE : ERR_READ;
        done += n;
    }
    return static_cast<int32_t>(count);
}

}  // namespace

int16_t vbuf_flush_window(uint16_t handle, uint32_t offset, const uint8_t* win, uint16_t count) {
    if (offset > 0x7FFFFFFF) return ERR_SEEK;
    int16_t h = static_cast<int16_t>(handle);
    if (dos_seek(h, static_cast<int32_t>(offset), DOS_SEEK_SET) != static_cast<int32_t>(offset)) return ERR_SEEK;
    return file_write(h, win, count) == count ? 1 : ERR_WRITE;
}

int32_t vbuf_read_row(VBuf* v, void* dst, int16_t row, uint32_t count) {
    if (row < 0 || row >= v->height) return ERR_ROW_RANGE;
    auto* out = static_cast<uint8_t*>(dst);
    if (v->flags & VBUF_STREAM) {
        uint32_t step = v->stream.source_row_bytes;
        count = std::min(count, step);
        uint32_t off = move_cursor(v, row, step);
        return stream_read(v, out, off, count);
    }
    count = std::min(count, static_cast<uint32_t>(v->row_bytes));
    if (!(v->flags & VBUF_STORAGE)) return ERR_NO_MEMORY;
    uint32_t off = move_cursor(v, row, static_cast<uint32_t>(v->row_bytes));
    if (v->flags & VBUF_CONV) {
        huge_copy(out, v->block + off, count);
        return static_cast<int32_t>(count);
    }
    if (v->flags & VBUF_EMS) {
        int16_t rc = ems_read(out, v->handle, 0, static_cast<uint16_t>(v->cursor_row), count,
                              static_cast<uint32_t>(v->row_bytes));
        return rc == EMS_OK ? static_cast<int32_t>(count) : 0;
    }
    if (v->flags & VBUF_XMS)
        return xms_read(out, v->handle, 0, static_cast<uint16_t>(v->cursor_row), count,
                        static_cast<uint32_t>(v->row_bytes));
    if (v->win) return file_window_read(v, out, off, count);
    return file_direct(v, out, off, count, false);
}

int32_t vbuf_write_row(VBuf* v, const void* src, int16_t row, uint32_t count) {
    if (row < 0 || row >= v->height) return ERR_ROW_RANGE;
    // Stream storage is read only; refused before the cursor moves, so the next read still
    // finds its neighbour.
    if (!(v->flags & VBUF_STORAGE) || (v->flags & VBUF_STREAM)) return ERR_NO_MEMORY;
    count = std::min(count, static_cast<uint32_t>(v->row_bytes));
    auto* in = static_cast<const uint8_t*>(src);
    uint32_t off = move_cursor(v, row, static_cast<uint32_t>(v->row_bytes));
    if (v->flags & VBUF_CONV) {
        huge_copy(v->block + off, in, count);
        return static_cast<int32_t>(count);
    }
    if (v->flags & VBUF_EMS) {
        int16_t rc = ems_write(in, v->handle, 0, static_cast<uint16_t>(v->cursor_row), count,
                               static_cast<uint32_t>(v->row_bytes));
        return rc == EMS_OK ? static_cast<int32_t>(count) : 0;
    }
    if (v->flags & VBUF_XMS)
        return xms_write(in, v->handle, 0, static_cast<uint16_t>(v->cursor_row), count,
                         static_cast<uint32_t>(v->row_bytes));
    if (v->win) return file_window_write(v, in, off, count);
    return file_direct(v, const_cast<uint8_t*>(in), off, count, true);
}
