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
