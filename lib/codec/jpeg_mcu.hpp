// The MCU stage of the decoder: per MCU, restart resynchronisation, entropy decoding and the
// inverse transform of its blocks, and colour conversion into the caller's rows. It knows one
// destination, rows in memory; a destination of its own (the TARGA board's frame buffer) is a
// routine of the same shape that its owner puts in jpeg_dec.mcu_row after the decode starts,
// and that calls the block decoding and conversion below.
#pragma once
#include <cstdint>

#include "lib/codec/jpeg_decoder.hpp"

// Decodes the blocks of the next MCU into the block store (MCU order: the blocks of component
// 0, then 1, then 2), resynchronising first when the bit reader stopped at a marker; with
// transform, each block is dequantised and transformed. 0 or an entropy decoder's status.
[[nodiscard]] int16_t jpeg_decode_mcu_blocks(bool transform);
// Converts the transformed blocks of the MCU into rows (one pointer per MCU row, each at the
// MCU's first pixel) by the MCU's kind.
void jpeg_convert_mcu(uint8_t* const* rows);
// The plain MCU row (a McuRowFn): decodes one MCU row of a slice into rows (rows[0] is the row
// of rect.y0, each pointing at the pixel of column rect.x0); rect is the visible part relative
// to the slice and the MCU row (empty: the MCU row is only entropy-decoded). 0 or an entropy
// decoder's status.
[[nodiscard]] int16_t jpeg_decode_mcu_row(uint8_t* const* rows, const BandRect& rect, uint16_t mcus);
// Copies columns x0..x1 of the scratch rows y0..y1 of `visible` (relative to the MCU) to the
// destination rows (dest[0] for row y0).
void jpeg_copy_clipped(uint8_t* const* dest, const BandRect& visible);
