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
