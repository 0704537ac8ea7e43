#include "lib/display/resize.hpp"

#include <cstring>

void resize_step_table(int16_t n, uint8_t* table) {
    std::memset(table, 0, 256);
    if (n <= 0) return;
    // A 16-bit division, as the table's spacing has always been computed.
    uint16_t step = static_cast<uint16_t>(0xFF00u / static_cast<uint16_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        uint32_t position = (uint32_t(i) * step + 128) / 256;
        if (position < 256) table[position] = 1;
    }
}

ResizeAxis::ResizeAxis(int32_t n, int32_t t) {
    out = static_cast<int32_t>(((int64_t(t) * 256) / n) * n / 256);
    step = out / n;
    int32_t rem = out % n;
    extra = static_cast<int16_t>((rem * 256) / n + (((rem * 256) % n) > n / 2 ? 1 : 0));
    resize_step_table(extra, table);
}

void resize_column_map(const ResizeAxis& ax, int32_t w, int32_t* map) {
    int32_t m = 0;
    // Past the source row the copies repeat with the table's period; a period with no copy
    // would give none ever again.
    for (int32_t l = 0; m < ax.out && l < w + 256; ++l) {
        int32_t s = l < w - 1 ? l : w - 1;
        for (int32_t c = ax.copies(l); c > 0 && m < ax.out; --c, ++m) map[m] = s;
    }
    for (; m < ax.out; ++m) map[m] = -1;
}

void resize_row_map(const ResizeAxis& ay, int32_t h, int32_t th, int32_t* map) {
    int32_t j = 0, last = -1;
    for (int32_t i = 0; i < h && j < ay.out; ++i) {
        for (int32_t c = ay.copies(i); c > 0 && j < ay.out; --c, ++j) map[j] = i;
        if (ay.copies(i) > 0) last = i;
    }
    // The picture is th rows high: the last row is drawn again below the resized ones.
    for (; j < th; ++j) map[j] = last;
}
