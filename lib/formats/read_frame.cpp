/*
 * Shared steps of a raster read, all on one ReadJob: read_job_open, read_job_init once the header
 * is known, read_job_alloc, then read_job_stream or read_job_row_buffer with read_put_row for each
 * row, then read_job_done. A failing step ends in read_job_fail, which frees what the job's file,
 * storage flag and row pointer still say it holds.
 */
#include "lib/formats/read_frame.hpp"

#include <cstring>
#include <utility>

#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"

// Width 0 or 40000 is refused, and so is a depth of 3.
int16_t read_validate(int64_t width, int64_t height, int64_t bits) {
    if (width < 1 || width > 32767 || height < 1 || height > 32767) return ERR_BAD_FORMAT;
    switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: return 1;
        default: return ERR_BAD_FORMAT;
    }
}

// -5 gives 0 and 40000 gives 32767.
int16_t read_clamp_position(int64_t v) {
    if (v < 0) return 0;
    if (v > 32767) return 32767;
    return static_cast<int16_t>(v);
}

// Mode 7 keeps 5 for the screen variant, 6 for the board variant and 4 for the buffer variant.
uint16_t read_mode_for(ReadVariant variant, uint16_t mode) {
    uint16_t keep = READ_TO_VBUF;
    if (variant == READ_VARIANT_SCREEN) keep |= READ_TO_VGA;
    if (variant == READ_VARIANT_BOARD) keep |= READ_TO_TARGA;
    return mode & keep;
}

int16_t read_put_row(const ReadTargets* t, VBuf* v, uint8_t* buf, int16_t buffer_row, int16_t screen_row,
                     int16_t board_line) {
    if (t->mode & READ_TO_VBUF) {
        // vbuf_write_row gives a negative status or the bytes written; a short write is reported
        // as ERR_WRITE.
        int32_t r = vbuf_write_row(v, buf, buffer_row, static_cast<uint32_t>(v->row_bytes));
        if (r < 0) return static_cast<int16_t>(r);
        if (r < v->row_bytes) return ERR_WRITE;
    }
    // The screen converts a deep row in place: the board, which needs the row as read, goes
    // first. A variant serves only one of the two anyway.
    if (t->mode & READ_TO_TARGA) read_put_board_row(v, buf, board_line);
    if (t->mode & READ_TO_VGA) read_put_screen_row(t, v, buf, screen_row);
    return 1;
}

int16_t read_job_open(ReadJob* j, const std::string& path, VBuf* v, uint16_t mode, ReadVariant variant) {
    *j = ReadJob{};
    j->v = v;
    // The job is cleared and its mode set before the path check, so read_job_fail after any early
    // return finds nothing to free.
    j->t.mode = read_mode_for(variant, mode);
    if (path.empty()) return ERR_NULL_PATH;
    j->name = path_file_name(path);
    int16_t h = file_open(path, DOS_RDONLY | DOS_BINARY, 0);
    // A handle of 0 counts as failure too, since 0 marks no file in the job.
    if (h <= 0) return ERR_OPEN;
    j->file = h;
    return 1;
}

int16_t read_job_fail(ReadJob* j, int16_t code) {
    if (j->row) far_free(j->row);
    j->row = nullptr;
    if (j->storage) {
        // A stream hands the file to the record: its free closes it.
        bool stream = (j->v->flags & VBUF_STREAM) && j->v->handle == j->file && j->file != 0;
        // When the stream record holds the job's file, vbuf_free closes it, and zeroing the file
        // keeps the close below from running a second time.
        vbuf_free(j->v);
        if (stream) j->file = 0;
        j->storage = false;
    }
    // a file only read: its close has nothing to report
    if (j->file > 0) (void)dos_close(j->file);
    j->file = 0;
    return code;
}

int16_t read_job_init(ReadJob* j, int64_t width, int64_t height, int64_t bits, uint8_t format, int16_t x, int16_t y) {
    if (read_validate(width, height, bits) != 1) return ERR_BAD_FORMAT;
    VBuf* v = j->v;
    // The casts are exact, since read_validate limited the sizes to 1..32767; nothing is released
    // on failure here.
    if (vbuf_init(v, static_cast<int16_t>(width), static_cast<int16_t>(height), static_cast<int16_t>(bits)) != 0)
        return ERR_BAD_FORMAT;
    int32_t len = dos_filelength(j->file);
    v->source_length = len > 0 ? static_cast<uint32_t>(len) : 0;
    v->source_format = format;
    v->source_name = std::move(j->name);
    v->screen_x = read_clamp_position(x);
    v->screen_y = read_clamp_position(y);
    v->byte_order = 0;
    v->stream = VBufStream{};
    return 1;
}

int16_t read_job_alloc(ReadJob* j, uint16_t storage) {
    if (j->t.mode & READ_TO_VBUF) {
        int16_t r = vbuf_alloc(j->v, storage);
        if (r != 1) return read_job_fail(j, r);
        // Set only after a successful allocation, so read_job_fail frees storage only when some
        // exists.
        j->storage = true;
    }
    if (j->t.mode & READ_TO_VGA) {
        int16_t r = read_screen_setup(&j->t, j->v);
        if (r != 1) return read_job_fail(j, r);
    }
    return 1;
}

bool read_job_is_stream(const ReadJob* j) { return j->storage && (j->v->flags & VBUF_STREAM); }

int16_t read_job_stream(ReadJob* j, VBufReadFn read, VBufCloseFn close, uint32_t state_bytes, uint32_t row_bytes,
                        void** state) {
    void* s = far_alloc(state_bytes);
    if (!s) return read_job_fail(j, ERR_NO_MEMORY);
    std::memset(s, 0, state_bytes);
    VBuf* v = j->v;
    v->stream.open = nullptr;
    v->stream.read = read;
    v->stream.close = close;
    v->stream.state = s;
    v->stream.source_row_bytes = row_bytes;
    // With the handle given over and file and storage cleared, read_job_done and read_job_fail
    // later neither close the file nor free the record.
    v->handle = static_cast<uint16_t>(j->file);
    *state = s;
    if (j->row) far_free(j->row);
    j->row = nullptr;
    j->file = 0;  // the record owns it now
    j->storage = false;
    return 1;
}

int16_t read_job_row_buffer(ReadJob* j, uint64_t bytes) {
    if (j->t.mode & READ_TO_TARGA) {
        uint64_t board = read_board_row_bytes(j->v);
        if (board > bytes) bytes = board;
    }
    // Sizes above 0x7FFFFFFF are refused before the 32-bit cast for far_alloc could cut them
    // short.
    if (bytes > 0x7FFFFFFF) return read_job_fail(j, ERR_NO_MEMORY);
    j->row = static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(bytes)));
    if (!j->row) return read_job_fail(j, ERR_NO_MEMORY);
    std::memset(j->row, 0, static_cast<size_t>(bytes));
    return 1;
}

int16_t read_job_done(ReadJob* j) {
    if (j->row) far_free(j->row);
    j->row = nullptr;
    // a file only read: its close has nothing to report
    if (j->file > 0) (void)dos_close(j->file);
    j->file = 0;
    // Clearing the flag leaves the storage with the caller.
    j->storage = false;
    return 1;
}
