/*
 * Turns a table of 16 code-length counts followed by its symbols into the forms the coders use.
 * Both builders assign codes canonically, counting up within a length and doubling when the length
 * grows. The decode lookup gives 2^k first-level entries to codes of up to k bits, and one
 * second-level block to each k-bit prefix of the longer codes. huff_derived picks the form by
 * direction, and the DC and AC builders fix k and the symbol count.
 */
#include "lib/codec/jpeg_huffman.hpp"

#include <cstring>

#include "lib/buffer/util.hpp"
#include "lib/buffer/wrap16.hpp"
#include "lib/codec/jpeg_idct.hpp"

int16_t huff_decode_lookup(const uint8_t* table, uint16_t k, uint16_t** result) {
    // Codes in canonical order: lengths from the counts, codes counting up within a length and
    // shifted left when the length grows.
    uint16_t lengths[256];
    uint32_t codes[256];
    uint16_t n = 0;
    uint32_t code = 0;
    for (uint16_t len = 1; len <= 16; ++len) {
        // n < 256 keeps the count within the arrays.
        for (uint16_t i = 0; i < table[len - 1] && n < 256; ++i) {
            lengths[n] = len;
            codes[n] = code;
            ++n;
            ++code;
        }
        code <<= 1;
    }
    // Distinct k-bit prefixes of the longer codes, numbered in order of first occurrence.
    uint32_t blocks = 0;
    // Canonical codes rise with their index, so equal prefixes sit next to each other and counting
    // changes of prefix counts distinct prefixes; the fill below numbers blocks the same way.
    int32_t last_prefix = -1;
    for (uint16_t i = 0; i < n; ++i) {
        if (lengths[i] <= k) continue;
        // A code pushed past its length by too many codes at that length is skipped here as in the
        // fill, so the count and the numbering agree.
        if (codes[i] >= (1u << lengths[i])) continue;
        int32_t prefix = static_cast<int32_t>(codes[i] >> (lengths[i] - k));
        if (prefix != last_prefix) {
            ++blocks;
            last_prefix = prefix;
        }
    }
    uint32_t first = 1u << k;
    uint32_t second = 1u << (16 - k);
    // With k = 11 there are 2048 first-level entries and 32 per block; three distinct prefixes
    // make 2048 + 96 entries.
    uint32_t entries = first + blocks * second;
    auto* t = static_cast<uint16_t*>(far_alloc(entries * sizeof(uint16_t)));
    if (!t) return ERR_NO_MEMORY;
    for (uint32_t i = 0; i < entries; ++i) t[i] = HUFF_BAD_ENTRY;
    int32_t block = -1;
    last_prefix = -1;
    for (uint16_t i = 0; i < n; ++i) {
        uint16_t len = lengths[i];
        uint16_t value = table[16 + i];
        uint16_t entry = static_cast<uint16_t>((len << 8) | value);
        // A code that does not fit its length is never entered (the decode check refuses such
        // tables; this keeps every store inside the table whatever it is given).
        if (codes[i] >= (1u << len)) continue;
        if (len <= k) {
            // Example with k = 11: a 2-bit code 01 starts at 1 << 9 = 512 and fills 512 entries,
            // every 11-bit index beginning 01.
            uint32_t start = codes[i] << (k - len);
            for (uint32_t j = 0; j < (1u << (k - len)); ++j) t[start + j] = entry;
        } else {
            int32_t prefix = static_cast<int32_t>(codes[i] >> (len - k));
            if (prefix != last_prefix) {
                ++block;
                last_prefix = prefix;
            }
            t[prefix] = static_cast<uint16_t>(0x8000 | block);
            uint32_t base = first + uint32_t(block) * second;
            // The code's bits after the prefix, left-aligned in 16 - k bits: with k = 11 a 13-bit
            // code keeps its last 2 bits shifted by 3 and fills 8 entries of its block.
            uint32_t start = (codes[i] & ((1u << (len - k)) - 1)) << (16 - len);
            for (uint32_t j = 0; j < (1u << (16 - len)); ++j) t[base + start + j] = entry;
        }
    }
    *result = t;
    return 0;
}

void huff_encode_tables(const uint8_t* table, uint16_t* codes, uint8_t* lengths, uint16_t room) {
    uint32_t code = 0;
    uint16_t p = 0;
    for (uint16_t len = 1; len <= 16; ++len) {
        for (uint16_t i = 0; i < table[len - 1]; ++i, ++p, ++code) {
            uint8_t symbol = table[16 + p];
            // Symbols at or past room are skipped but still take their code.
            if (symbol < room) {
                codes[symbol] = static_cast<uint16_t>(code);
                lengths[symbol] = static_cast<uint8_t>(len);
            }
        }
        code <<= 1;
    }
}

namespace {

int16_t huff_derived(uint16_t direction, const uint8_t* source, void** result, uint16_t k, uint16_t symbols) {
    if (direction == DIR_DECODE) {
        uint16_t* t = nullptr;
        int16_t status = huff_decode_lookup(source, k, &t);
        if (status == 0) *result = t;
        return status;
    }
    if (direction == DIR_ENCODE) {
        // Each symbol has one length byte in the first part and a 16-bit code after it; zeroing
        // leaves length 0 and code 0 for symbols with no code.
        uint32_t bytes = symbols * 3u;
        auto* t = static_cast<uint8_t*>(far_alloc(bytes));
        if (!t) return ERR_NO_MEMORY;
        std::memset(t, 0, bytes);
        uint16_t codes[256] = {};
        huff_encode_tables(source, codes, t, symbols);
        for (uint16_t s = 0; s < symbols; ++s) put_le16(t + symbols + 2 * s, codes[s]);
        *result = t;
        return 0;
    }
    return 0;
}

}  // namespace

int16_t jpeg_dc_derived(uint16_t direction, const uint8_t* source, void** result) {
    // Symbol values 13 and up get no slot in the encode form.
    return huff_derived(direction, source, result, HUFF_DC_BITS, 13);
}

int16_t jpeg_ac_derived(uint16_t direction, const uint8_t* source, void** result) {
    return huff_derived(direction, source, result, HUFF_AC_BITS, 256);
}
