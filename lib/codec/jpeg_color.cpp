/*
 * Turns one decoded MCU of Y, Cb and Cr blocks into packed pixel rows. Two 1024-entry tables,
 * built at compile time with exact integer arithmetic, hold each chroma sample's blue, green and
 * red terms in 1/128 units. Every form adds these terms to Y' = (sample + 128) x 128 and stores
 * floor(sum / 128) within 0..255. The public entry points pick the MCU shape (2:1, 1:1, 2:2 or
 * grey). For colour, convert_any chooses by codec_kernels.vector between an AVX2, an SSE2 and a
 * scalar form; grey output has an AVX2 and a scalar form. Pixels are 5-5-5 words, three bytes, or
 * three bytes in a four-byte slot whose fourth byte is left as found.
 */
#include "lib/codec/jpeg_color.hpp"

#include <array>
#include <cstddef>

#include "lib/buffer/byte_order.hpp"
#include "lib/codec/codec_kernels.hpp"

namespace {

// The index i stands for the chroma value x = i / 4 (i below 512) or (i - 1024) / 4. The terms
// are computed exactly in integers: 226.56x = 5664 i / 100, 43.9936x = 109984 i / 10000,
// 91.4304x = 228576 i / 10000, 179.456x = 44864 i / 1000; C++ division truncates toward zero.
constexpr int signed_index(int i) { return i < 512 ? i : i - 1024; }

// Entry i holds {trunc(64 + 56.64 s), trunc(64 - 10.9984 s)} with s = signed_index(i): the blue
// term and Cb's part of green. The 64 is half of one 1/128 unit, so the later floor(sum / 128)
// rounds to nearest. Example: i = 4 (x = 1) gives (6400 + 22656) / 100 = 290 and 200064 / 10000 =
// 20. i = 1020 (s = -4, x = -1) gives -16256 / 100 = -162 and 1079936 / 10000 = 107.
constexpr std::array<ChromaTerms, 1024> make_cb() {
    std::array<ChromaTerms, 1024> t{};
    for (int i = 0; i < 1024; ++i) {
        int64_t s = signed_index(i);
        t[i].first = static_cast<int16_t>((6400 + 5664 * s) / 100);
        t[i].second = static_cast<int16_t>((640000 - 109984 * s) / 10000);
    }
    return t;
}

// Entry i holds Cr's part of green, trunc(-22.8576 s), and the red term, trunc(64 + 44.864 s).
// Green's half-unit rounding term comes only from the Cb table, so a green sum carries exactly one
// 64. Example: s = 4 gives -914304 / 10000 = -91 and 243456 / 1000 = 243.
constexpr std::array<ChromaTerms, 1024> make_cr() {
    std::array<ChromaTerms, 1024> t{};
    for (int i = 0; i < 1024; ++i) {
        int64_t s = signed_index(i);
        t[i].first = static_cast<int16_t>((-228576 * s) / 10000);
        int64_t red = 64000 + 44864 * s;
        int16_t r = static_cast<int16_t>(red / 1000);
        // the eight listed entries, where 179.456x is a non-zero integer, lie one step nearer
        // zero than the exact value
        if (s != 0 && (44864 * s) % 1000 == 0) r = static_cast<int16_t>(r > 0 ? r - 1 : r + 1);
        // The correction applies only when 125 divides s, since 44864 = 64 x 701 and 1000 = 8 x
        // 125; for s in -512..511 that is s = ±125, ±250, ±375, ±500. Example: s = 125 gives red
        // 5672000 and r = 5672, stored as 5671. s = -125 gives -5544, stored as -5543.
        t[i].second = r;
    }
    return t;
}

}  // namespace

// Every index ycc_index can produce (0..1023) lies inside these arrays.
const std::array<ChromaTerms, 1024> YCC_CB_TABLE = make_cb();
const std::array<ChromaTerms, 1024> YCC_CR_TABLE = make_cr();

