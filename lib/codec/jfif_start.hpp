// Where a JFIF file's stream starts and which way its rows run, from the first bytes of the
// file: shared by the decode driver and the board's compressed-file viewer.
#pragma once
#include <cstdint>

// The offset of the first FF D8 FF among the n bytes, or -1.
int32_t jfif_find_soi(const uint8_t* bytes, uint32_t n);
// 1 when the rows run top-down: the signature's digit (0 bottom row first, 1 top row first)
// when a comment segment before the scan holds this system's signature as its text; any other
// file is a standard JFIF, top row first, even when its metadata merely mentions the signature.
[[nodiscard]] int16_t jfif_rows_top_down(const uint8_t* bytes, uint32_t n, uint32_t soi);
// The start of a JFIF file open on `handle`: reads its first 1000 bytes, sets *top_down from
// them and moves the file back to its SOI (a file without one is left after the bytes read,
// for the decoder to refuse). 0, or ERR_READ when the read or the seek fails.
[[nodiscard]] int16_t jfif_stream_start(int16_t handle, int16_t* top_down);
