// 16-bit arithmetic as the system's 16-bit machine did it: results that shape file bytes are
// wrapped explicitly, never left to signed overflow.
#pragma once
#include <cstdint>

inline int16_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
inline uint16_t wrapu16(uint32_t v) { return static_cast<uint16_t>(v); }
inline int16_t add16(int16_t a, int16_t b) { return wrap16(int32_t(a) + int32_t(b)); }
inline int16_t sub16(int16_t a, int16_t b) { return wrap16(int32_t(a) - int32_t(b)); }
inline int16_t mul16(int16_t a, int16_t b) { return wrap16(int32_t(a) * int32_t(b)); }
// Arithmetic shift right of a signed value (defined in C++20, spelled out for readers).
inline int32_t sar32(int32_t v, int n) { return v >> n; }
// Little- and big-endian fields of file layouts, read and written byte by byte.
inline uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t get_be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = v & 0xFF;
    p[1] = v >> 8;
}
inline void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}
inline void put_be16(uint8_t* p, uint16_t v) {
    p[0] = v >> 8;
    p[1] = v & 0xFF;
}
inline void put_be32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (24 - 8 * i)) & 0xFF;
}
