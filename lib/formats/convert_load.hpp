// The compressor's conversion loads: each reads a source file of its format into the
// library's RowSource, so that rowsrc_read delivers B, G, R rows, and reports the picture's
// size and grey mark. With order 2 the rows come bottom row first (a TIFF always top row
// first: its job marks the picture top-down); with any other order the other way up.
//
// Results: 1; 0 when the reader failed (nothing is then held); ERR_SOURCE_BITS for a source of
// fewer than 8 bits a pixel (nothing held). Stream-backed sources keep their file open until
// rowsrc_close; a row that cannot be read there comes out of rowsrc_read as an unread row.
#pragma once
#include <cstdint>
#include <string>

// TGA: loaded with the caller's storage request (the compressor passes VBUF_ALLOC_NO_CONV).
[[nodiscard]] int16_t tga_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage,
                                           int16_t order, uint8_t* grey);
// TIFF: uncompressed files stay in the file (stream storage); PackBits files are decoded into
// storage of the caller's request. Both deliver the same rows. LZW: ERR_TIF_COMPRESSION.
[[nodiscard]] int16_t tif_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage,
                                           int16_t order, uint8_t* grey);
// GIF: every colour table size, a local table too (8-bit indices).
[[nodiscard]] int16_t gif_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage,
                                           int16_t order, uint8_t* grey);
// PCX: one plane of 8 bits, or three planes of 8 bits (24-bit).
[[nodiscard]] int16_t pcx_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage,
                                           int16_t order, uint8_t* grey);
// BMP: pictures of more than 8 bits stay in the file (stream); 8-bit ones are loaded into
// ordinary storage. The caller's storage request is not used.
[[nodiscard]] int16_t bmp_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage,
                                           int16_t order, uint8_t* grey);
