// A reference model of the nearest-neighbour resize rule, written from its description and
// kept apart from the library's code so that tests can check the drivers against it.
//
// One axis resizes n source items (pixels of a row, or rows) to a target t:
//   out   = ((t x 256) div n) x n div 256, in 32 bits (out <= t)
//   step  = out div n; rem = out mod n
//   extra = (rem x 256) div n, plus 1 when (rem x 256) mod n > n div 2
//   marks: with s = FF00h div extra (16-bit division), entry (i x s + 128) div 256 of a
//          256-entry table for i = 0 .. extra - 1
//   source item i gets step copies, plus one when entry i mod 256 is marked.
// Columns: copies are laid out from column 0 until `out` columns are filled; a source row
// used up gives its last pixel again. Columns out .. t - 1 are not drawn.
// Rows: source rows are taken in picture order until `out` rows are output; then the last
// output row is repeated until the picture is t rows high.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace rz {

inline int32_t out_size(int32_t n, int32_t t) {
    if (n <= 0 || t <= 0) return 0;
    return static_cast<int32_t>(((int64_t(t) * 256) / n) * n / 256);
}

inline std::array<uint8_t, 256> marks(int32_t extra) {
    std::array<uint8_t, 256> table{};
    if (extra <= 0) return table;
    uint32_t s = (0xFF00u / uint32_t(extra)) & 0xFFFFu;
    for (int32_t i = 0; i < extra; ++i) {
        uint32_t pos = (uint32_t(i) * s + 128u) >> 8;
        if (pos < 256) table[pos] = 1;
    }
    return table;
}

struct AxisModel {
    int32_t n = 0, t = 0, out = 0, step = 0, extra = 0;
    std::array<uint8_t, 256> table{};

    AxisModel(int32_t n_, int32_t t_) : n(n_), t(t_) {
        out = out_size(n, t);
        if (n <= 0) return;
        step = out / n;
        int32_t rem = out % n;
        extra = (rem * 256) / n + (((rem * 256) % n) > n / 2 ? 1 : 0);
        table = marks(extra);
    }
    int32_t copies(int32_t i) const { return step + table[size_t(i) % 256]; }
};

// Source column of each of the t target columns; -1 where nothing is drawn.
inline std::vector<int32_t> columns(int32_t n, int32_t t) {
    AxisModel a(n, t);
    std::vector<int32_t> col(size_t(std::max(t, 0)), -1);
    int32_t m = 0;
    for (int32_t l = 0; m < a.out && l < n + 256; ++l)
        for (int32_t c = a.copies(l); c > 0 && m < a.out; --c) col[size_t(m++)] = std::min(l, n - 1);
    return col;
}

// Source row (0 = the picture's top row) of each of the t target rows; -1 where nothing is
// drawn (only when no source row was output at all).
inline std::vector<int32_t> rows(int32_t n, int32_t t) {
    AxisModel a(n, t);
    std::vector<int32_t> row(size_t(std::max(t, 0)), -1);
    int32_t j = 0, last = -1;
    for (int32_t i = 0; i < n && j < a.out; ++i)
        for (int32_t c = a.copies(i); c > 0 && j < a.out; --c) row[size_t(j++)] = last = i;
    for (; last >= 0 && j < t; ++j) row[size_t(j)] = last;
    return row;
}

}  // namespace rz