namespace {

// Blue = Y' + Cb first, green = Y' + Cb second + Cr first, red = Y' + Cr second, each summed in 32
// bits and clamped by ycc_saturate. The 2-byte form keeps the top five bits of each channel: blue
// in bits 0..4, green in 5..9, red in 10..14, stored little-endian. For example, 255, 128, 0 gives
// 31 | 16 << 5 = 543. Any other BPP writes B, G, R and nothing more.
template <int BPP>
inline void put_pixel(uint8_t* out, int32_t yl, const ChromaTerms& cb, const ChromaTerms& cr) {
    uint8_t b = ycc_saturate(yl + cb.first);
    uint8_t g = ycc_saturate(yl + cb.second + cr.first);
    uint8_t r = ycc_saturate(yl + cr.second);
    if constexpr (BPP == 2) {
        put_le16(out, static_cast<uint16_t>((b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10)));
    } else {
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

// A grey pixel is Y' with no chroma and no rounding term, so v = sample + 128; y = 0 gives Y' =
// 16384 and v = 128. One byte stores v, two bytes repeat v >> 3 in all three 5-bit fields, and
// anything else writes v to three bytes.
template <int BPP>
inline void put_grey(uint8_t* out, int32_t yl) {
    uint8_t v = ycc_saturate(yl);
    if constexpr (BPP == 1) {
        out[0] = v;
    } else if constexpr (BPP == 2) {
        uint16_t c = v >> 3;
        put_le16(out, static_cast<uint16_t>(c | (c << 5) | (c << 10)));
    } else {
        out[0] = out[1] = out[2] = v;
    }
}

template <int BPP>
inline void put_sums(uint8_t* out, int32_t b, int32_t g, int32_t r) {
    uint8_t bb = ycc_saturate(b), gg = ycc_saturate(g), rr = ycc_saturate(r);
    if constexpr (BPP == 2) {
        put_le16(out, static_cast<uint16_t>((bb >> 3) | ((gg >> 3) << 5) | ((rr >> 3) << 10)));
    } else {
        out[0] = bb;
        out[1] = gg;
        out[2] = rr;
    }
}

// Luminance blocks HB across and VB down, one chroma sample per HB x VB pixels. The chroma
// terms of a row's eight chroma samples are looked up once and serve all their pixels; the
// channel sums of a row are formed in plain arrays (which the compiler can keep in vector
// registers) before the pixels are stored.
template <int BPP, int HB, int VB>
void convert(uint8_t* const* rows, const int16_t (*blocks)[64]) {
    // W is the pixel width of one row: 8 for HB 1, 16 for HB 2.
    constexpr int W = 8 * HB;
    // The chroma blocks follow the HB x VB luminance blocks: indices 2 and 3 for 2:1, 1 and 2 for
    // 1:1, and 4 and 5 for 2:2.
    const int16_t* cb = blocks[HB * VB];
    const int16_t* cr = blocks[HB * VB + 1];
    for (int r = 0; r < 8 * VB; ++r) {
        // With VB 2, each chroma row serves two pixel rows; rows 8 and 9 of a 2:2 MCU both read
        // chroma row 4.
        const int16_t* crow_b = cb + 8 * (r / VB);
        const int16_t* crow_r = cr + 8 * (r / VB);
        int32_t tb[W], tg[W], tr[W], yl[W];
        for (int j = 0; j < 8; ++j) {
            const ChromaTerms& b = YCC_CB_TABLE[ycc_index(crow_b[j])];
            const ChromaTerms& c = YCC_CR_TABLE[ycc_index(crow_r[j])];
            // Each chroma sample's terms are repeated HB times, so with HB 2 sample j fills
            // positions 2j and 2j + 1.
            for (int k = 0; k < HB; ++k) {
                tb[HB * j + k] = b.first;
                tg[HB * j + k] = b.second + c.first;
                tr[HB * j + k] = c.second;
            }
        }
        for (int bx = 0; bx < HB; ++bx) {
            const int16_t* y = blocks[(r / 8) * HB + bx] + 8 * (r % 8);
            for (int c = 0; c < 8; ++c) yl[8 * bx + c] = ycc_luma(y[c]);
        }
        uint8_t ob[W], og[W], orr[W];
        for (int x = 0; x < W; ++x) {
            ob[x] = ycc_saturate(yl[x] + tb[x]);
            og[x] = ycc_saturate(yl[x] + tg[x]);
            orr[x] = ycc_saturate(yl[x] + tr[x]);
        }
        uint8_t* out = rows[r];
        // For 4-byte pixels out steps by 4 but only three bytes are written, so each fourth byte
        // keeps what the row held.
        for (int x = 0; x < W; ++x, out += BPP) {
            if constexpr (BPP == 2) {
                put_le16(out, static_cast<uint16_t>((ob[x] >> 3) | ((og[x] >> 3) << 5) | ((orr[x] >> 3) << 10)));
            } else {
                out[0] = ob[x];
                out[1] = og[x];
                out[2] = orr[x];
            }
        }
    }
}

#if ZOLT_X86_VECTOR

// The same conversion eight pixels at a time. A channel sum is formed with a saturating 16-bit
// addition: the terms and Y' keep the sum above -32768, and a sum at or above 32767 gives 255
// whether it saturates or not, so the clamped floor(sum / 128) is the same as in 32 bits.
template <int BPP, int HB, int VB>
void convert_vector(uint8_t* const* rows, const int16_t (*blocks)[64]) {
    constexpr int W = 8 * HB;
    const int16_t* cb = blocks[HB * VB];
    const int16_t* cr = blocks[HB * VB + 1];
    // The logical shift by 1 followed by this XOR is ycc_luma for eight lanes at once.
    const __m128i xor_mask = _mm_set1_epi16(0x4000);
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
    for (int r = 0; r < 8 * VB; ++r) {
        const int16_t* crow_b = cb + 8 * (r / VB);
        const int16_t* crow_r = cr + 8 * (r / VB);
        // A row needs only eight terms per channel; for HB 2 they are doubled per luminance block
        // below rather than stored sixteen wide.
        alignas(16) int16_t tb[8], tg[8], tr[8];
        for (int j = 0; j < 8; ++j) {
            const ChromaTerms& b = YCC_CB_TABLE[ycc_index(crow_b[j])];
            const ChromaTerms& c = YCC_CR_TABLE[ycc_index(crow_r[j])];
            tb[j] = b.first;
            tg[j] = static_cast<int16_t>(b.second + c.first);
            tr[j] = c.second;
        }
        __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(tb));
        __m128i vg = _mm_load_si128(reinterpret_cast<const __m128i*>(tg));
        __m128i vr = _mm_load_si128(reinterpret_cast<const __m128i*>(tr));
        alignas(16) uint8_t ob[16], og[16], orr[16];
        alignas(16) uint16_t words[16];
        for (int bx = 0; bx < HB; ++bx) {
            // Unaligned load of line r % 8 of luminance block (r / 8) * HB + bx: eight samples.
            __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[(r / 8) * HB + bx] + 8 * (r % 8)));
            __m128i yl = _mm_xor_si128(_mm_srli_epi16(y, 1), xor_mask);
            __m128i tb8 = vb, tg8 = vg, tr8 = vr;
            if constexpr (HB == 2) {
                // unpacklo doubles terms 0..3 for the left block's eight pixels, and unpackhi
                // doubles terms 4..7 for the right block's, matching the scalar 2j and 2j + 1.
                tb8 = bx == 0 ? _mm_unpacklo_epi16(vb, vb) : _mm_unpackhi_epi16(vb, vb);
                tg8 = bx == 0 ? _mm_unpacklo_epi16(vg, vg) : _mm_unpackhi_epi16(vg, vg);
                tr8 = bx == 0 ? _mm_unpacklo_epi16(vr, vr) : _mm_unpackhi_epi16(vr, vr);
            }
            auto channel = [&](__m128i t) {
                // The arithmetic shift gives floor(sum / 128). The clamp to 0..255 follows, so
                // both the word and byte outputs see byte values.
                __m128i v = _mm_srai_epi16(_mm_adds_epi16(yl, t), 7);
                return _mm_min_epi16(_mm_max_epi16(v, zero), top);
            };
            __m128i b = channel(tb8), g = channel(tg8), rr = channel(tr8);
            if constexpr (BPP == 2) {
                __m128i w = _mm_or_si128(_mm_srli_epi16(b, 3), _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(g, 3), 5),
                                                                            _mm_slli_epi16(_mm_srli_epi16(rr, 3), 10)));
                _mm_store_si128(reinterpret_cast<__m128i*>(words + 8 * bx), w);
            } else {
                // packus turns the clamped lanes into bytes; the low eight bytes go to positions
                // 8bx..8bx + 7 of each channel array.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(ob + 8 * bx), _mm_packus_epi16(b, b));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(og + 8 * bx), _mm_packus_epi16(g, g));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(orr + 8 * bx), _mm_packus_epi16(rr, rr));
            }
        }
        uint8_t* out = rows[r];
        // The channel arrays are interleaved byte by byte as in the scalar form, and 4-byte pixels
        // again keep their fourth byte.
        for (int x = 0; x < W; ++x, out += BPP) {
            if constexpr (BPP == 2) {
                put_le16(out, words[x]);
            } else {
                out[0] = ob[x];
                out[1] = og[x];
                out[2] = orr[x];
            }
        }
    }
}

