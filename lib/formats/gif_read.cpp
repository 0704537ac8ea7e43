/*
 * Reads the first image of a GIF file into a VBuf as 8-bit palette indices. It checks the
 * signature and loads the global colour table, then reads the image descriptor, lets a local table
 * replace the global one, and reads the LZW minimum code size. It sets up the job and a row
 * buffer, then decodes one picture row at a time through gif_lzw_read_pixels and passes each row
 * to read_put_row. The code table and pixel stack are held from far_alloc until the end, and every
 * failure after that frees them through the fail lambda.
 */
#include "lib/formats/gif_read.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/detect.hpp"
#include "lib/formats/gif_lzw_read.hpp"

namespace {

// The next picture row of an interlaced image: passes start at rows 0, 4, 2, 1 and step by
// 8, 8, 4, 2. -1 after the last.
int32_t next_interlaced(int32_t row, int* pass, int32_t height) {
    // Worked for height 10: pass 0 gives rows 0 and 8; 16 is past the end, so pass 1 starts at 4
    // and 12 is past the end; pass 2 gives 2 and 6; pass 3 gives 1, 3, 5, 7 and 9; then -1. The
    // while loop also skips any pass whose start row is past a short image.
    static const int32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    row += step[*pass];
    while (row >= height) {
        if (++*pass >= 4) return -1;
        row = start[*pass];
    }
    return row;
}

int16_t gif_read(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y,
                 ReadVariant variant) {
    ReadJob j;
    int16_t r = read_job_open(&j, path, v, mode, variant);
    if (r != 1) return r;
    uint8_t h[13];
    // Only the three signature bytes are checked, not the version. h[10] is the screen flags byte,
    // and its top bit marks a global table.
    if (file_read(j.file, h, 13) != 13 || std::memcmp(h, "GIF", 3) != 0) return read_job_fail(&j, ERR_BAD_FORMAT);
    std::memset(v->palette, 0, sizeof v->palette);
    uint16_t entries = 0;
    if (h[10] & 0x80) {
        // Worked numbers: low bits 7 give 2 << 7 = 256 entries (768 bytes), and low bits 0 give 2
        // entries.
        entries = static_cast<uint16_t>(2u << (h[10] & 7));
        if (file_read(j.file, v->palette, static_cast<uint16_t>(3 * entries)) != 3 * entries)
            return read_job_fail(&j, ERR_READ);
    }
    uint8_t sep;
    // The byte after the table must be the image separator, so an extension block here ends the
    // read with ERR_READ.
    if (file_read(j.file, &sep, 1) != 1 || sep != ',') return read_job_fail(&j, ERR_READ);
    uint8_t d[9];
    if (file_read(j.file, d, 9) != 9) return read_job_fail(&j, ERR_READ);
    // The descriptor's left and top are skipped, so only the width and height at offsets 4 and 6
    // are used. Flags bit 0x40 marks interlace.
    const int64_t width = get_le16(d + 4), height = get_le16(d + 6);
    const bool interlaced = d[8] & 0x40;
    if (d[8] & 0x80) {
        // A local table replaces the global one.
        std::memset(v->palette, 0, sizeof v->palette);
        entries = static_cast<uint16_t>(2u << (d[8] & 7));
        if (file_read(j.file, v->palette, static_cast<uint16_t>(3 * entries)) != 3 * entries)
            return read_job_fail(&j, ERR_READ);
    }
    uint8_t code_size;
    if (file_read(j.file, &code_size, 1) != 1) return read_job_fail(&j, ERR_READ);
    // This is the same 1..11 range that gif_lzw_read accepts. That is why its set-up call below
    // can ignore the result.
    if (code_size < 1 || code_size > 11) return read_job_fail(&j, ERR_BAD_FORMAT);
    if (read_job_init(&j, width, height, 8, FMT_GIF, x, y) != 1) return read_job_fail(&j, ERR_BAD_FORMAT);
    v->orientation = ORIENT_BOTTOM_UP;
    v->byte_order = 0;
    v->palette_size = entries;
    // The picture is always decoded: its rows are not where a stream could find them.
    if ((j.t.mode & READ_TO_VBUF) && (storage & VBUF_ALLOC_STREAM)) return read_job_fail(&j, ERR_SOURCE_BITS);
    if ((r = read_job_alloc(&j, storage)) != 1) return r;
    const int32_t w = v->width, hgt = v->height;
    // The LZW decoder writes only w bytes per row here. The buffer size is w x 4 + 4.
    if ((r = read_job_row_buffer(&j, uint64_t(w) * 4 + 4)) != 1) return r;
    auto* table = static_cast<uint16_t*>(far_alloc(GIF_CODE_TABLE_BYTES));
    auto* stack = table ? static_cast<uint16_t*>(far_alloc(GIF_PIXEL_STACK_BYTES)) : nullptr;
    auto fail = [&](int16_t code) {
        far_free(table);
        far_free(stack);
        return read_job_fail(&j, code);
    };
    if (!table || !stack) return fail(ERR_NO_MEMORY);
    // the code size was checked above: set-up cannot fail
    (void)gif_lzw_read(j.file, 1, code_size, table, stack);
    int32_t u = 0;
    int pass = 0;
    while (u >= 0) {
        // The data (an end code included) ending before the last pixel: the picture is cut.
        if (gif_lzw_read_pixels(j.file, j.row, w, table, stack) != w) return fail(ERR_READ);
        // Picture row u goes to buffer row hgt - 1 - u, matching ORIENT_BOTTOM_UP. For example,
        // with hgt 10, row 0 lands in buffer row 9.
        int16_t buffer_row = static_cast<int16_t>(hgt - 1 - u);
        r = read_put_row(&j.t, v, j.row, buffer_row, static_cast<int16_t>(u), buffer_row);
        if (r != 1) return fail(r);
        if (interlaced)
            u = next_interlaced(u, &pass, hgt);
        else
            u = u + 1 < hgt ? u + 1 : -1;
    }
    far_free(table);
    far_free(stack);
    // Reading stops after the last pixel, and the end code and later blocks are not read.
    return read_job_done(&j);
}

}  // namespace

int16_t gif_load_vga(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return gif_read(path, v, mode, storage, x, y, READ_VARIANT_SCREEN);
}
int16_t gif_load_targa(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return gif_read(path, v, mode, storage, x, y, READ_VARIANT_BOARD);
}
int16_t gif_load(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y) {
    return gif_read(path, v, mode, storage, x, y, READ_VARIANT_BUFFER);
}
