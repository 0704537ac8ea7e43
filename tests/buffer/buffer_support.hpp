// Helpers of the image-buffer tests.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/buffer/ems.hpp"
#include "lib/buffer/xms.hpp"
#include "support/test_support.hpp"

namespace zt {

// A recognisable byte for position i of row r.
inline uint8_t pattern(int r, uint32_t i) { return static_cast<uint8_t>((r * 131 + i * 7 + (i >> 8) * 13 + 1) & 0xFF); }

inline std::vector<uint8_t> pattern_row(int r, uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = pattern(r, i);
    return v;
}

}  // namespace zt