#endif

#if ZOLT_X86_VECTOR

// ---- The AVX2 form: chroma terms by gathers, sums of 16 pixels in one register, and the
// pixels shuffled straight into the output row ----

// Byte shuffles that interleave three 16-byte planes into 48 bytes of B, G, R pixels:
// [chunk][plane] -> the mask of that plane's bytes in that 16-byte chunk of the output.
struct InterleaveMasks {
    // m[k][c] is the pshufb mask for output chunk k and plane c. Lanes holding 0x80 come out as
    // zero, so OR-ing the three shuffles of one chunk fills each byte exactly once.
    alignas(16) uint8_t m[3][3][16];
};
constexpr InterleaveMasks make_interleave() {
    InterleaveMasks t{};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i) {
                // Output byte j belongs to pixel j / 3 and channel j % 3 (0 blue, 1 green, 2 red).
                // Example: k = 1, i = 0 gives j = 16 and channel 1, so the green mask takes plane
                // byte 5 there and the other two masks hold 0x80.
                int j = 16 * k + i;
                t.m[k][c][i] = j % 3 == c ? static_cast<uint8_t>(j / 3) : 0x80;
            }
    return t;
}
constexpr InterleaveMasks INTERLEAVE = make_interleave();

// The aligned load holds because each mask row is 16 bytes inside a 16-aligned array.
ZOLT_AVX2 inline __m128i mask_at(int k, int c) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(INTERLEAVE.m[k][c]));
}

