#include "lib/buffer/reduce.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/palette.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"

PalCodeEntry PalCodeTable[256];
int16_t reduce_mode = 0;

namespace {

// The answers of pal_table_nearest for the table as it stands, one per colour code, each
// found on the code's first use: a row of pixels then runs no search. Held for one entry
// count; a change of the table or of the count forgets them all.
struct NearestCodes {
    uint16_t n = 0;                // the count the answers are for; 0: none held
    uint16_t answer[COLOR_CODES];  // palette index + 1; 0: not looked up yet
};
NearestCodes g_nearest;

void nearest_forget() { g_nearest.n = 0; }

inline uint8_t nearest_index(uint16_t code, uint16_t n) {
    uint16_t& a = g_nearest.answer[code & (COLOR_CODES - 1)];
    if (a == 0) a = static_cast<uint16_t>(pal_table_nearest(code, n) + 1);
    return static_cast<uint8_t>(a - 1);
}

// Readies the answers for n entries.
void nearest_use(uint16_t n) {
    if (g_nearest.n == n) return;
    std::memset(g_nearest.answer, 0, sizeof g_nearest.answer);
    g_nearest.n = n;
}

}  // namespace

void pal_table_insert(uint16_t code, uint16_t index) {
    nearest_forget();
    PalCodeEntry* t = PalCodeTable;
    int k = 0;
    if (index != 0) {
        // Bisection with 8-bit bounds over the index entries already there.
        uint8_t lo = 0, hi = static_cast<uint8_t>(index);
        uint8_t m = 0;
        bool equal = false;
        for (;;) {
            m = static_cast<uint8_t>((lo + hi) / 2);
            if (code == t[m].code) {
                equal = true;
                break;
            }
            if (code > t[m].code) {
                if (m == 255) break;
                lo = static_cast<uint8_t>(m + 1);
            } else {
                if (m == 0) break;
                hi = static_cast<uint8_t>(m - 1);
            }
            if (lo > hi) break;
        }
        k = m;
        if (!equal)
            while (k != index && k < 255 && code > t[k].code) ++k;
    }
    for (int j = 255; j > k; --j) t[j] = t[j - 1];
    t[k].code = code;
    t[k].index = index;
}

void pal_table_build(const uint8_t* palette, uint16_t n) {
    n = std::min<uint16_t>(n, 256);
    for (uint16_t i = 0; i < n; ++i)
        pal_table_insert(rgb_code15(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]), i);
}

uint16_t pal_table_nearest(uint16_t code, uint16_t n) {
    if (n == 0) return 0;
    n = std::min<uint16_t>(n, 256);
    const PalCodeEntry* t = PalCodeTable;
    int lo = 0, hi = n - 1, m = 0, p = -1;
    while (lo <= hi) {
        m = (lo + hi) / 2;
        if (code == t[m].code) {
            p = m;
            break;
        }
        if (code > t[m].code)
            lo = m + 1;
        else
            hi = m - 1;
    }
    if (p < 0) p = m;
    int best = p;
    unsigned dist = code ^ t[p].code;
    // The entry found wins ties; of the neighbours the upper one wins.
    if (p + 1 < n && unsigned(code ^ t[p + 1].code) < dist) {
        best = p + 1;
        dist = code ^ t[p + 1].code;
    }
    if (p > 0 && unsigned(code ^ t[p - 1].code) < dist) best = p - 1;
    return t[best].index;
}

void pal_table_entry(uint16_t i, uint16_t* code, uint16_t* index) {
    const PalCodeEntry& e = PalCodeTable[i & 255];
    *code = e.code;
    *index = e.index;
}

