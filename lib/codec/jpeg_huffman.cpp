#include "lib/codec/jpeg_huffman.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/wrap16.hpp"
#include "lib/codec/codec_kernels.hpp"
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
    huff_fast_forget();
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

void jpeg_free_derived() {
    huff_fast_forget();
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

inline void push_byte(BitReader& b, uint8_t byte) {
    b.acc |= uint64_t(byte) << (56 - b.acc_bits);
    b.acc_bits = static_cast<uint16_t>(b.acc_bits + 8);
}

// Fills the buffer. Bytes of the current chunk are taken while there is room (an FF 00 pair
// gives FFh; FFh and another byte is a marker, where the reader stops with the position on the
// marker's code byte). Where the chunk ends, the next one is asked for only once no more than
// 32 bits are buffered, which is when a 32-bit window would need the next byte. 0 or the input
// reader's status.
int16_t refill() {
    BitReader& b = jpeg_bits;
    while (b.acc_bits <= 56 && !b.marker_seen) {
        if (b.end - b.pos >= 8) {
            // eight bytes at once when none of them is FFh: as many whole bytes as fit
            uint64_t v = (uint64_t(get_be32(b.pos)) << 32) | get_be32(b.pos + 4);
            uint64_t x = ~v;
            if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
                uint32_t n = (64u - b.acc_bits) / 8u;
                uint32_t filled = b.acc_bits + 8u * n;
                uint64_t add = v >> b.acc_bits;
                if (filled < 64) add &= ~(~uint64_t(0) >> filled);
                b.acc |= add;
                b.acc_bits = static_cast<uint16_t>(filled);
                b.pos += n;
                break;
            }
        }
        if (b.end - b.pos > 1) {
            uint8_t byte = *b.pos;
            if (byte != 0xFF) {
                push_byte(b, byte);
                ++b.pos;
                continue;
            }
            if (b.pos[1] == 0) {
                push_byte(b, 0xFF);
                b.pos += 2;
                continue;
            }
            b.marker_seen = 1;
            ++b.pos;
            break;
        }
        if (b.pos < b.end && *b.pos != 0xFF) {
            push_byte(b, *b.pos++);
            continue;
        }
        // The chunk ends here (or with FFh, whose partner lies beyond).
        if (b.pos == b.end && b.last_buffer) break;
        if (b.acc_bits > 32) break;
        int16_t status = 0;
        if (byte_available(&status) == STOP) return status;
        if (*b.pos != 0xFF) {
            push_byte(b, *b.pos++);
            continue;
        }
        ++b.pos;
        if (byte_available(&status) == STOP) return status;
        if (*b.pos != 0) {
            b.marker_seen = 1;
            break;
        }
        ++b.pos;
        push_byte(b, 0xFF);
    }
    return 0;
}

inline void publish(BitReader& b) {
    b.window = static_cast<uint32_t>(b.acc >> 32);
    b.valid_bits = b.acc_bits < 32 ? b.acc_bits : 32;
}

inline void consume(uint64_t& acc, uint32_t& bits, uint32_t n) {
    acc <<= n;
    bits = bits > n ? bits - n : 0;
}

}  // namespace

