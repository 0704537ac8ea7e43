/*
 * Halves images by keeping every other row and doubles them back by copying coded rows apart and
 * filling the gaps with rounded-down averages.
 */
#include "lib/codec/row_doubling.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"

void rows_average(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t row_bytes, uint16_t bytes_per_pixel) {
    uint32_t i = 0;
    if (bytes_per_pixel == 2) {
        for (; i + 1 < row_bytes; i += 2) {
            uint16_t pa = get_le16(a + i), pb = get_le16(b + i);
            uint16_t out = 0;
            // The shifts 0, 5 and 10 take the three 5-bit channels; bit 15 stays zero.
            for (int shift = 0; shift <= 10; shift += 5) {
                uint16_t ca = (pa >> shift) & 0x1F, cb = (pb >> shift) & 0x1F;
                out = static_cast<uint16_t>(out | (((ca + cb) >> 1) << shift));
            }
            put_le16(dst + i, out);
        }
    }
    // bytes (and the odd byte a 2-byte row might end with)
    for (; i < row_bytes; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
}

void rows_interp2(uint8_t* dst, const uint8_t* src, int32_t n, uint32_t row_bytes, uint16_t bytes_per_pixel) {
    if (n <= 0) return;
    for (int32_t k = 0; k < n; ++k)
        std::memmove(dst + size_t(2 * k) * row_bytes, src + size_t(k) * row_bytes, row_bytes);
    // For example, with n = 3, coded rows go to rows 0, 2 and 4, row 5 repeats row 4, and the loop
    // below fills rows 1 and 3.
    std::memmove(dst + size_t(2 * n - 1) * row_bytes, src + size_t(n - 1) * row_bytes, row_bytes);
    // The averages run only after all copies, because each one reads the copied row 2k + 2.
    for (int32_t k = 0; k + 1 < n; ++k)
        rows_average(dst + size_t(2 * k + 1) * row_bytes, dst + size_t(2 * k) * row_bytes,
                     dst + size_t(2 * k + 2) * row_bytes, row_bytes, bytes_per_pixel);
}

void row_copy(uint8_t* dst, const uint8_t* src, int32_t n) {
    if (n > 0) std::memmove(dst, src, size_t(n));
}

void rows_halve(uint8_t* buffer, uint32_t row_bytes, int32_t n) {
    // n / 2 rounds down, so for example n = 5 keeps rows 0 and 2.
    for (int32_t k = 0; k < n / 2; ++k) {
        // byte by byte in increasing address order (row 2k never lies below row k)
        uint8_t* d = buffer + size_t(k) * row_bytes;
        const uint8_t* s = buffer + size_t(2 * k) * row_bytes;
        for (uint32_t i = 0; i < row_bytes; ++i) d[i] = s[i];
    }
}

void rows_halve_copy(const uint8_t* src, uint8_t* dst, uint32_t row_bytes, int32_t n) {
    for (int32_t k = 0; k < n / 2; ++k)
        std::memcpy(dst + size_t(k) * row_bytes, src + size_t(2 * k) * row_bytes, row_bytes);
}

void band_hook() {}