void pal_map_row(const uint8_t* src, int16_t width, int16_t bits, uint8_t* dst, uint16_t n, int16_t byte_order) {
    // Pixel i is read whole before byte i is written, so the row may be mapped onto itself.
    // The nearest entry of each colour code is searched once (see NearestCodes).
    if (n == 0) {
        // pal_table_nearest answers 0 for every code without entries
        if (bits == 16 || bits == 24 || bits == 32) std::memset(dst, 0, width > 0 ? size_t(width) : 0);
        return;
    }
    nearest_use(n);
    switch (bits) {
        case 16:
            for (int32_t i = 0; i < width; ++i) {
                unsigned w = get_le16(src + 2 * i);
                uint16_t code =
                    rgb_code15(static_cast<uint8_t>(((w >> 10) & 31) << 3), static_cast<uint8_t>(((w >> 5) & 31) << 3),
                               static_cast<uint8_t>((w & 31) << 3));
                dst[i] = nearest_index(code, n);
            }
            break;
        case 24:
        case 32: {
            const int step = bits / 8;
            const int first = byte_order == 1 ? 2 : 0, third = byte_order == 1 ? 0 : 2;
            for (int32_t i = 0; i < width; ++i) {
                const uint8_t* p = src + step * i;
                dst[i] = nearest_index(rgb_code15(p[first], p[1], p[third]), n);
            }
            break;
        }
        default: break;
    }
}

void pal_map_levels(uint8_t* levels, uint16_t n) {
    for (int g = 0; g < 256; ++g) {
        uint8_t v = static_cast<uint8_t>(g);
        levels[g] = n == 0 ? 0 : static_cast<uint8_t>(pal_table_nearest(rgb_code15(v, v, v), n));
    }
}

void reduce_set_mode(int16_t mode) { reduce_mode = mode; }

namespace {

// Bytes that hold a row's pixels: what a row read must deliver.
int32_t pixel_bytes(const VBuf* v) { return static_cast<int32_t>((int64_t(v->width) * v->bits + 7) / 8); }

// The two passes of a reduction: the colours of every row counted, the palette built from
// them, then every row mapped to its indices and handed to `put` (row, indices). 1, ERR_NO_MEMORY
// without a histogram or row buffer, ERR_READ, or what `put` returns other than 1.
template <class Put>
int16_t reduce_rows(VBuf* src, uint8_t* palette, Put put) {
    auto* hist = static_cast<ColorHistogram*>(far_alloc(sizeof(ColorHistogram)));
    auto* a = static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(src->row_bytes) + 20));
    auto* b = static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(src->width) + 24));
    auto release = [&](int16_t code) {
        far_free(b);
        far_free(a);
        far_free(hist);
        return code;
    };
    if (!hist || !a || !b) return release(ERR_NO_MEMORY);
    std::memset(hist, 0, sizeof(ColorHistogram));
    const int32_t need = pixel_bytes(src);
    auto read_row = [&](int16_t r) {
        int32_t got = vbuf_read_row(src, a, r, static_cast<uint32_t>(src->row_bytes));
        return got >= need;
    };
    for (int16_t r = 0; r < src->height; ++r) {
        if (!read_row(r)) return release(ERR_READ);
        pal_histogram(a, src->width, src->bits, hist, src->byte_order);
    }
    // The palette's entries past the colours built stay zero: they reach 8-bit files.
    std::memset(palette, 0, 768);
    uint32_t target = (uint32_t(uint16_t(src->width)) * uint32_t(uint16_t(src->height))) >> 8;
    uint16_t n = pal_build(target, hist, COLOR_CODES, palette, 256, 0);
    pal_table_build(palette, n);
    for (int16_t r = 0; r < src->height; ++r) {
        if (!read_row(r)) return release(ERR_READ);
        pal_map_row(a, src->width, src->bits, b, n, src->byte_order);
        int16_t st = put(r, b);
        if (st != 1) return release(st);
    }
    return release(1);
}

}  // namespace

