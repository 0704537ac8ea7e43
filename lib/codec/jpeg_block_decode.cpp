/*
 * Huffman-decodes one baseline 8x8 block into 64 coefficients and caches fast lookup tables for AC
 * codes. decode_block works on a local copy of the shared bit reader's 64-bit buffer and refills
 * it whenever 32 bits or fewer remain. On every exit it writes the buffer back and republishes the
 * window. Cached fast tables are keyed only by the AC table's address, and huff_fast_forget clears
 * them all.
 */
#include "lib/codec/jpeg_block_decode.hpp"

#include <cstring>

#include "lib/buffer/wrap16.hpp"
#include "lib/codec/codec_kernels.hpp"
#include "lib/codec/jpeg_bit_reader.hpp"
#include "lib/codec/jpeg_huffman.hpp"
#include "lib/codec/jpeg_idct.hpp"

namespace {

// The s extra bits after a code of length l (l + s <= 31), sign-extended.
inline int32_t extra_bits(uint32_t window, uint16_t l, uint16_t s) {
    // Worked example: s = 3 and bits 010 give 2 - 7 = -5, while bits 110 give 6.
    uint32_t mask = (1u << s) - 1;
    uint32_t v = (window >> (32 - l - s)) & mask;
    return (v & (1u << (s - 1))) ? int32_t(v) : int32_t(v) - int32_t(mask);
}

struct FastSlot {
    const uint16_t* lookup = nullptr;
    uint32_t entries[1u << HUFF_FAST_BITS];
};
// Four cached expansions; when all four are taken, a further table gets nullptr until the cache is
// cleared.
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
            // Only first-level entries (bit 15 clear) that are not bad qualify, and only when the
            // code and its extra bits fit in HUFF_FAST_BITS; anything else stays 0, meaning the
            // slow path is used.
            if (!(e & 0x8000) && e != HUFF_BAD_ENTRY && l >= 1 && l + s <= HUFF_FAST_BITS) {
                if (rs == 0) {
                    // End of block: an advance of 0 makes the decoder stop after consuming l bits.
                    entry = (1u << 16) | l;
                } else if (s != 0) {
                    int32_t v = extra_bits(p << (32 - HUFF_FAST_BITS), l, s);
                    // The value goes in bits 16..31, run + 1 in bits 8..15 and the bits to consume
                    // in bits 0..7; for example run 2, l = 4, s = 3 gives advance 3 and 7 bits.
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
        status = jpeg_bits_refill();
        acc = b.acc;
        bits = b.acc_bits;
        return status == 0;
    };
    // A final refill on success leaves the next block a full buffer; last_out receives the zigzag
    // index of the last stored coefficient.
    auto done = [&]() -> int16_t {
        if (status == 0) ensure();
        b.acc = acc;
        b.acc_bits = static_cast<uint16_t>(bits);
        jpeg_bits_publish(b);
        if (last_out) *last_out = last;
        return status;
    };
    if (!ensure()) return done();
    uint32_t w = static_cast<uint32_t>(acc >> 32);
    uint32_t a = w >> 16;
    uint16_t e = dc[a >> 5];
    // The first 11 bits pick one of 2048 first-level entries. Bit 15 set points to a 32-entry
    // block past them, indexed by the next 5 bits.
    if (e & 0x8000) e = dc[(1u << 11) + (e & 0x7FFFu) * 32 + (a & 0x1F)];
    uint16_t l = e >> 8, s = e & 0xFF;
    int32_t diff = s ? extra_bits(w, l, s) : 0;
    *predictor = wrap16(int32_t(*predictor) + diff);
    coef[0] = *predictor;
    jpeg_bits_consume(acc, bits, l + s);
    for (uint16_t p = 1; p < 64;) {
        if (!ensure()) return done();
        w = static_cast<uint32_t>(acc >> 32);
        if (fast) {
            uint32_t f = fast[w >> (32 - HUFF_FAST_BITS)];
            if (f != 0) {
                jpeg_bits_consume(acc, bits, f & 0xFF);
                uint32_t advance = (f >> 8) & 0xFF;
                if (advance == 0) return done();
                // p advances by run + 1 in total; for example a run of 2 from p = 5 stores at 7
                // and continues at 8.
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
        // AC tables use 10 first-level bits and 64-entry second-level blocks.
        if (e & 0x8000) e = ac[(1u << 10) + (e & 0x7FFFu) * 64 + (a & 0x3F)];
        l = e >> 8;
        uint16_t rs = e & 0xFF;
        if (rs == 0) {
            jpeg_bits_consume(acc, bits, l);
            return done();
        }
        s = rs & 0x0F;
        // ZRL skips sixteen zero coefficients and has no extra bits.
        if (s == 0) {
            p = static_cast<uint16_t>(p + 16);
            jpeg_bits_consume(acc, bits, l);
        } else {
            int32_t value = extra_bits(w, l, s);
            jpeg_bits_consume(acc, bits, l + s);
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

int16_t jpeg_decode_block(int16_t* coef, int16_t* predictor, const uint16_t* dc, const uint16_t* ac, uint16_t* last_out,
                          const uint32_t* fast) {
    return decode_block<false>(coef, predictor, dc, ac, last_out, fast);
}

int16_t jpeg_decode_block_natural(int16_t* coef, int16_t* predictor, const uint16_t* dc, const uint16_t* ac,
                                  uint16_t* last_out, const uint32_t* fast) {
    return decode_block<true>(coef, predictor, dc, ac, last_out, fast);
}
