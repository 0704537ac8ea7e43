/*
 * Marks with 1, in a cleared 256-byte table, n positions spread evenly across it; zero n leaves
 * all zero.
 */
#include "lib/display/targa_resize.hpp"

#include <cstring>

void resize_step_table(uint16_t n, uint8_t* table) {
    std::memset(table, 0, 256);
    if (n == 0) return;
    const uint16_t step = static_cast<uint16_t>(0xFF00u / n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t pos = (i * step + 128) / 256;
        if (pos < 256) table[pos] = 1;
    }
}
