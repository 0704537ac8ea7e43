// Huffman tables of baseline JPEG data in the forms the coders use: the two-level decode lookup
// and the encoder's code and length tables.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// A lookup entry (code length << 8) | symbol, or 8000h | block for a first-level entry whose
// prefix begins longer codes. Entries that begin no code hold HUFF_BAD_ENTRY: a 16-bit code of
// symbol 0 (a zero DC difference, or the end of the block), so that corrupt data decodes to
// something defined and never selects a second-level block that does not exist.
constexpr uint16_t HUFF_BAD_ENTRY = 16 << 8;
// First-level index bits of DC and AC lookups.
constexpr uint16_t HUFF_DC_BITS = 11;
constexpr uint16_t HUFF_AC_BITS = 10;

// Builds the two-level lookup of a table (16 counts, then the symbols): 2^k first-level
// entries, then one block of 2^(16-k) entries per distinct k-bit prefix of the longer codes.
// Allocated from the far heap; 0 or ERR_NO_MEMORY. The table must have passed the decode check.
int16_t huff_decode_lookup(const uint8_t* table, uint16_t k, uint16_t** result);
// Code and code length of each symbol value (the standard code assignment): codes[symbol],
// lengths[symbol] for symbols below `room`; others are left alone.
void huff_encode_tables(const uint8_t* table, uint16_t* codes, uint8_t* lengths, uint16_t room);

// Builders by kind: (direction, source table, result slot) -> 0 or ERR_NO_MEMORY. Decode:
// lookups with k = 11 (DC) and 10 (AC). Encode: DC 13 code lengths then 13 little-endian
// codes (39 bytes), AC 256 lengths then 256 codes (768 bytes). Other directions build nothing.
int16_t jpeg_dc_derived(uint16_t direction, const uint8_t* source, void** result);
int16_t jpeg_ac_derived(uint16_t direction, const uint8_t* source, void** result);
