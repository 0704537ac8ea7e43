// What every raster reader shares: the output bits of a read, the size check made before the
// image record is set up, and the screen and board outputs of the screen and board variants.
//
// Every reader has three entry points with one argument list (path, image record, mode,
// storage request, screen position): the screen variant serves READ_TO_VGA and READ_TO_VBUF,
// the board variant READ_TO_TARGA and READ_TO_VBUF, the buffer variant READ_TO_VBUF alone;
// a bit a variant does not serve is ignored. They return 1 or a negative status and, on
// failure, hold nothing: no file, no storage, no buffer, no decoder state.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"

enum ReadMode : uint16_t {
    READ_TO_VGA = 1,
    READ_TO_TARGA = 2,
    READ_TO_VBUF = 4,
};

// Which outputs an entry point serves.
enum ReadVariant : uint8_t {
    READ_VARIANT_BUFFER = 0,
    READ_VARIANT_SCREEN = 1,
    READ_VARIANT_BOARD = 2,
};

// The image sizes every reader accepts: width and height 1..32767 and a depth the image
// buffer holds. 1 or ERR_BAD_FORMAT.
[[nodiscard]] int16_t read_validate(int64_t width, int64_t height, int64_t bits);

// A screen position from a caller or a file, clamped to 0..32767.
[[nodiscard]] int16_t read_clamp_position(int64_t v);

// The row outputs of one read: the image buffer, the screen, the board.
struct ReadTargets {
    uint16_t mode = 0;       // the ReadMode bits this read serves
    int16_t access = 0;      // the screen's access, from the mode set-up
    int16_t sw = 0, sh = 0;  // the screen's resolution
};

// Keeps the bits of `mode` that the variant serves.
uint16_t read_mode_for(ReadVariant variant, uint16_t mode);

// Screen set-up of a screen variant with READ_TO_VGA: a HiColor mode when the adapter has
// one, else the current 256-colour mode with the image's palette in the DAC; READ_TO_VGA is
// dropped when the picture cannot be shown that way. 1, or ERR_NO_TARGET when no output bit
// is left.
[[nodiscard]] int16_t read_screen_setup(ReadTargets* t, VBuf* v);

// Hands picture row `row` (the buffer row the reader wrote it to is `buffer_row`) to the
// outputs: the image buffer at buffer_row, the screen at line `screen_row` from the top, the
// board at line `board_line` from the bottom. `buf` must hold width x 4 bytes at least (the
// screen and the board convert it in place). 1, or the buffer write's failure code.
[[nodiscard]] int16_t read_put_row(const ReadTargets* t, VBuf* v, uint8_t* buf, int16_t buffer_row, int16_t screen_row,
                                   int16_t board_line);

// Screen and board halves of read_put_row (the display and TARGA drivers' side).
void read_put_screen_row(const ReadTargets* t, VBuf* v, uint8_t* buf, int16_t screen_row);
void read_put_board_row(VBuf* v, uint8_t* buf, int16_t board_line);
// Bytes a row buffer must hold for the board's in-place conversion of a row.
uint64_t read_board_row_bytes(const VBuf* v);

// One read in progress: what it holds, so that every way out releases it all.
struct ReadJob {
    VBuf* v = nullptr;
    int16_t file = 0;        // the open file, 0 when none
    bool storage = false;    // the read allocated the record's storage
    uint8_t* row = nullptr;  // the row buffer
    ReadTargets t;
    std::string name;  // the path's name part, for the record (made before the file is open)
};

// Opens the file read-only and keeps the outputs the variant serves. 1, ERR_NULL_PATH for an
// empty path, ERR_OPEN.
[[nodiscard]] int16_t read_job_open(ReadJob* j, const std::string& path, VBuf* v, uint16_t mode, ReadVariant variant);
// Releases the row buffer, the storage and the file; returns `code`.
[[nodiscard]] int16_t read_job_fail(ReadJob* j, int16_t code);
// Checks the size, fills the record's header (the palette is left as the reader set it) and
// its source fields: format, name (the one read_job_open took), file length, position. 1 or
// ERR_BAD_FORMAT.
[[nodiscard]] int16_t read_job_init(ReadJob* j, int64_t width, int64_t height, int64_t bits, uint8_t format, int16_t x,
                                    int16_t y);
// Storage with READ_TO_VBUF (1, or vbuf_alloc's code with everything released), then the
// screen set-up of a screen variant (ERR_NO_TARGET with everything released).
[[nodiscard]] int16_t read_job_alloc(ReadJob* j, uint16_t storage);
// Whether the storage is the source file itself.
bool read_job_is_stream(const ReadJob* j);
// Hands the open file to the stream storage with the format's callbacks and a zeroed state
// block of `state_bytes` (returned in *state). 1, or ERR_NO_MEMORY with everything released.
[[nodiscard]] int16_t read_job_stream(ReadJob* j, VBufReadFn read, VBufCloseFn close, uint32_t state_bytes,
                                      uint32_t row_bytes, void** state);
// A row buffer of `bytes` bytes (zeroed), more when the board needs more. 1, or ERR_NO_MEMORY with everything released.
[[nodiscard]] int16_t read_job_row_buffer(ReadJob* j, uint64_t bytes);
// Releases the row buffer and closes the file; the storage stays the caller's. Returns 1.
[[nodiscard]] int16_t read_job_done(ReadJob* j);