int16_t reduce_to_256(VBuf* src, VBuf* dst, int16_t, int16_t) {
    if (src->bits <= 8) return 1;
    int16_t rc = vbuf_init(dst, src->width, src->height, 8);
    if (rc != 0) return rc < 0 ? rc : int16_t(ERR_NO_MEMORY);
    dst->orientation = src->orientation;
    dst->source_format = src->source_format;
    dst->screen_x = src->screen_x;
    dst->screen_y = src->screen_y;
    dst->source_length = src->source_length;
    dst->source_name = src->source_name;
    dst->byte_order = 0;
    dst->flags |= VBUF_REDUCED;
    rc = vbuf_alloc(dst, VBUF_ALLOC_NO_CONV);
    if (rc != 1) return rc;
    rc = reduce_rows(src, dst->palette, [&](int16_t r, const uint8_t* row) -> int16_t {
        int32_t put = vbuf_write_row(dst, row, r, static_cast<uint32_t>(src->width));
        return put >= src->width ? int16_t(1) : put < 0 ? static_cast<int16_t>(put) : int16_t(ERR_WRITE);
    });
    if (rc != 1) vbuf_free(dst);
    return rc;
}

int16_t reduce_in_place(VBuf* v) {
    if (v->bits <= 8) return 1;
    VBuf shape{};
    int16_t rc = vbuf_init(&shape, v->width, v->height, 8);
    if (rc != 0) return rc < 0 ? rc : int16_t(ERR_NO_MEMORY);
    if (!(v->flags & (VBUF_CONV | VBUF_EMS | VBUF_XMS))) {
        // A file's window belongs to one record: the reduced image gets storage of its own.
        VBuf reduced{};
        rc = reduce_to_256(v, &reduced, reduce_mode, 256);
        if (rc != 1) return rc;
        vbuf_free(v);
        try {
            vbuf_copy(v, &reduced);
        } catch (const std::bad_alloc&) {
            vbuf_free(&reduced);
            return ERR_NO_MEMORY;
        }
        return 1;
    }
    // The index rows are stored 8-bit row after 8-bit row in the same storage, through a
    // second record of the 8-bit shape. Row r's indices end before row r + 1 of the source
    // begins, and row r itself is read before they are written, so no source row is
    // overwritten before it is read.
    VBuf indices = *v;
    indices.bits = 8;
    indices.row_bytes = shape.row_bytes;
    indices.total_bytes = shape.total_bytes;
    indices.cursor_row = -2;  // no neighbour of row 0: its offset is computed afresh
    indices.cursor_offset = 0;
    uint8_t palette[768];
    rc = reduce_rows(v, palette, [&](int16_t r, const uint8_t* row) -> int16_t {
        int32_t put = vbuf_write_row(&indices, row, r, static_cast<uint32_t>(v->width));
        return put >= v->width ? int16_t(1) : put < 0 ? static_cast<int16_t>(put) : int16_t(ERR_WRITE);
    });
    if (rc != 1) return rc;
    v->bits = 8;
    v->row_bytes = shape.row_bytes;
    v->total_bytes = shape.total_bytes;
    v->palette_size = shape.palette_size;
    v->cursor_row = 0;
    v->cursor_offset = 0;
    v->byte_order = 0;
    v->flags = static_cast<uint16_t>((v->flags & VBUF_STORAGE) | VBUF_REDUCED);
    std::memcpy(v->palette, palette, sizeof palette);
    return 1;
}

void pixel_add_error(uint8_t* row, uint16_t i, int16_t err_r, int16_t err_g, int16_t err_b, int16_t weight,
                     int16_t divisor, int16_t byte_order, int16_t bits) {
    if ((bits != 24 && bits != 32) || divisor == 0) return;
    auto add = [&](uint8_t& ch, int16_t err) {
        int32_t share = int32_t(weight) * err / divisor;
        ch = static_cast<uint8_t>(std::clamp<int32_t>(ch + share, 0, 255));
    };
    uint8_t* p = row + i;
    add(p[byte_order == 1 ? 2 : 0], err_r);
    add(p[1], err_g);
    add(p[byte_order == 1 ? 0 : 2], err_b);
}
