// The image buffer: a caller-owned record with the image's header and a reference to the
// storage of its rows. Rows live in one of five kinds of storage, chosen by vbuf_alloc:
// one conventional memory block, EMS pages, one XMS block, a temporary file reached through a
// 32 KB window, or (read only) the source file itself, read through a reader's callbacks.
// Rows go in and out only through vbuf_read_row and vbuf_write_row, which hide the kind.
//
// Life of a record: vbuf_init fills the header; the caller completes what it knows of the
// source (source_format before a stream request); vbuf_alloc gets storage; rows are written
// and read; vbuf_free releases the storage. vbuf_copy hands the whole record, storage
// included, to another record, after which the source record is neither freed nor used.
//
// A default-constructed record (VBuf v{}) holds no storage and is always safe to free.
#pragma once
#include <cstdint>
#include <string>

// Storage kinds and marks of VBuf::flags. Exactly one kind is set while the record holds
// storage. The marks are cleared only by vbuf_init.
enum VBufFlags : uint16_t {
    VBUF_CONV = 0x0001,
    VBUF_EMS = 0x0002,
    VBUF_XMS = 0x0004,
    VBUF_DISK = 0x0008,
    VBUF_STREAM = 0x0010,
    VBUF_STORAGE = 0x001F,  // any storage kind
    VBUF_GREY = 0x0100,
    VBUF_REDUCED = 0x0200,
};

// The storage request of vbuf_alloc. Any value other than 0 without bit 3 acts as NO_CONV.
enum VBufAllocMode : uint16_t {
    VBUF_ALLOC_ANY = 0,      // conventional memory first when under 64 KB, then EMS, XMS, file
    VBUF_ALLOC_NO_CONV = 1,  // EMS, then XMS, then a temporary file
    VBUF_ALLOC_STREAM = 8,   // keep the rows in the source file and read them through `stream`
};

// Row order: 0 and 1, buffer row 0 is the picture's bottom row; 2 and 3, its top row. 1 and 3
// also mark right-to-left columns, which nothing acts on.
enum Orientation : uint8_t {
    ORIENT_BOTTOM_UP = 0,
    ORIENT_BOTTOM_UP_RTL = 1,
    ORIENT_TOP_DOWN = 2,
    ORIENT_TOP_DOWN_RTL = 3,
};

constexpr uint16_t VBUF_WINDOW_SIZE = 32768;

// Reads count bytes (at most 32768) of the source's image data at `offset` (row r starts at
// r x source_row_bytes) into buf; returns the number delivered, 0 for none.
using VBufReadFn = uint16_t (*)(uint16_t handle, uint32_t offset, void* buf, uint16_t count, void* state);
// Closes the source file and releases what the reader keeps in its state.
using VBufCloseFn = void (*)(uint16_t handle, void* state);
// Stored by the readers; never called.
using VBufOpenFn = int16_t (*)(const char* path, void* state);

struct VBufStream {
    VBufOpenFn open = nullptr;
    VBufReadFn read = nullptr;
    VBufCloseFn close = nullptr;
    void* state = nullptr;          // a far_alloc block; vbuf_free releases it
    uint32_t source_row_bytes = 0;  // length of one row in the source: the step of stream reads
};

struct VBuf {
    uint16_t handle = 0;        // EMS or XMS handle, or the file handle (temporary or source)
    uint8_t* block = nullptr;   // the conventional memory block
    std::string temp_name;      // full name of the temporary file, for its deletion
    uint8_t win_dirty = 0;      // the window holds bytes not yet written back
    uint8_t* win = nullptr;     // window of file and stream storage; null when none was had
    uint16_t win_size = 0;      // 32768
    uint16_t win_valid = 0;     // bytes of the window that hold file data
    uint16_t win_pos = 0;       // where in the window the last access ended
    uint32_t win_offset = 0;    // file offset of the window's first byte
    int16_t source_format = 0;  // format code of the file the image was read from
    int16_t width = 0;
    int16_t height = 0;
    int16_t bits = 0;            // 1, 2, 4, 8, 16, 24 or 32
    int32_t row_bytes = 0;       // bytes per stored row, a multiple of 4
    uint32_t total_bytes = 0;    // row_bytes x height
    uint32_t cursor_offset = 0;  // byte offset of the cursor row in the storage
    int16_t cursor_row = 0;
    int16_t screen_x = 0;
    int16_t screen_y = 0;
    uint16_t flags = 0;  // VBufFlags
    uint16_t palette_size = 0;
    uint8_t palette[768] = {};  // 256 entries of R, G, B
    uint8_t orientation = 0;    // Orientation
    uint8_t byte_order = 0;     // 24 and 32-bit pixels: 1 = B, G, R; 0 = R, G, B
    std::string source_name;    // name part of the source file's path
    uint32_t source_length = 0;
    VBufStream stream;
};

// Fills the header for an image of width x height pixels of `bits` bits. Returns 0. A depth
// other than 1, 2, 4, 8, 16, 24, 32 gives bits - 4 below 8 and bits - 32 above it when that
// is negative, ERR_BITS otherwise; a width or height outside 1..32767 gives ERR_BAD_FORMAT.
// On failure nothing is changed.
[[nodiscard]] int16_t vbuf_init(VBuf* v, int16_t width, int16_t height, int16_t bits);
// Gets storage for a record that holds none: 1, ERR_NO_MEMORY when none can be had or the
// header is not one that vbuf_init made, ERR_SOURCE_BITS for a stream request of a format
// that cannot stream.
[[nodiscard]] int16_t vbuf_alloc(VBuf* v, uint16_t mode);
// Releases the storage by its kind; a record without storage is left alone.
void vbuf_free(VBuf* v);
// Copies the whole record, storage reference included. Without host memory for the copy's
// names it leaves dst as it was and throws std::bad_alloc.
void vbuf_copy(VBuf* dst, const VBuf* src);
// Sets every stored byte to 0: 1, or ERR_NO_MEMORY, ERR_NO_STORAGE (stream or no storage),
// ERR_NO_WINDOW (a file without a window), ERR_SEEK, ERR_WRITE, ERR_NO_FILE.
[[nodiscard]] int16_t vbuf_clear(VBuf* v);

// Rows: copy up to count bytes of row `row` out of (into) the storage. count is clamped to
// row_bytes (to source_row_bytes for stream reads). Results: the number of bytes moved;
// ERR_ROW_RANGE for a row outside 0..height-1; ERR_SEEK, ERR_READ, ERR_WRITE from files
// (a failed write-back of the window included); 0 when an EMS or XMS transfer fails;
// ERR_NO_MEMORY for a record without storage, a write to stream storage and stream storage
// without a window.
int32_t vbuf_read_row(VBuf* v, void* dst, int16_t row, uint32_t count);
int32_t vbuf_write_row(VBuf* v, const void* src, int16_t row, uint32_t count);
// Writes count bytes of the window back at file offset `offset`: 1, ERR_SEEK, or ERR_WRITE
// when the file took fewer bytes.
[[nodiscard]] int16_t vbuf_flush_window(uint16_t handle, uint32_t offset, const uint8_t* win, uint16_t count);

// The largest image buffer (total_bytes) vbuf_alloc agrees to hold, in bytes: the machine's
// ZOLT_EMU_VBUF_MAX_MB (default 1024, at most 2047).
uint32_t vbuf_max_bytes();
