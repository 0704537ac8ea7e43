#include "lib/codec/jpeg_huffman.hpp"

#include <cstring>

#include "lib/buffer/util.hpp"
#include "lib/buffer/wrap16.hpp"
#include "lib/codec/jpeg_idct.hpp"
#include "lib/codec/jpeg_input.hpp"

DerivedTableCache derived_caches[3];
BitReader jpeg_bits;
int16_t dc_predictors[6];

// ---- Derived Huffman tables ----

int16_t huff_decode_lookup(const uint8_t* table, uint16_t k, uint16_t** result) {
    // Codes in canonical order: lengths from the counts, codes counting up within a length and
    // shifted left when the length grows.
    uint16_t lengths[256];
    uint32_t codes[256];
    uint16_t n = 0;
    uint32_t code = 0;
    for (uint16_t len = 1; len <= 16; ++len) {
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
    int32_t last_prefix = -1;
    for (uint16_t i = 0; i < n; ++i) {
        if (lengths[i] <= k) continue;
        if (codes[i] >= (1u << lengths[i])) continue;
        int32_t prefix = static_cast<int32_t>(codes[i] >> (lengths[i] - k));
        if (prefix != last_prefix) {
            ++blocks;
            last_prefix = prefix;
        }
    }
    uint32_t first = 1u << k;
    uint32_t second = 1u << (16 - k);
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
    return huff_derived(direction, source, result, HUFF_DC_BITS, 13);
}

int16_t jpeg_ac_derived(uint16_t direction, const uint8_t* source, void** result) {
    return huff_derived(direction, source, result, HUFF_AC_BITS, 256);
}

// ---- The cache ----

namespace {

using Builder = int16_t (*)(uint16_t, const uint8_t*, void**);
const Builder DERIVED_BUILDERS[3] = {jpeg_quant_derived, jpeg_dc_derived, jpeg_ac_derived};
const uint16_t SOURCE_LENGTHS[3] = {QUANT_TABLE_BYTES, DC_TABLE_BYTES, AC_TABLE_BYTES};

void free_entry(uint8_t*& source, void* (&derived)[2]) {
    far_free(source);
    far_free(derived[0]);
    far_free(derived[1]);
    source = nullptr;
    derived[0] = derived[1] = nullptr;
}

}  // namespace

int16_t jpeg_build_derived(uint16_t direction, uint16_t kind, const uint8_t* const* tables, uint16_t components) {
    if (kind > TABLE_AC) return ERR_TABLE_KIND;
    if (components > 4) components = 4;
    DerivedTableCache& cache = derived_caches[kind];
    cache.source_length = SOURCE_LENGTHS[kind];
    int d = direction == DIR_ENCODE ? 0 : 1;

    // Candidates: the current tables, then the cached copies.
    const uint8_t* candidates[8];
    uint16_t c = components;
    for (uint16_t i = 0; i < c; ++i) candidates[i] = tables[i];
    for (uint16_t j = 0; j < cache.count; ++j) candidates[c + j] = cache.source_copy[j];
    uint16_t total = static_cast<uint16_t>(c + cache.count);
    uint16_t map[8];
    int16_t status = jpeg_tables_dedupe(&total, kind, candidates, map, TABLE_CHECK_DECODE);
    if (status != 0) return status;

    // The new arrangement; cached entries that no current table equals are released.
    uint8_t* old_source[4];
    void* old_derived[4][2];
    uint16_t old_count = cache.count;
    for (uint16_t j = 0; j < old_count; ++j) {
        old_source[j] = cache.source_copy[j];
        old_derived[j][0] = cache.derived[j][0];
        old_derived[j][1] = cache.derived[j][1];
        cache.source_copy[j] = nullptr;
        cache.derived[j][0] = cache.derived[j][1] = nullptr;
    }
    bool taken[4] = {};
    uint16_t slot_of[4] = {};
    uint16_t filled = 0;
    status = 0;
    for (uint16_t i = 0; i < c && status == 0; ++i) {
        if (map[i] != i) continue;
        uint16_t s = filled;
        int16_t cached = -1;
        for (uint16_t j = 0; j < old_count; ++j)
            if (!taken[j] && map[c + j] == i) cached = static_cast<int16_t>(j);
        if (cached >= 0) {
            taken[cached] = true;
            cache.source_copy[s] = old_source[cached];
            cache.derived[s][0] = old_derived[cached][0];
            cache.derived[s][1] = old_derived[cached][1];
            if (!cache.derived[s][d]) {
                status = DERIVED_BUILDERS[kind](direction, tables[i], &cache.derived[s][d]);
                if (status != 0) {
                    free_entry(cache.source_copy[s], cache.derived[s]);
                    break;
                }
            }
        } else {
            auto* copy = static_cast<uint8_t*>(far_alloc(cache.source_length));
            if (!copy) {
                status = ERR_NO_MEMORY;
                break;
            }
            // a table shorter than the kind's room is copied with zeros after it
            std::memset(copy, 0, cache.source_length);
            uint16_t len = 0;
            jpeg_check_table_decode(kind, tables[i], &len);
            std::memcpy(copy, tables[i], len);
            cache.source_copy[s] = copy;
            status = DERIVED_BUILDERS[kind](direction, tables[i], &cache.derived[s][d]);
            if (status != 0) {
                free_entry(cache.source_copy[s], cache.derived[s]);
                break;
            }
        }
        slot_of[i] = s;
        ++filled;
    }
    for (uint16_t j = 0; j < old_count; ++j)
        if (!taken[j]) free_entry(old_source[j], old_derived[j]);
    cache.count = filled;
    if (status != 0) return status;
    for (uint16_t i = 0; i < c; ++i) cache.component_entry[i] = slot_of[map[i]];
    return 0;
}

const void* jpeg_derived_table(uint16_t kind, uint16_t component, uint16_t direction) {
    const DerivedTableCache& cache = derived_caches[kind];
    return cache.derived[cache.component_entry[component]][direction == DIR_ENCODE ? 0 : 1];
}

void jpeg_free_derived() {
    for (DerivedTableCache& cache : derived_caches) {
        for (uint16_t j = 0; j < 4; ++j) free_entry(cache.source_copy[j], cache.derived[j]);
        cache.count = 0;
    }
}

// ---- The bit reader ----

namespace {

enum { GO_ON = 0, STOP = 1 };

// The next chunk of the input for the bit reader. A chunk of no bytes is the end of the data.
int16_t next_buffer() {
    BitReader& b = jpeg_bits;
    uint8_t* chunk = nullptr;
    uint16_t count = 0, end = 0;
    int16_t status = jpeg_read_input(&chunk, CODEC_NO_POSITION, &count, READ_CHUNK, &end);
    if (status != 0) return status;
    b.base = b.pos = chunk;
    b.end = chunk ? chunk + count : chunk;
    if (!chunk) count = 0;
    b.last_buffer = (end || count == 0) ? 1 : 0;
    return 0;
}

// Makes a byte available at the position: GO_ON, STOP at the end of the data, or an error.
int byte_available(int16_t* status) {
    BitReader& b = jpeg_bits;
    while (b.pos == b.end) {
        if (b.last_buffer) return STOP;
        *status = next_buffer();
        if (*status != 0) return STOP;
    }
    return GO_ON;
}

// After the position moved on: refill at the end of a buffer, and step over an FF 00 pair (the
// stuffed byte FFh) or stop at a marker.
int byte_check(int16_t* status) {
    BitReader& b = jpeg_bits;
    if (byte_available(status) == STOP) return STOP;
    if (b.pending_ff || *b.pos != 0xFF) return GO_ON;
    ++b.pos;
    if (byte_available(status) == STOP) return STOP;
    if (*b.pos != 0) {
        b.marker_seen = 1;
        return STOP;
    }
    b.pending_ff = 1;
    ++b.pos;
    return GO_ON;
}

// The current byte, consumed.
inline uint8_t take_byte() {
    BitReader& b = jpeg_bits;
    if (b.pending_ff) {
        b.pending_ff = 0;
        return 0xFF;
    }
    return *b.pos++;
}

}  // namespace

int16_t jpeg_skip_bits(uint16_t n) {
    BitReader& b = jpeg_bits;
    b.window = n >= 32 ? 0 : b.window << n;
    if (b.marker_seen) return 0;
    if (b.last_buffer && b.pos == b.end && !b.pending_ff) return 0;
    int16_t status = 0;
    uint16_t need = n;
    if (need >= b.bits_left && b.bits_left < 8) {
        uint16_t left = b.bits_left;
        uint8_t byte = take_byte();
        need = static_cast<uint16_t>(need - left);
        b.window |= (uint32_t(byte) & ((1u << left) - 1)) << need;
        b.bits_left = 8;
        if (byte_check(&status) == STOP) return status;
    }
    while (need >= 8) {
        need = static_cast<uint16_t>(need - 8);
        b.window |= uint32_t(take_byte()) << need;
        b.bits_left = 8;
        if (byte_check(&status) == STOP) return status;
    }
    if (need > 0) {
        uint8_t byte = b.pending_ff ? 0xFF : *b.pos;
        b.bits_left = static_cast<uint16_t>(b.bits_left - need);
        b.window |= (uint32_t(byte) >> b.bits_left) & ((1u << need) - 1);
    }
    return 0;
}

int16_t jpeg_fill_input() {
    BitReader& b = jpeg_bits;
    b.last_buffer = 0;
    int16_t status = next_buffer();
    if (status != 0) return status;
    // A scan or tile with no bytes at all cannot be decoded; a short one can (a flat tile may
    // need only a byte or two).
    if (b.pos == b.end) return ERR_DATA_END;
    b.bits_left = 8;
    return 0;
}

int16_t jpeg_bits_start() {
    BitReader& b = jpeg_bits;
    b.marker_seen = 0;
    b.pending_ff = 0;
    b.bits_left = 8;
    b.window = 0;
    int16_t status = 0;
    for (;;) {
        if (byte_available(&status) == STOP) return status;
        if (*b.pos != 0xFF) break;
        ++b.pos;
        if (byte_available(&status) == STOP) return status;
        uint8_t second = *b.pos++;
        if (second == 0) {
            b.pending_ff = 1;
            break;
        }
        // a marker or a fill byte: look again
    }
    return jpeg_skip_bits(32);
}

int16_t jpeg_read_marker_byte(uint16_t* out) {
    BitReader& b = jpeg_bits;
    int16_t status = 0;
    *out = 0;
    for (;;) {
        if (byte_available(&status) == STOP) return status;
        uint8_t byte = *b.pos++;
        b.bits_left = 8;
        if (byte != 0xFF) {
            *out = byte;
            return 0;
        }
    }
}

void jpeg_reset_dc() {
    for (int16_t& p : dc_predictors) p = 0;
}

// ---- Block decoding ----

namespace {

// The s extra bits after a code of length l, sign-extended.
inline int32_t extra_bits(uint32_t window, uint16_t l, uint16_t s) {
    uint32_t mask = (1u << s) - 1;
    uint32_t v = l + s <= 16 ? ((window >> 16) >> (16 - l - s)) & mask : (window >> (32 - l - s)) & mask;
    return (v & (1u << (s - 1))) ? int32_t(v) : int32_t(v) - int32_t(mask);
}

}  // namespace

int16_t jpeg_decode_block(int16_t* coef, int16_t* predictor, const uint16_t* dc, const uint16_t* ac) {
    BitReader& b = jpeg_bits;
    std::memset(coef, 0, 64 * sizeof(int16_t));
    uint32_t a = b.window >> 16;
    uint16_t e = dc[a >> 5];
    if (e & 0x8000) e = dc[(1u << 11) + (e & 0x7FFFu) * 32 + (a & 0x1F)];
    uint16_t l = e >> 8, s = e & 0xFF;
    int32_t diff = s ? extra_bits(b.window, l, s) : 0;
    *predictor = wrap16(int32_t(*predictor) + diff);
    coef[0] = *predictor;
    int16_t status = jpeg_skip_bits(static_cast<uint16_t>(l + s));
    if (status != 0) return status;
    for (uint16_t p = 1; p < 64;) {
        a = b.window >> 16;
        e = ac[a >> 6];
        if (e & 0x8000) e = ac[(1u << 10) + (e & 0x7FFFu) * 64 + (a & 0x3F)];
        l = e >> 8;
        uint16_t rs = e & 0xFF;
        if (rs == 0) return jpeg_skip_bits(l);
        s = rs & 0x0F;
        if (s == 0) {
            p = static_cast<uint16_t>(p + 16);
            status = jpeg_skip_bits(l);
        } else {
            int32_t value = extra_bits(b.window, l, s);
            status = jpeg_skip_bits(static_cast<uint16_t>(l + s));
            p = static_cast<uint16_t>(p + (rs >> 4));
            // a run past the last coefficient stores nothing
            if (p < 64) coef[p] = static_cast<int16_t>(value);
            ++p;
        }
        if (status != 0) return status;
    }
    return 0;
}
