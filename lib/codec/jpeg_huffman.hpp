// Entropy decoding of baseline JPEG data: derived tables built from the quantisation and
// Huffman tables (cached by content from one image to the next), a bit reader over the input
// reader's chunks with FF 00 unstuffing and restart resynchronisation, and the decoding of one
// 8x8 block of coefficients.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"
#include "lib/codec/jpeg_idct.hpp"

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

// The derived tables of one kind, kept by table content across images until the clean-up.
struct DerivedTableCache {
    uint16_t count = 0;
    uint16_t source_length = 0;  // 64, 28 or 178
    uint8_t* source_copy[4] = {};
    void* derived[4][2] = {};  // [entry][0] encode, [1] decode
    uint16_t component_entry[4] = {};
};
extern DerivedTableCache derived_caches[3];

// Builds or reuses the derived tables of one kind for the components' current tables.
// 0, a table check's status, or ERR_NO_MEMORY.
int16_t jpeg_build_derived(uint16_t direction, uint16_t kind, const uint8_t* const* tables, uint16_t components);
// The derived table of a component (direction 2 when decoding).
inline const void* jpeg_derived_table(uint16_t kind, uint16_t component, uint16_t direction) {
    const DerivedTableCache& cache = derived_caches[kind];
    return cache.derived[cache.component_entry[component]][direction == DIR_ENCODE ? 0 : 1];
}
// Releases every cached table of all three kinds.
void jpeg_free_derived();

// The bit reader. The bits ahead are kept in a 64-bit buffer (first bit in bit 63) filled a
// byte at a time; `window` is its first 32 bits, as the block decoder and the restart logic
// see them. Bytes are taken from the input reader's current chunk as far as the buffer holds
// them; the next chunk is asked for only when the 32-bit window reaches the chunk's end, so
// the input is read exactly when a byte-by-byte 32-bit reader would read it. At a marker or
// after the data the buffer fills with zero bits.
struct BitReader {
    uint32_t window = 0;
    uint16_t bits_left = 8;    // kept for the record's layout; the buffer holds whole bytes
    uint16_t pending_ff = 0;   // an FF 00 pair was stepped over; the next byte is FFh
    uint16_t marker_seen = 0;  // stopped at a marker; the position rests on its code byte
    uint8_t* pos = nullptr;
    uint8_t* end = nullptr;
    uint8_t* base = nullptr;
    uint16_t last_buffer = 0;  // the input reader reported the end of the data
    uint16_t valid_bits = 0;   // bits of the window that came from the data (32 until it stops)
    uint64_t acc = 0;          // the bits ahead, first bit in bit 63, zeros after acc_bits
    uint16_t acc_bits = 0;     // bits of acc that came from the data
};
extern BitReader jpeg_bits;
// DC predictors, one per component, 16-bit wrapping.
extern int16_t dc_predictors[6];

// Consumes n (1..32) bits and refills the window; after the data or at a marker the window
// fills with zero bits.
int16_t jpeg_skip_bits(uint16_t n);
// Takes the next chunk of the input for a scan or a tile: ERR_DATA_END when there is none.
int16_t jpeg_fill_input();
// (Re)starts the bit reader at the current position, stepping over markers and fill bytes.
int16_t jpeg_bits_start();
// Reads the code byte of the marker the bit reader stopped at (fill bytes FFh are passed
// over); 0 at the end of the data.
int16_t jpeg_read_marker_byte(uint16_t* out);
void jpeg_reset_dc();
// True when the window holds no more data bits and nothing more can be read before a marker.
bool jpeg_bits_ended();

// One-lookup decoding of an AC table's short codes: for each 10-bit prefix, when a code and
// its extra bits fit in it, (value << 16) | (run + 1) << 8 | bits used; the end of the block
// (run 0, bits used) has run byte 0 and value 1; 0 where the two-level lookup must decide.
constexpr uint16_t HUFF_FAST_BITS = 10;
// The fast table of a decode lookup (built on first use, kept until the derived tables are
// built again or freed); null when there is no room for another.
const uint32_t* huff_fast_table(const uint16_t* ac_lookup);
void huff_fast_forget();

// Decodes one block: 64 coefficients in zig-zag order (DC with its predictor). last_out, when
// given, receives the zig-zag position of the last coefficient stored. ac_fast, when given, is
// the AC lookup's fast table (same results, fewer steps).
int16_t jpeg_decode_block(int16_t* coef, int16_t* predictor, const uint16_t* dc_lookup, const uint16_t* ac_lookup,
                          uint16_t* last_out = nullptr, const uint32_t* ac_fast = nullptr);
// The same with the coefficients in natural (row-major) order, for the vector transforms.
int16_t jpeg_decode_block_natural(int16_t* coef, int16_t* predictor, const uint16_t* dc_lookup,
                                  const uint16_t* ac_lookup, uint16_t* last_out, const uint32_t* ac_fast);
