// Rows converted in place between pixel formats.
//
// convert_row_depth works on byte-sized pixels, by bytes per pixel: 1 a grey value or index,
// 2 a little-endian 15-bit word (fields in bits 10-14, 5-9, 0-4; bit 15 extra), 3 three bytes,
// 4 four bytes of which the fourth is not colour. row_bits_convert works on packed depths 1, 4
// and 8 bits, the first pixel in a byte's most significant bits.
//
// Every conversion works in place in one pass: expanding ones from the row's end, shrinking
// ones from its start, pixel by pixel, so that no byte is overwritten before it is read. The
// buffer must hold the longer of the two rows.
#pragma once
#include <cstdint>

// Converts count pixels from `from` to `to` bytes per pixel; returns count x to. Pairs not
// listed in the conversion table, and from = to, leave the row as it is.
int32_t convert_row_depth(uint8_t* row, int32_t count, int16_t from, int16_t to);
// Note the order of the depths: the wanted depth first.
void row_bits_convert(uint8_t* row, int16_t to, int16_t from, int32_t count);
// Copies one 1 or 4-bit pixel between bit positions (pixel x depth). A row is built by copying
// its pixels in ascending order: a pixel landing at the start of a destination byte clears it.
void packed_pixel_copy(uint8_t* dst, int32_t dst_pos, const uint8_t* src, int32_t src_pos, int16_t bits);
// Palette entry i as B, G, R for order 0, as stored (R, G, B) for any other order.
void pal_entry_get(const uint8_t* palette, int16_t i, uint8_t out[3], int16_t order);
// Hue in degrees 0..359 (360 may come out and means 0), saturation and value in thousandths.
int16_t rgb_to_hsv(uint8_t r, uint8_t g, uint8_t b, int16_t* hue, int16_t* saturation, int16_t* value);
// A hue outside 0..359 is taken modulo 360; saturation and value are held to 0..1000.
int16_t hsv_to_rgb(uint8_t* r, uint8_t* g, uint8_t* b, int16_t hue, int16_t saturation, int16_t value);
