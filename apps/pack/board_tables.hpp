// The coprocessor board's own table forms and the cache that keeps one copy of each distinct
// table of an image: quantisation forms (64 transposed words) and Huffman code lists (two 9-bit
// words per symbol value, closed by 0FFFh).
#pragma once
#include <cstdint>

// Directions of the board forms: 1 compression (every call the system makes), 2 the other.
constexpr uint16_t BOARD_COMPRESS = 1;
constexpr uint16_t BOARD_DECOMPRESS = 2;

constexpr uint16_t BOARD_LIST_END = 0x0FFF;
// Bytes of the local buffer a Huffman form is built in.
constexpr uint16_t BOARD_LIST_BUFFER = 4100;

struct BoardTableCache {
    uint16_t count = 0;               // entries in use
    uint16_t table_size = 0;          // bytes of a source table of this kind: 64, 28, 178
    uint8_t* sources[4] = {};         // the driver's own copy of each entry's table
    uint16_t* forms[4][2] = {};       // per entry, the form for direction 1 and 2 (null: not built)
    uint16_t form_words[4][2] = {};   // words of each form, terminator included
    uint16_t component_slot[4] = {};  // per component, the entry holding its table
};

// Indexed by table kind: 0 quantisation, 1 DC, 2 AC.
extern BoardTableCache board_table_caches[3];

// Builds the board forms of the setup's tables of one kind into the cache, one entry per
// distinct table. Returns 0, -1 without memory, or the table check's status.
[[nodiscard]] int16_t board_table_cache(uint16_t direction, uint16_t kind);

// A form allocated from the far heap and handed out through out (its length in words through
// words_out when not null). 0, or -1 without memory; other directions build nothing.
[[nodiscard]] int16_t board_quant_table(uint16_t direction, const uint8_t* table, uint16_t** out,
                                        uint16_t* words_out = nullptr);
[[nodiscard]] int16_t board_huff_table(uint16_t direction, const uint8_t* table, uint16_t** out,
                                       uint16_t* words_out = nullptr);
// Builds the code list (direction 1) or decoding tree (direction 2) of a Huffman table into a
// buffer of BOARD_LIST_BUFFER bytes; the length in bytes, terminator included, goes to length.
// Returns 0, or -1 when the table cannot be put into that form.
[[nodiscard]] int16_t board_huff_list(uint16_t direction, const uint8_t* table, uint16_t* list, uint16_t* length);

// Releases every cached table and form and marks each kind empty. Returns 0.
int16_t jpeg_free_table_cache();