ZOLT_AVX2 inline __m128i interleave_chunk(__m128i b, __m128i g, __m128i r, int k) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mask_at(k, 0)), _mm_shuffle_epi8(g, mask_at(k, 1))),
                        _mm_shuffle_epi8(r, mask_at(k, 2)));
}

// Stores n (8 or 16) pixels of the byte planes b, g, r (and, for 2-byte pixels, the 16-bit
// channel values) at out.
template <int BPP, int N>
ZOLT_AVX2 inline void store_pixels(uint8_t* out, __m128i b, __m128i g, __m128i r) {
    // Eight 3-byte pixels are 24 bytes: all of chunk 0 and the low half of chunk 1. Bytes 16..23
    // belong to pixels 5..7, so they draw only on plane bytes up to 7.
    if constexpr (BPP == 3) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), interleave_chunk(b, g, r, 0));
        if constexpr (N == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), interleave_chunk(b, g, r, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), interleave_chunk(b, g, r, 2));
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), interleave_chunk(b, g, r, 1));
        }
    } else if constexpr (BPP == 4) {
        // the fourth byte of each pixel keeps what the destination holds
        const __m128i zero = _mm_setzero_si128();
        const __m128i keep = _mm_set1_epi32(int32_t(0xFF000000u));
        // The byte unpacks pair blue with green, and red with a zero byte. The 16-bit unpacks then
        // form B, G, R, 0 for each 32-bit pixel, four pixels per register.
        __m128i bg = _mm_unpacklo_epi8(b, g), r0 = _mm_unpacklo_epi8(r, zero);
        __m128i p[4] = {_mm_unpacklo_epi16(bg, r0), _mm_unpackhi_epi16(bg, r0), zero, zero};
        if constexpr (N == 16) {
            bg = _mm_unpackhi_epi8(b, g);
            r0 = _mm_unpackhi_epi8(r, zero);
            p[2] = _mm_unpacklo_epi16(bg, r0);
            p[3] = _mm_unpackhi_epi16(bg, r0);
        }
        // Each store rewrites four pixels: the mask keeps the old fourth byte and the new B, G, R
        // are OR-ed in. N 8 needs two such stores and N 16 needs four.
        for (int i = 0; i < N / 4; ++i) {
            __m128i* dst = reinterpret_cast<__m128i*>(out + 16 * i);
            __m128i old = _mm_and_si128(_mm_loadu_si128(dst), keep);
            _mm_storeu_si128(dst, _mm_or_si128(old, p[i]));
        }
    }
}

