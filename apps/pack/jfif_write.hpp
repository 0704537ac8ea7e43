// The JFIF header writer of the encoder: SOI, APP0, the signature comment that carries the row
// order, DQT, DRI, the marker callback's segments, DHT, SOF0 and SOS, all through the output
// writer at the current position; and the closing EOI.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// Writes the headers from the encoder's working record (its quantisation tables already
// scaled, in zig-zag order, and its table pointers made the first equal ones). 0, ERR_CONFIG
// for a component count other than 1 or 3, ERR_ACTABLE / ERR_DCTABLE for more than two Huffman
// tables of a class, ERR_BAD_FORMAT for an oversized frame or scan header, ERR_INPUT for a
// marker callback that offers fewer bytes than its segment needs, or the writer's status.
[[nodiscard]] int16_t jfif_write_headers(const CodecParams* params);
// FF D9. 0 or the writer's status.
[[nodiscard]] int16_t jfif_write_eoi();

// The APP0 densities as written: each clamped to 0..65535 and cut to an integer; two zeros
// become 1 and 1, which JFIF requires.
void jfif_app0_densities(double x, double y, uint16_t* x_out, uint16_t* y_out);