int16_t jpeg_skip_bits(uint16_t n) {
    BitReader& b = jpeg_bits;
    uint32_t bits = b.acc_bits;
    consume(b.acc, bits, n > 32 ? 32 : n);
    b.acc_bits = static_cast<uint16_t>(bits);
    int16_t status = b.acc_bits <= 32 ? refill() : 0;
    publish(b);
    return status;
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
    b.valid_bits = 0;
    b.acc = 0;
    b.acc_bits = 0;
    int16_t status = 0;
    for (;;) {
        if (byte_available(&status) == STOP) return status;
        if (*b.pos != 0xFF) break;
        ++b.pos;
        if (byte_available(&status) == STOP) return status;
        uint8_t second = *b.pos++;
        if (second == 0) {
            push_byte(b, 0xFF);
            break;
        }
        // a marker or a fill byte: look again
    }
    status = refill();
    publish(b);
    return status;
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

bool jpeg_bits_ended() {
    const BitReader& b = jpeg_bits;
    return b.acc_bits == 0 && (b.marker_seen || (b.last_buffer && b.pos == b.end));
}

void jpeg_reset_dc() {
    for (int16_t& p : dc_predictors) p = 0;
}

// ---- Block decoding ----

namespace {

// The s extra bits after a code of length l (l + s <= 31), sign-extended.
inline int32_t extra_bits(uint32_t window, uint16_t l, uint16_t s) {
    uint32_t mask = (1u << s) - 1;
    uint32_t v = (window >> (32 - l - s)) & mask;
    return (v & (1u << (s - 1))) ? int32_t(v) : int32_t(v) - int32_t(mask);
}

struct FastSlot {
    const uint16_t* lookup = nullptr;
    uint32_t entries[1u << HUFF_FAST_BITS];
};
FastSlot fast_slots[4];

}  // namespace

void huff_fast_forget() {
    for (FastSlot& f : fast_slots) f.lookup = nullptr;
}

const uint32_t* huff_fast_table(const uint16_t* ac) {
    for (FastSlot& f : fast_slots)
        if (f.lookup == ac) return f.entries;
    for (FastSlot& f : fast_slots) {
        if (f.lookup) continue;
        for (uint32_t p = 0; p < (1u << HUFF_FAST_BITS); ++p) {
            uint16_t e = ac[p];  // first-level entries index by the first 10 bits as well
            uint32_t entry = 0;
            uint16_t l = e >> 8, rs = e & 0xFF, s = rs & 0x0F;
            if (!(e & 0x8000) && e != HUFF_BAD_ENTRY && l >= 1 && l + s <= HUFF_FAST_BITS) {
                if (rs == 0) {
                    entry = (1u << 16) | l;
                } else if (s != 0) {
                    int32_t v = extra_bits(p << (32 - HUFF_FAST_BITS), l, s);
                    entry = (uint32_t(uint16_t(int16_t(v))) << 16) | (uint32_t((rs >> 4) + 1) << 8) | uint32_t(l + s);
                }
            }
            f.entries[p] = entry;
        }
        f.lookup = ac;
        return f.entries;
    }
    return nullptr;
}

namespace {

// NATURAL: coefficient k is stored at its natural position ZIGZAG_ORDER[k] instead of at k.
template <bool NATURAL>
inline int16_t decode_block(int16_t* coef, int16_t* predictor, const uint16_t* dc, const uint16_t* ac,
                            uint16_t* last_out, const uint32_t* fast) {
    BitReader& b = jpeg_bits;
    uint16_t last = 0;
    if (last_out) *last_out = 0;
#if ZOLT_X86_VECTOR
    // eight stores in place: a call to the library's memset costs more than they do
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 8 * i), _mm_setzero_si128());
#else
    std::memset(coef, 0, 64 * sizeof(int16_t));
#endif
    uint64_t acc = b.acc;
    uint32_t bits = b.acc_bits;
    int16_t status = 0;
    // Refills once no more than 32 bits are buffered (the longest code with its extra bits
    // needs 31); the input is read at the same points as a 32-bit reader reads it.
    auto ensure = [&]() -> bool {
        if (bits > 32) return true;
        b.acc = acc;
        b.acc_bits = static_cast<uint16_t>(bits);
        status = refill();
        acc = b.acc;
        bits = b.acc_bits;
        return status == 0;
    };
    auto done = [&]() -> int16_t {
        if (status == 0) ensure();
        b.acc = acc;
        b.acc_bits = static_cast<uint16_t>(bits);
        publish(b);
        if (last_out) *last_out = last;
        return status;
    };
    if (!ensure()) return done();
    uint32_t w = static_cast<uint32_t>(acc >> 32);
    uint32_t a = w >> 16;
    uint16_t e = dc[a >> 5];
    if (e & 0x8000) e = dc[(1u << 11) + (e & 0x7FFFu) * 32 + (a & 0x1F)];
    uint16_t l = e >> 8, s = e & 0xFF;
    int32_t diff = s ? extra_bits(w, l, s) : 0;
    *predictor = wrap16(int32_t(*predictor) + diff);
    coef[0] = *predictor;
    consume(acc, bits, l + s);
    for (uint16_t p = 1; p < 64;) {
        if (!ensure()) return done();
        w = static_cast<uint32_t>(acc >> 32);
        if (fast) {
            uint32_t f = fast[w >> (32 - HUFF_FAST_BITS)];
            if (f != 0) {
                consume(acc, bits, f & 0xFF);
                uint32_t advance = (f >> 8) & 0xFF;
                if (advance == 0) return done();
                p = static_cast<uint16_t>(p + advance - 1);
                if (p < 64) {
                    coef[NATURAL ? ZIGZAG_ORDER[p] : p] = static_cast<int16_t>(f >> 16);
                    last = p;
                }
                ++p;
                continue;
            }
        }
        a = w >> 16;
        e = ac[a >> 6];
        if (e & 0x8000) e = ac[(1u << 10) + (e & 0x7FFFu) * 64 + (a & 0x3F)];
        l = e >> 8;
        uint16_t rs = e & 0xFF;
        if (rs == 0) {
            consume(acc, bits, l);
            return done();
        }
        s = rs & 0x0F;
        if (s == 0) {
            p = static_cast<uint16_t>(p + 16);
            consume(acc, bits, l);
        } else {
            int32_t value = extra_bits(w, l, s);
            consume(acc, bits, l + s);
            p = static_cast<uint16_t>(p + (rs >> 4));
            // a run past the last coefficient stores nothing
            if (p < 64) {
                coef[NATURAL ? ZIGZAG_ORDER[p] : p] = static_cast<int16_t>(value);
                last = p;
            }
            ++p;
        }
    }
    return done();
}

}  // namespace

int16_t jpeg_decode_block(int16_t* coef, int16_t* predictor, const uint16_t* dc, const uint16_t* ac,
                          uint16_t* last_out, const uint32_t* fast) {
    return decode_block<false>(coef, predictor, dc, ac, last_out, fast);
}

int16_t jpeg_decode_block_natural(int16_t* coef, int16_t* predictor, const uint16_t* dc, const uint16_t* ac,
                                  uint16_t* last_out, const uint32_t* fast) {
    return decode_block<true>(coef, predictor, dc, ac, last_out, fast);
}
