/*
 * Reverses rows in place, swapping pixels from both ends inward.
 */
#include "lib/formats/tga_mirror.hpp"

#include <cstddef>
#include <utility>

void tga_mirror_rows(uint8_t* rows, uint32_t count, uint32_t width, uint32_t bytes_per_pixel, uint32_t stride) {
    if (width < 2) return;
    for (uint32_t r = 0; r < count; ++r) {
        uint8_t* row = rows + std::size_t(r) * stride;
        uint8_t* a = row;
        uint8_t* z = row + std::size_t(width - 1) * bytes_per_pixel;
        // Width 3: pixels 0 and 2 swap, then the pointers meet at pixel 1, which stays; below
        // width 2 there is nothing to swap.
        for (; a < z; a += bytes_per_pixel, z -= bytes_per_pixel)
            for (uint32_t b = 0; b < bytes_per_pixel; ++b) std::swap(a[b], z[b]);
    }
}