// 5-5-5 words of n pixels from 16-bit channel values 0..255.
ZOLT_AVX2 inline __m256i words555(__m256i b, __m256i g, __m256i r) {
    // The inputs must already lie in 0..255; a larger value shifted right by 3 would spill into
    // the next 5-bit field.
    return _mm256_or_si256(_mm256_srli_epi16(b, 3), _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(g, 3), 5),
                                                                    _mm256_slli_epi16(_mm256_srli_epi16(r, 3), 10)));
}

// The two 16-bit halves of eight 32-bit table entries as two rows of eight 16-bit values.
ZOLT_AVX2 inline void split_terms(__m256i v, __m128i& first, __m128i& second) {
    // Each 32-bit entry is a ChromaTerms whose first field sits in the low half on this
    // little-endian target; lo and hi sign-extend the two halves. packs works inside each 128-bit
    // lane, giving lo 0..3, hi 0..3 | lo 4..7, hi 4..7. The 0xD8 permute then orders the 64-bit
    // quarters as lo 0..7 | hi 0..7. The values already fit 16 bits, so the pack never saturates.
    __m256i lo = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
    __m256i hi = _mm256_srai_epi32(v, 16);
    __m256i p = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
    first = _mm256_castsi256_si128(p);
    second = _mm256_extracti128_si256(p, 1);
}

// The blue, green and red terms of eight chroma samples.
ZOLT_AVX2 inline void chroma_terms(const int16_t* cb, const int16_t* cr, __m128i& tb, __m128i& tg, __m128i& tr) {
    static_assert(sizeof(ChromaTerms) == 4);
    // Zero-extending and then shifting right by 6 yields the same 0..1023 index as ycc_index. The
    // gather scale of 4 matches the 4-byte entry asserted above.
    __m256i ib = _mm256_srli_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb))), 6);
    __m256i ir = _mm256_srli_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr))), 6);
    __m256i eb = _mm256_i32gather_epi32(reinterpret_cast<const int*>(YCC_CB_TABLE.data()), ib, 4);
    __m256i er = _mm256_i32gather_epi32(reinterpret_cast<const int*>(YCC_CR_TABLE.data()), ir, 4);
    __m128i cbg, crg;
    // Cb's first field is blue and its second is Cb's part of green; Cr's first is its part of
    // green and its second is red. tg is their 16-bit sum, as in the scalar form.
    split_terms(eb, tb, cbg);
    split_terms(er, crg, tr);
    tg = _mm_add_epi16(cbg, crg);
}

// Y' of eight samples.
ZOLT_AVX2 inline __m128i luma8(const int16_t* y) {
    // This equals floor(y / 2) + 16384 for every y: the logical shift keeps the sign bit out, and
    // the XOR adds or removes bit 14. Example: y = -256 gives 32640 ^ 16384 = 16256, which lies in
    // 0..32767.
    return _mm_xor_si128(_mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), 1),
                         _mm_set1_epi16(0x4000));
}

// The clamped floor(sum / 128) of each lane (see convert_vector for the saturating sum).
ZOLT_AVX2 inline __m256i channel16(__m256i yl, __m256i t) { return _mm256_srai_epi16(_mm256_adds_epi16(yl, t), 7); }
// Neither form clamps. Byte outputs are clamped by packus, which saturates signed 16-bit lanes to
// 0..255; 5-5-5 outputs use min and max before words555.
ZOLT_AVX2 inline __m128i channel8(__m128i yl, __m128i t) { return _mm_srai_epi16(_mm_adds_epi16(yl, t), 7); }

