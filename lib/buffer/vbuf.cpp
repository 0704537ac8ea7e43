#include "lib/buffer/vbuf.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "lib/buffer/ems.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/xms.hpp"
#include "platform/config.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "platform/dos/tempfile.hpp"

namespace {

constexpr int32_t kMaxSide = 32767;

// Bytes that hold one row's pixels, before the rounding to 4; -1 for an unknown depth.
int64_t raw_row_bytes(int64_t width, int16_t bits) {
    switch (bits) {
        case 1: return (width + 7) / 8;
        case 2: return (width + 3) / 4;
        case 4: return (width + 1) / 2;
        case 8: return width;
        case 16: return 2 * width;
        case 24: return 3 * width;
        case 32: return 4 * width;
        default: return -1;
    }
}

int64_t padded_row_bytes(int64_t width, int16_t bits) { return (raw_row_bytes(width, bits) + 3) / 4 * 4; }

// The header is one vbuf_init could have made: a supported depth, sides of 1..32767 and the
// row and total sizes that follow from them. Anything else (a stale or hand-made header)
// would make the storage disagree with what the readers copy into it.
bool header_ok(const VBuf* v) {
    if (raw_row_bytes(1, v->bits) < 0) return false;
    if (v->width < 1 || v->height < 1) return false;
    int64_t rb = padded_row_bytes(v->width, v->bits);
    return v->row_bytes == rb && int64_t(v->total_bytes) == rb * v->height;
}

bool stream_format(int16_t f) { return f == 1 || f == 2 || f == 3 || f == 4 || f == 6; }

void reset_cursor_and_window(VBuf* v) {
    v->cursor_offset = 0;
    v->cursor_row = 0;
    v->win_offset = 0;
    v->win_valid = 0;
    v->win_pos = 0;
    v->win_dirty = 0;
}

void release_window(VBuf* v) {
    if (v->win) far_free(v->win);
    v->win = nullptr;
}

// Without a window the file is still filled with zeros, from a small block of our own, so
// that a row never written reads back as zeros on every kind of storage.
int16_t fill_file_without_window(VBuf* v) {
    static const uint8_t zeros[4096] = {};
    int16_t h = static_cast<int16_t>(v->handle);
    if (dos_seek(h, 0, DOS_SEEK_SET) != 0) return ERR_SEEK;
    uint32_t left = v->total_bytes;
    while (left) {
        uint16_t n = static_cast<uint16_t>(left < sizeof zeros ? left : sizeof zeros);
        if (file_write(h, zeros, n) != n) return ERR_WRITE;
        left -= n;
    }
    if (dos_seek(h, 0, DOS_SEEK_SET) != 0) return ERR_SEEK;
    reset_cursor_and_window(v);
    return 1;
}

void close_and_delete(VBuf* v) {
    if (v->handle) {
        // the swap file is thrown away: nothing read from it or written to it is wanted any more
        (void)dos_close(static_cast<int16_t>(v->handle));
        // a swap file that cannot be removed is left behind; nothing depends on it
        (void)dos_unlink(v->temp_name);
    }
    v->handle = 0;
}

int16_t alloc_file(VBuf* v) {
    std::string name;
    int16_t h;
    // A swap file the host has no memory to name or record is storage that cannot be had.
    try {
        h = dos_temp_create("ZQ", name);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    if (h <= 0) return ERR_NO_MEMORY;
    v->temp_name = std::move(name);  // takes no memory: the file is open already
    v->handle = static_cast<uint16_t>(h);
    v->flags |= VBUF_DISK;
    v->win = static_cast<uint8_t*>(far_alloc(VBUF_WINDOW_SIZE));
    v->win_size = VBUF_WINDOW_SIZE;
    int16_t rc = vbuf_clear(v);
    if (rc == ERR_NO_WINDOW) rc = fill_file_without_window(v);
    if (rc != 1) {
        // A file that could not be filled is shorter than the image: rows written into it
        // would be lost at the next write-back. The storage is given up instead.
        release_window(v);
        close_and_delete(v);
        v->flags &= ~VBUF_DISK;
        return ERR_NO_MEMORY;
    }
    return 1;
}

}  // namespace

uint32_t vbuf_max_bytes() {
    int64_t mb = 0;
    // A limit that cannot even be read for want of host memory allows no buffer.
    try {
        mb = emu_setting_int("VBUF_MAX_MB", 1024);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (mb < 0) mb = 0;
    if (mb > 2047) mb = 2047;
    return static_cast<uint32_t>(mb * 1024 * 1024);
}

int16_t vbuf_init(VBuf* v, int16_t width, int16_t height, int16_t bits) {
    int64_t raw = raw_row_bytes(width, bits);
    if (raw_row_bytes(1, bits) < 0) {
        int32_t r = bits < 8 ? int32_t(bits) - 4 : int32_t(bits) - 32;
        return r < 0 && r >= -32768 ? static_cast<int16_t>(r) : int16_t(ERR_BITS);
    }
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return ERR_BAD_FORMAT;
    v->width = width;
    v->height = height;
    v->bits = bits;
    v->row_bytes = static_cast<int32_t>((raw + 3) / 4 * 4);
    v->total_bytes = static_cast<uint32_t>(int64_t(v->row_bytes) * height);
    v->flags &= static_cast<uint16_t>(~0x07FFu);
    v->palette_size = static_cast<uint16_t>(bits <= 8 ? (1u << bits) : 0);
    v->cursor_row = 0;
    v->cursor_offset = 0;
    v->screen_x = 0;
    v->screen_y = 0;
    v->orientation = ORIENT_TOP_DOWN;
    return 0;
}

int16_t vbuf_alloc(VBuf* v, uint16_t mode) {
    if (mode & VBUF_ALLOC_STREAM) {
        if (!stream_format(v->source_format)) return ERR_SOURCE_BITS;
        if (v->flags & VBUF_STORAGE || !header_ok(v)) return ERR_NO_MEMORY;
        // The reader fills these in once its file is open; until then a free must find
        // nothing of an earlier owner to close or release.
        v->handle = 0;
        v->stream = VBufStream{};
        reset_cursor_and_window(v);
        v->win = static_cast<uint8_t*>(far_alloc(VBUF_WINDOW_SIZE));
        if (!v->win) return ERR_NO_MEMORY;
        v->win_size = VBUF_WINDOW_SIZE;
        v->flags |= VBUF_STREAM;
        return 1;
    }
    if (v->flags & VBUF_STORAGE || !header_ok(v)) return ERR_NO_MEMORY;
    if (v->total_bytes > vbuf_max_bytes()) return ERR_NO_MEMORY;
    reset_cursor_and_window(v);
    v->block = nullptr;
    v->win = nullptr;
    v->handle = 0;
    uint32_t total = v->total_bytes;

    if (mode == VBUF_ALLOC_ANY && total < 65536) {
        v->block = static_cast<uint8_t*>(dos_alloc(total));
        if (v->block) {
            v->flags |= VBUF_CONV;
            return 1;
        }
    }

    uint32_t pages = (total + EMS_PAGE_SIZE - 1) / EMS_PAGE_SIZE;
    uint16_t h = 0;
    if (pages <= 0xFFFF && ems_alloc(&h, static_cast<uint16_t>(pages)) == EMS_OK) {
        v->handle = h;
        v->flags |= VBUF_EMS;
        return 1;
    }

    uint32_t kb = (total + 1023) / 1024;
    if (kb <= 0xFFFF) {
        h = 0;
        xms_alloc(&h, static_cast<uint16_t>(kb));
        if (h != 0) {
            v->handle = h;
            v->flags |= VBUF_XMS;
            return 1;
        }
    }

    return alloc_file(v);
}

void vbuf_free(VBuf* v) {
    if (v->flags & VBUF_STREAM) {
        release_window(v);
        if (v->handle && v->stream.close) v->stream.close(v->handle, v->stream.state);
        if (v->stream.state) far_free(v->stream.state);
        v->stream.state = nullptr;
        v->handle = 0;
        v->flags &= ~VBUF_STREAM;
    } else if (v->flags & VBUF_CONV) {
        dos_free(v->block);
        v->block = nullptr;
        v->flags &= ~VBUF_CONV;
    } else if (v->flags & VBUF_EMS) {
        // the handle is forgotten either way; a driver that keeps refusing loses the pages, as on DOS
        (void)ems_free(v->handle);
        v->handle = 0;
        v->flags &= ~VBUF_EMS;
    } else if (v->flags & VBUF_XMS) {
        // the handle is forgotten either way; a driver that refuses keeps the block, as on DOS
        (void)xms_free(v->handle);
        v->handle = 0;
        v->flags &= ~VBUF_XMS;
    } else if (v->flags & VBUF_DISK) {
        // The window is not written back: the file goes away.
        release_window(v);
        close_and_delete(v);
        v->flags &= ~VBUF_DISK;
    }
}

void vbuf_copy(VBuf* dst, const VBuf* src) {
    if (dst == src) return;
    VBuf copy = *src;  // the names take host memory: dst is changed only once the copy is whole
    *dst = std::move(copy);
}

int16_t vbuf_clear(VBuf* v) {
    if (v->flags & VBUF_STREAM) return ERR_NO_STORAGE;
    if (v->flags & VBUF_CONV) {
        std::memset(v->block, 0, v->total_bytes);
        return 1;
    }
    if (v->flags & (VBUF_EMS | VBUF_XMS)) {
        auto* row = static_cast<uint8_t*>(dos_alloc(static_cast<uint32_t>(v->row_bytes)));
        if (!row) return ERR_NO_MEMORY;
        std::memset(row, 0, static_cast<size_t>(v->row_bytes));
        int16_t rc = 1;
        for (int16_t r = 0; r < v->height && rc == 1; ++r)
            if (vbuf_write_row(v, row, r, static_cast<uint32_t>(v->row_bytes)) != v->row_bytes) rc = ERR_WRITE;
        dos_free(row);
        return rc;
    }
    if (v->flags & VBUF_DISK) {
        if (v->handle == 0) return ERR_NO_FILE;
        if (!v->win) return ERR_NO_WINDOW;
        int16_t h = static_cast<int16_t>(v->handle);
        std::memset(v->win, 0, v->win_size);
        if (dos_seek(h, 0, DOS_SEEK_SET) != 0) return ERR_SEEK;
        uint32_t left = v->total_bytes;
        while (left > v->win_size) {
            if (file_write(h, v->win, v->win_size) != v->win_size) return ERR_WRITE;
            left -= v->win_size;
        }
        if (file_write(h, v->win, static_cast<uint16_t>(left)) != left) return ERR_WRITE;
        reset_cursor_and_window(v);
        if (dos_seek(h, 0, DOS_SEEK_SET) != 0) return ERR_SEEK;
        return 1;
    }
    return ERR_NO_STORAGE;
}
