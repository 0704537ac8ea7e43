#include "apps/view/view_squeeze.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/buffer/status.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/jpeg_keep.hpp"
#include "lib/display/resize.hpp"

bool view_squeeze_while_decoding = true;
int32_t view_squeeze_shown = 0;

namespace {

// A result of 0 or less as a status: a negative one as it is, anything else as `otherwise`.
int16_t failure(int32_t r, int16_t otherwise) { return r < 0 ? static_cast<int16_t>(r) : otherwise; }

// The decode under way: its record, the source column of every kept column, and for every
// picture row (counted from the top) the first screen row it gives and how many.
struct SqueezeRun {
    ViewSqueeze* s = nullptr;
    std::vector<int32_t> columns;
    std::vector<int32_t> first_row;
    std::vector<int32_t> row_copies;
    std::vector<uint8_t> out;
    std::vector<uint8_t> keep_columns;  // the decoder's tables: picture columns and coded rows
    std::vector<uint8_t> keep_rows;
    int32_t delivered = 0;
    bool top_down = false;
};
SqueezeRun run;

}  // namespace

void view_squeeze_begin(ViewSqueeze* s, int16_t screen_w, int16_t screen_h, int16_t x, int16_t y) {
    *s = ViewSqueeze{};
    s->screen_w = screen_w;
    s->screen_h = screen_h;
    s->x = x;
    s->y = y;
    run = SqueezeRun{};
    run.s = s;
    decode_options.rows_to_sink = 1;
}

int16_t view_squeeze_rows_begin(const std::string&, int16_t width, int16_t height, int16_t bits, int16_t, int16_t,
                                int16_t) {
    ViewSqueeze* s = run.s;
    if (!s || bits != 24 || width <= 0 || height <= 0) return ERR_BAD_FORMAT;
    // The plain road's buffer of the whole picture: a picture it could not hold is refused
    // here too, with the same status.
    VBuf whole{};
    int16_t st = vbuf_init(&whole, width, height, 24);
    if (st != 0) return failure(st, ERR_SIZE);
    if (whole.total_bytes > vbuf_max_bytes()) return ERR_NO_MEMORY;

    s->width = width;
    s->height = height;
    s->planned_w = std::min(width, s->screen_w);
    s->planned_h = std::min(height, s->screen_h);
    if (s->planned_w <= 0 || s->planned_h <= 0) return ERR_SIZE;
    const ResizeAxis ax(width, s->planned_w), ay(height, s->planned_h);
    if (ax.out <= 0) return ERR_SIZE;
    run.columns.assign(size_t(ax.out), -1);
    resize_column_map(ax, width, run.columns.data());
    std::vector<int32_t> rows(size_t(s->planned_h), -1);
    resize_row_map(ay, height, s->planned_h, rows.data());
    run.first_row.assign(size_t(height), -1);
    run.row_copies.assign(size_t(height), 0);
    for (int32_t j = 0; j < s->planned_h; ++j) {
        int32_t i = rows[size_t(j)];
        if (i < 0) continue;
        if (run.row_copies[size_t(i)]++ == 0) run.first_row[size_t(i)] = j;
    }
    run.out.assign(size_t(ax.out) * 3, 0);
    run.top_down = decode_options.rows_top_down == 1;
    run.delivered = 0;

    // The decoder converts only the pixels kept (not for half-height pictures, whose doubled
    // rows are averages of the coded rows on either side).
    if (decode_state.half_height_input == 0) {
        run.keep_columns.assign(size_t(width), 0);
        for (int32_t c : run.columns)
            if (c >= 0) run.keep_columns[size_t(c)] = 1;
        run.keep_rows.assign(size_t(height), 0);
        for (int32_t k = 0; k < height; ++k)
            run.keep_rows[size_t(k)] = run.row_copies[size_t(run.top_down ? k : height - 1 - k)] > 0 ? 1 : 0;
        jpeg_keep.columns = run.keep_columns.data();
        jpeg_keep.rows = run.keep_rows.data();
        jpeg_keep.width = uint32_t(width);
        jpeg_keep.height = uint32_t(height);
    }
    if ((st = vbuf_init(&s->rows, static_cast<int16_t>(ax.out), s->planned_h, 24)) != 0) return failure(st, ERR_SIZE);
    if ((st = vbuf_alloc(&s->rows, VBUF_ALLOC_NO_CONV)) != 1) return failure(st, ERR_NO_MEMORY);
    s->rows.byte_order = 1;
    s->rows.orientation = ORIENT_TOP_DOWN;
    s->rows.screen_x = s->x;
    s->rows.screen_y = s->y;
    s->began = true;
    return 1;
}

int16_t view_squeeze_rows(int16_t, uint8_t* rows, int16_t count, int16_t bits) {
    ViewSqueeze* s = run.s;
    if (!s || !s->began || bits != 24) return ERR_BAD_FORMAT;
    const uint32_t row_bytes = 3u * uint32_t(s->width);
    for (int16_t n = 0; n < count && run.delivered < s->height; ++n, ++run.delivered) {
        // Picture rows count from the top: the decoder delivers the top row first or last.
        const int32_t i = run.top_down ? run.delivered : s->height - 1 - run.delivered;
        const int32_t copies = run.row_copies[size_t(i)];
        if (copies == 0) continue;
        const uint8_t* src = rows + size_t(n) * row_bytes;
        uint8_t* out = run.out.data();
        for (size_t m = 0; m < run.columns.size(); ++m, out += 3) {
            const int32_t c = run.columns[m];
            if (c < 0) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            const uint8_t* p = src + size_t(c) * 3;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
        for (int32_t j = run.first_row[size_t(i)]; j < run.first_row[size_t(i)] + copies; ++j) {
            int32_t w = vbuf_write_row(&s->rows, run.out.data(), static_cast<int16_t>(j), uint32_t(run.out.size()));
            if (w < int32_t(run.out.size())) return failure(w, ERR_WRITE);
        }
    }
    return 0;
}

int16_t view_squeeze_rows_end(int16_t) { return 0; }

void view_squeeze_free(ViewSqueeze* s) {
    jpeg_keep_reset();
    if (s->began) vbuf_free(&s->rows);
    s->began = false;
    if (run.s == s) run = SqueezeRun{};
}