// The eight chroma rows are walked one at a time. Each row's terms are looked up once by
// chroma_terms and serve the VB pixel rows r = VB x cy + v that share them.
template <int BPP, int HB, int VB>
ZOLT_AVX2 void convert_avx2(uint8_t* const* rows, const int16_t (*blocks)[64]) {
    const int16_t* cb = blocks[HB * VB];
    const int16_t* cr = blocks[HB * VB + 1];
    const __m256i zero16 = _mm256_setzero_si256(), top16 = _mm256_set1_epi16(255);
    for (int cy = 0; cy < 8; ++cy) {
        __m128i tb, tg, tr;
        chroma_terms(cb + 8 * cy, cr + 8 * cy, tb, tg, tr);
        for (int v = 0; v < VB; ++v) {
            const int r = VB * cy + v;
            uint8_t* out = rows[r];
            if constexpr (HB == 2) {
                const int16_t* y0 = blocks[(r / 8) * 2] + 8 * (r % 8);
                const int16_t* y1 = blocks[(r / 8) * 2 + 1] + 8 * (r % 8);
                // The left block's line fills the low 128 bits and the right block's the high 128
                // bits. The chroma terms are doubled to match: unpacklo for pixels 0..7, unpackhi
                // for 8..15.
                __m256i yl = _mm256_set_m128i(luma8(y1), luma8(y0));
                __m256i b = channel16(yl, _mm256_set_m128i(_mm_unpackhi_epi16(tb, tb), _mm_unpacklo_epi16(tb, tb)));
                __m256i g = channel16(yl, _mm256_set_m128i(_mm_unpackhi_epi16(tg, tg), _mm_unpacklo_epi16(tg, tg)));
                __m256i rr = channel16(yl, _mm256_set_m128i(_mm_unpackhi_epi16(tr, tr), _mm_unpacklo_epi16(tr, tr)));
                if constexpr (BPP == 2) {
                    b = _mm256_min_epi16(_mm256_max_epi16(b, zero16), top16);
                    g = _mm256_min_epi16(_mm256_max_epi16(g, zero16), top16);
                    rr = _mm256_min_epi16(_mm256_max_epi16(rr, zero16), top16);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words555(b, g, rr));
                } else {
                    // Packing each channel's low and high halves gives its 16 bytes in pixel
                    // order, clamped to 0..255 by packus.
                    __m128i b8 = _mm_packus_epi16(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
                    __m128i g8 = _mm_packus_epi16(_mm256_castsi256_si128(g), _mm256_extracti128_si256(g, 1));
                    __m128i r8 = _mm_packus_epi16(_mm256_castsi256_si128(rr), _mm256_extracti128_si256(rr, 1));
                    store_pixels<BPP, 16>(out, b8, g8, r8);
                }
            } else {
                // HB 1 is only instantiated with VB 1 here, so r stays below 8 and block 0 holds
                // every luminance line.
                __m128i yl = luma8(blocks[0] + 8 * r);
                __m128i b = channel8(yl, tb), g = channel8(yl, tg), rr = channel8(yl, tr);
                if constexpr (BPP == 2) {
                    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
                    b = _mm_min_epi16(_mm_max_epi16(b, zero), top);
                    g = _mm_min_epi16(_mm_max_epi16(g, zero), top);
                    rr = _mm_min_epi16(_mm_max_epi16(rr, zero), top);
                    // The casts leave the upper halves of the widened registers undefined. Each
                    // lane is computed on its own and only the low 128 bits are kept.
                    __m128i w = _mm256_castsi256_si128(
                        words555(_mm256_castsi128_si256(b), _mm256_castsi128_si256(g), _mm256_castsi128_si256(rr)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w);
                } else {
                    store_pixels<BPP, 8>(out, _mm_packus_epi16(b, b), _mm_packus_epi16(g, g), _mm_packus_epi16(rr, rr));
                }
            }
        }
    }
}

template <int BPP>
ZOLT_AVX2 void grey_avx2(uint8_t* const* rows, const int16_t* y) {
    if constexpr (BPP == 1) {
        // the level alone: two rows a step, eight bytes each
        for (int r = 0; r < 8; r += 2) {
            // Rows r and r + 1 share one register. Its low eight bytes go to row r, and
            // unpackhi_epi64 brings the high eight down for row r + 1.
            __m128i v = _mm_packus_epi16(_mm_srli_epi16(luma8(y + 8 * r), 7), _mm_srli_epi16(luma8(y + 8 * r + 8), 7));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r]), v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r + 1]), _mm_unpackhi_epi64(v, v));
        }
        return;
    }
    for (int r = 0; r < 8; ++r) {
        // Y' lies in 0..32767, so Y' >> 7 is a byte without clamping
        __m128i v = _mm_srli_epi16(luma8(y + 8 * r), 7);
        uint8_t* out = rows[r];
        if constexpr (BPP == 2) {
            __m128i c = _mm_srli_epi16(v, 3);
            __m128i w = _mm_or_si128(c, _mm_or_si128(_mm_slli_epi16(c, 5), _mm_slli_epi16(c, 10)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w);
        } else {
            // One byte plane serves as blue, green and red; the 4-byte store keeps each fourth
            // byte.
            __m128i b = _mm_packus_epi16(v, v);
            store_pixels<BPP, 8>(out, b, b, b);
        }
    }
}

