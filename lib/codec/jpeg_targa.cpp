// The board branch of the MCU-row decoder.
//
// Each MCU row first gives every output row its board line: the next line up from the
// picture's bottom (bottom-up files) or down from its top (top-down files), kept rows only when
// fitting. Then each MCU is decoded and, when anything of it can show, converted into the
// scratch rows (half-height pictures: the coded rows on the even rows, odd rows the average of
// their neighbours) and its visible pixels copied to the board, each row after selecting its
// bank. Lines outside 0..screen height - 1 and columns at or beyond the screen width are never
// written, and a picture whose rows have passed the screen's edge is not decoded further.
#include "lib/codec/jpeg_targa.hpp"

#include <cstring>

#include "lib/codec/jpeg_keep.hpp"
#include "lib/codec/jpeg_mcu.hpp"
#include "lib/display/resize.hpp"
#include "lib/display/targa_setup.hpp"
#include "platform/bus/bus.hpp"

uint8_t MCU_KEEP_X[256];
uint8_t MCU_KEEP_Y[256];
JpegTargaOutput jpeg_targa;
bool jpeg_targa_kept_only = true;

namespace {

struct AxisFit {
    uint32_t out;
    uint32_t copies;
};

AxisFit axis_fit(uint32_t s, uint32_t t, uint8_t* table) {
    AxisFit a;
    a.out = static_cast<uint32_t>(((uint64_t(t) * 256 / s) * s) >> 8);
    a.copies = a.out / s;
    const uint32_t rem = a.out % s;
    uint32_t extra = static_cast<uint32_t>(uint64_t(rem) * 256 / s);
    if (uint64_t(rem) * 256 % s > s / 2) ++extra;
    resize_step_table(static_cast<int16_t>(extra), table);
    return a;
}

// Odd scratch rows 1..13 the truncated average of their neighbours (per byte, per 5-bit field
// for 2-byte pixels); row 15 a copy of row 14.
void double_rows(uint16_t width, uint16_t bpp) {
    JpegDecoder& d = jpeg_dec;
    for (int k = 1; k <= 7; ++k) {
        const uint8_t* a = d.scratch[2 * k - 2];
        const uint8_t* b = d.scratch[2 * k];
        uint8_t* o = d.scratch[2 * k - 1];
        if (bpp == 2) {
            for (uint16_t x = 0; x < width; ++x) {
                uint16_t wa = static_cast<uint16_t>(a[2 * x] | (a[2 * x + 1] << 8));
                uint16_t wb = static_cast<uint16_t>(b[2 * x] | (b[2 * x + 1] << 8));
                uint16_t w = 0;
                for (int f = 0; f < 15; f += 5)
                    w = static_cast<uint16_t>(w | (((((wa >> f) & 31) + ((wb >> f) & 31)) >> 1) << f));
                o[2 * x] = static_cast<uint8_t>(w & 0xFF);
                o[2 * x + 1] = static_cast<uint8_t>(w >> 8);
            }
        } else {
            for (uint32_t i = 0; i < uint32_t(width) * bpp; ++i) o[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
        }
    }
    std::memcpy(d.scratch[15], d.scratch[14], sizeof d.scratch[15]);
}

// The kept pixels of an MCU row, gathered across its MCUs and written to the board row by row
// once the row is done: a line's bank is selected once, not once for every MCU (which, where
// the row's lines straddle two banks, would swap the window back and forth all along the
// row). Only the columns staged are written; the rest of each line keeps what it held.
struct StagedRows {
    uint8_t pixels[16][512 * 4];
    uint8_t written[16][512];
    bool any[16];
};
StagedRows staged;

void stage_pixel(uint16_t r, uint32_t bx, const uint8_t* px, uint16_t bpp) {
    if (bx >= 512) return;
    uint8_t* dst = staged.pixels[r] + bx * bpp;
    dst[0] = px[0];
    dst[1] = px[1];
    if (bpp == 4) dst[2] = px[2];
    staged.written[r][bx] = 1;
    staged.any[r] = true;
}

void flush_staged_rows(const int32_t* line, uint16_t rows, uint16_t bpp) {
    for (uint16_t r = 0; r < rows; ++r) {
        if (!staged.any[r]) continue;
        staged.any[r] = false;
        uint8_t* written = staged.written[r];
        uint32_t first = 0;
        while (first < 512 && !written[first]) ++first;
        uint16_t offset = 0, bank = 0;
        jpeg_targa_address(&offset, &bank, static_cast<uint16_t>(first), static_cast<uint16_t>(line[r]));
        jpeg_targa_page(bank);
        for (uint32_t bx = first; bx < 512; ++bx) {
            if (!written[bx]) continue;
            written[bx] = 0;
            const uint8_t* src = staged.pixels[r] + bx * bpp;
            uint8_t* dst = real_ptr(jpeg_targa.window_segment, static_cast<uint16_t>(offset + (bx - first) * bpp));
            dst[0] = src[0];
            dst[1] = src[1];
            if (bpp == 4) dst[2] = src[2];
        }
    }
}

// Pixel j of scratch row r to the board at byte offset `offset` of the window (3 bytes of a
// 4-byte pixel: the fourth is left as the board holds it).
void put_pixel(uint16_t r, uint16_t j, uint16_t offset, uint16_t bpp) {
    const uint8_t* src = jpeg_dec.scratch[r] + j * bpp;
    uint8_t* dst = real_ptr(jpeg_targa.window_segment, offset);
    dst[0] = src[0];
    dst[1] = src[1];
    if (bpp == 4) dst[2] = src[2];
}

}  // namespace

int16_t fit_scale_setup(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th) {
    if (sw == 0 || sh == 0) return ERR_SIZE;
    AxisFit x = axis_fit(sw, tw, MCU_KEEP_X);
    AxisFit y = axis_fit(sh, th, MCU_KEEP_Y);
    jpeg_targa.copies_x = static_cast<uint16_t>(x.copies);
    jpeg_targa.copies_y = static_cast<uint16_t>(y.copies);
    jpeg_targa.fit_width = x.out;
    jpeg_targa.fit_height = y.out;
    return 1;
}

int16_t fit_block_mask(KeepMask* mask, uint16_t w, uint16_t h, uint32_t x0, uint32_t y0) {
    if (w > 16) w = 16;
    if (h > 16) h = 16;
    std::memset(mask, 0, sizeof *mask);
    for (uint16_t i = 0; i < h; ++i) {
        if (jpeg_targa.copies_y + MCU_KEEP_Y[(y0 + i) % 256] == 0) continue;
        for (uint16_t j = 0; j < w; ++j)
            mask->copies[i][j] = static_cast<uint8_t>(jpeg_targa.copies_x + MCU_KEEP_X[(x0 + j) % 256]);
    }
    return 1;
}

void jpeg_targa_address(uint16_t* offset, uint16_t* bank, uint16_t x, uint16_t line) {
    targa_line_address(offset, bank, x, line, jpeg_targa.shift);
}

void jpeg_targa_page(uint16_t bank) {
    outp(static_cast<uint16_t>(jpeg_targa.io_base + TARGA_PORT_BANK), static_cast<uint8_t>(bank));
}

int16_t jpeg_targa_mcu_row(uint8_t* const*, const BandRect& rect, uint16_t mcus) {
    JpegDecoder& d = jpeg_dec;
    JpegTargaOutput& t = jpeg_targa;
    const uint16_t W = d.walk.mcu_width, MH = d.walk.mcu_height, bpp = d.bytes_per_pixel;
    const bool half = t.half_height == 1 && MH == 8;
    const uint16_t OH = static_cast<uint16_t>(half ? 16 : MH);
    const bool fit = t.fit_mode == 2;
    const int32_t sw = t.screen_width, sh = t.screen_height;
    const int32_t placed_height = int32_t(fit ? t.fit_height : t.out_height);
    const int32_t top = placed_height < sh ? placed_height : sh;
    auto end_row = [&]() {
        t.rows_done += OH;
        t.source_x = 0;
        ++d.mcu_rows_done;
        return int16_t(0);
    };

    // Nothing of this row or the rest can show: the picture has passed the screen's top
    // (bottom-up) or its bottom line (top-down). The rest of the scan is left undecoded.
    if (!t.top_down && int32_t(t.y) + int64_t(t.rows_placed) >= sh) return end_row();
    if (t.top_down && int32_t(t.y) + top - 1 - int64_t(t.rows_placed) < 0) return end_row();

    // Lines of the output rows: -1 for a row that is not written.
    const bool any = !band_rect_empty(rect);
    const uint32_t r0 = any ? (half ? 2u * rect.y0 : rect.y0) : 1, r1 = any ? (half ? 2u * rect.y1 + 1 : rect.y1) : 0;
    int32_t line[16];
    bool row_shows = false;
    // Fitting: a row is kept when the rule gives its row index a copy; the index counts from
    // the picture's bottom row, so that a top-down file keeps the rows its bottom-up twin keeps.
    auto row_kept = [&](uint16_t r) {
        if (!fit) return true;
        uint32_t index =
            t.top_down ? static_cast<uint32_t>(int64_t(t.out_height) - 1 - t.rows_done - r) : t.rows_done + r;
        return t.copies_y + MCU_KEEP_Y[index % 256] != 0;
    };
    for (uint16_t r = 0; r < OH; ++r) {
        line[r] = -1;
        if (r < r0 || r > r1 || t.rows_done + r >= t.out_height) continue;
        if (!row_kept(r)) continue;
        int64_t l = t.top_down ? int64_t(t.y) + top - 1 - t.rows_placed : int64_t(t.y) + t.rows_placed;
        ++t.rows_placed;
        if (l >= 0 && l < sh) {
            line[r] = static_cast<int32_t>(l);
            row_shows = true;
        }
    }

    uint32_t col_out = 0;  // fitting: packed output columns before this MCU
    for (uint16_t m = 0; m < mcus; ++m) {
        const uint32_t left = uint32_t(m) * W, right = left + W - 1;
        uint32_t x0 = left > rect.x0 ? left : rect.x0;
        uint32_t x1 = right < rect.x1 ? right : rect.x1;
        const bool visible = any && x0 <= x1 && row_shows;
        // Columns of the MCU that reach the board, and (fitting) their copies.
        KeepMask cols;
        uint32_t width_out = W;
        if (fit) {
            fit_block_mask(&cols, W, 1, t.source_x, 0);
            width_out = 0;
            for (uint16_t j = 0; j < W; ++j) width_out += cols.copies[0][j];
        }
        const uint32_t first_col = fit ? col_out : left;  // output column of the MCU's first pixel
        const bool shows = visible && int64_t(t.x) + first_col < sw;

        const bool kept_only = shows && fit && !half && jpeg_targa_kept_only;
        int16_t status = jpeg_decode_mcu_blocks(shows);
        if (status != 0) {
            flush_staged_rows(line, OH, bpp);
            return status;
        }
        if (kept_only) {
            // Fitting: of the MCU only the pixels the fit keeps are converted, each once, and
            // staged as often as the fit copies it, packed from the MCU's first output column.
            const uint16_t j0 = static_cast<uint16_t>(x0 - left), j1 = static_cast<uint16_t>(x1 - left);
            const int64_t bx0 = int64_t(t.x) + first_col;
            for (uint16_t r = 0; r < OH; ++r) {
                if (line[r] < 0) continue;
                uint32_t k = 0;
                for (uint16_t j = 0; j < W; ++j) {
                    const uint32_t copies = cols.copies[0][j];
                    if (copies == 0) continue;
                    if (j < j0 || j > j1 || bx0 + k >= sw) {
                        k += copies;
                        continue;
                    }
                    uint8_t px[4];
                    jpeg_mcu_pixel(r, j, px, bpp);
                    for (uint32_t c = 0; c < copies; ++c, ++k) {
                        if (bx0 + k >= sw) continue;
                        stage_pixel(r, static_cast<uint32_t>(bx0 + k), px, bpp);
                    }
                }
            }
        } else if (shows) {
            uint8_t* rows[16];
            if (half) {
                for (uint16_t r = 0; r < 8; ++r) rows[r] = d.scratch[2 * r];
            } else {
                for (uint16_t r = 0; r < MH; ++r) rows[r] = d.scratch[r];
            }
            jpeg_convert_mcu(rows);
            if (half) double_rows(W, bpp);
            const uint16_t j0 = static_cast<uint16_t>(x0 - left), j1 = static_cast<uint16_t>(x1 - left);
            for (uint16_t r = 0; r < OH; ++r) {
                if (line[r] < 0) continue;
                if (!fit) {
                    int64_t last = int64_t(sw) - 1 - t.x - left;  // last MCU column on the screen
                    uint16_t jl = last < j1 ? static_cast<uint16_t>(last) : j1;
                    if (jl < j0) continue;
                    uint16_t offset = 0, bank = 0;
                    jpeg_targa_address(&offset, &bank, static_cast<uint16_t>(t.x + left + j0),
                                       static_cast<uint16_t>(line[r]));
                    uint8_t* dest = real_ptr(t.window_segment, offset);
                    BandRect part{j0, r, jl, r};
                    jpeg_targa_page(bank);
                    jpeg_copy_clipped(&dest, part);
                    continue;
                }
                // Fitting: the kept pixels, packed, from the MCU's first output column. A
                // line lies within one bank, and its pixels follow one another in the window.
                int64_t bx0 = int64_t(t.x) + first_col;
                uint16_t offset = 0, bank = 0;
                jpeg_targa_address(&offset, &bank, static_cast<uint16_t>(bx0), static_cast<uint16_t>(line[r]));
                jpeg_targa_page(bank);
                uint32_t k = 0;
                for (uint16_t j = 0; j < W; ++j) {
                    const uint32_t copies = cols.copies[0][j];
                    for (uint32_t c = 0; c < copies; ++c, ++k) {
                        if (j < j0 || j > j1 || bx0 + k >= sw) continue;
                        put_pixel(r, j, static_cast<uint16_t>(offset + k * bpp), bpp);
                    }
                }
            }
        }
        col_out += width_out;
        t.source_x += W;
    }
    flush_staged_rows(line, OH, bpp);
    return end_row();
}