#endif

// The widest kernel codec_kernels.vector allows is used: AVX2 first, then SSE2, then the scalar
// form. Within each, bpp 2 and 4 get their own forms and every other value, 1 included, gets the
// 3-byte form.
template <int HB, int VB>
void convert_any(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) {
#if ZOLT_X86_VECTOR
    if (codec_kernels.vector >= KERNEL_AVX2) {
        if (bpp == 2)
            convert_avx2<2, HB, VB>(rows, blocks);
        else if (bpp == 4)
            convert_avx2<4, HB, VB>(rows, blocks);
        else
            convert_avx2<3, HB, VB>(rows, blocks);
        return;
    }
    if (codec_kernels.vector >= KERNEL_SSE2) {
        if (bpp == 2)
            convert_vector<2, HB, VB>(rows, blocks);
        else if (bpp == 4)
            convert_vector<4, HB, VB>(rows, blocks);
        else
            convert_vector<3, HB, VB>(rows, blocks);
        return;
    }
#endif
    if (bpp == 2)
        convert<2, HB, VB>(rows, blocks);
    else if (bpp == 4)
        convert<4, HB, VB>(rows, blocks);
    else
        convert<3, HB, VB>(rows, blocks);
}

// The scalar grey form also runs when only SSE2 is available, since jpeg_grey_out has no SSE2
// form.
template <int BPP>
void grey(uint8_t* const* rows, const int16_t* y) {
    for (int r = 0; r < 8; ++r) {
        uint8_t* out = rows[r];
        for (int c = 0; c < 8; ++c, out += BPP) put_grey<BPP>(out, ycc_luma(y[8 * r + c]));
    }
}

}  // namespace

// Single-pixel form using the same tables as the MCU converters. Only 2 selects the word form; any
// other value writes three bytes and leaves a fourth byte alone.
void ycc_pixel(int16_t y, int16_t cb, int16_t cr, uint8_t* out, uint16_t bytes_per_pixel) {
    const ChromaTerms& b = YCC_CB_TABLE[ycc_index(cb)];
    const ChromaTerms& r = YCC_CR_TABLE[ycc_index(cr)];
    if (bytes_per_pixel == 2)
        put_pixel<2>(out, ycc_luma(y), b, r);
    else
        put_pixel<3>(out, ycc_luma(y), b, r);
}

// Only 1 and 2 have their own forms; every other value writes three bytes.
void grey_pixel(int16_t y, uint8_t* out, uint16_t bytes_per_pixel) {
    if (bytes_per_pixel == 1)
        put_grey<1>(out, ycc_luma(y));
    else if (bytes_per_pixel == 2)
        put_grey<2>(out, ycc_luma(y));
    else
        put_grey<3>(out, ycc_luma(y));
}

// HB 2, VB 1: blocks 0 and 1 are luminance, 2 is Cb and 3 is Cr; 16 x 8 pixels go into rows[0..7].
void jpeg_color_h2(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) {
    convert_any<2, 1>(rows, blocks, bpp);
}
void jpeg_color_h1(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) {
    convert_any<1, 1>(rows, blocks, bpp);
}
// HB 2, VB 2: 16 x 16 pixels go into rows[0..15], from luminance blocks 0..3 and chroma blocks 4
// and 5.
void jpeg_color_h2v2(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) {
    convert_any<2, 2>(rows, blocks, bpp);
}

// Only block 0 is read. Without AVX2, including SSE2-only machines, the scalar grey form runs. bpp
// 1 writes the level alone.
void jpeg_grey_out(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) {
#if ZOLT_X86_VECTOR
    if (codec_kernels.vector >= KERNEL_AVX2) {
        if (bpp == 1)
            grey_avx2<1>(rows, blocks[0]);
        else if (bpp == 2)
            grey_avx2<2>(rows, blocks[0]);
        else if (bpp == 4)
            grey_avx2<4>(rows, blocks[0]);
        else
            grey_avx2<3>(rows, blocks[0]);
        return;
    }
#endif
    if (bpp == 1)
        grey<1>(rows, blocks[0]);
    else if (bpp == 2)
        grey<2>(rows, blocks[0]);
    else if (bpp == 4)
        grey<4>(rows, blocks[0]);
    else
        grey<3>(rows, blocks[0]);
}
