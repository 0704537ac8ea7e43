#include "lib/codec/jpeg_idct.hpp"

#include <cmath>
#include <cstring>

#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/wrap16.hpp"
#include "lib/codec/codec_kernels.hpp"
#include "lib/codec/codec_params.hpp"

const double IDCT_FACTORS[8] = {
    0.70710679065997, 0.98078528105666, 0.92387953507478, 0.83146961788496,
    0.70710679065997, 0.55557024694407, 0.38268345093153, 0.19509034501116,
};

namespace {
// Encode exponents e(k).
const int ENCODE_EXPONENTS[8] = {0, 2, 1, 2, 0, 2, 1, 2};

// A multiplication by C / 16384 in 16-bit arithmetic: ((2a kept to 16 bits) x C + 2^14) >> 15.
inline int16_t mul(int16_t a, int32_t c) { return wrap16(sar32(int32_t(wrap16(2 * int32_t(a))) * c + 16384, 15)); }

// The 1-D transform applied to the eight columns of an 8 x 8 array at once: input row k holds
// t(k) of every column. Every sum and difference wraps at 16 bits. Written lane by lane so
// that the compiler can keep the eight columns in vector registers.
inline void idct_columns(const int16_t* in, int16_t* out) {
    int16_t u0[8], u1[8], u2[8], u3[8], u4[8], u5[8], u6[8], u7[8];
    for (int j = 0; j < 8; ++j) {
        u0[j] = add16(in[j], in[32 + j]);
        u4[j] = sub16(in[j], in[32 + j]);
        u1[j] = add16(in[8 + j], in[56 + j]);
        u7[j] = mul(sub16(in[8 + j], in[56 + j]), 30274);
        u2[j] = add16(in[16 + j], in[48 + j]);
        u6[j] = mul(sub16(in[16 + j], in[48 + j]), 23170);
        u3[j] = add16(in[24 + j], in[40 + j]);
        u5[j] = mul(sub16(in[24 + j], in[40 + j]), 12540);
    }
    for (int j = 0; j < 8; ++j) {
        int16_t z0 = add16(u0[j], u2[j]), z2 = sub16(u0[j], u2[j]);
        int16_t w = sub16(u6[j], u2[j]);
        int16_t z6 = add16(u4[j], w), z4 = sub16(u4[j], w);
        int16_t a = sub16(u7[j], u1[j]), b = sub16(u5[j], u3[j]);
        int16_t z7 = add16(a, b), z5 = mul(sub16(a, b), 23170);
        int16_t z1 = add16(u1[j], u3[j]), z3 = mul(sub16(u1[j], u3[j]), 23170);
        int16_t e = sub16(z5, z1), f = sub16(z3, z7);
        out[j] = add16(z0, z1);
        out[56 + j] = sub16(z0, z1);
        out[24 + j] = add16(z2, e);
        out[32 + j] = sub16(z2, e);
        out[8 + j] = add16(z6, z7);
        out[48 + j] = sub16(z6, z7);
        out[16 + j] = add16(z4, f);
        out[40 + j] = sub16(z4, f);
    }
}

inline void transpose(const int16_t* in, int16_t* out) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) out[8 * c + r] = in[8 * r + c];
}

// Output scaling: 32 times the level-shifted sample to 256 times it, saturated.
inline int16_t scale_out(int16_t v) { return v > 4095 ? int16_t(32767) : v < -4096 ? int16_t(-32768) : int16_t(v * 8); }

}  // namespace

uint16_t quant_scale_exponent(uint8_t q) {
    if (q <= 1) return 7;
    int log2 = 0;
    while ((q >> (log2 + 1)) != 0) ++log2;
    return static_cast<uint16_t>(7 - log2);
}

int16_t jpeg_quant_derived(uint16_t direction, const uint8_t* source, void** result) {
    if (direction != DIR_ENCODE && direction != DIR_DECODE) return 0;
    uint8_t q[64];
    for (int k = 0; k < 64; ++k) q[ZIGZAG_ORDER[k]] = source[k];
    if (direction == DIR_DECODE) {
        auto* d = static_cast<QuantDerived*>(far_alloc(sizeof(QuantDerived)));
        if (!d) return ERR_NO_MEMORY;
        for (int i = 0; i < 64; ++i) {
            int u = i / 8, v = i % 8;
            uint16_t s = quant_scale_exponent(q[i]);
            // evaluated in the stated order, in double precision
            double m = 128.0 * std::pow(2.0, s);
            m = m * q[i];
            m = m * IDCT_FACTORS[u];
            m = m * IDCT_FACTORS[v];
            m = 0.5 + m;
            if (m > 32767.0) m = 32767.0;
            d->multiplier[i] = static_cast<uint16_t>(m);
            d->shift[i] = static_cast<uint16_t>(11 - s);
            d->factor[i] = static_cast<uint16_t>(1u << d->shift[i]);
        }
        *result = d;
        return 0;
    }
    auto* e = static_cast<uint32_t*>(far_alloc(64 * sizeof(uint32_t)));
    if (!e) return ERR_NO_MEMORY;
    for (int i = 0; i < 64; ++i) {
        int u = i / 8, v = i % 8;
        uint32_t m = 0;
        if (q[i] != 0) {
            double x = 32768.0 * std::pow(2.0, ENCODE_EXPONENTS[u] + ENCODE_EXPONENTS[v] - 4);
            x = x / q[i];
            x = x * IDCT_FACTORS[u];
            x = x * IDCT_FACTORS[v];
            x = 0.5 + x;
            if (x > 32767.0) x = 32767.0;
            m = static_cast<uint32_t>(x);
        }
        e[i] = m == 0 ? 0 : (m << 16) | (16384u / m);
    }
    *result = e;
    return 0;
}

// The transform of eight values of which only the first is non-zero gives that value eight
// times (every butterfly passes it on and every multiplication sees 0): a block whose only
// non-zero value is the DC is filled without the arithmetic, with the same result.
void jpeg_idct(int16_t* block, const QuantDerived* q, uint16_t last) {
    int16_t t[64] = {};
    bool ac = false;
    if (last > 63) last = 63;
    for (int k = 0; k <= last; ++k) {
        int16_t c = block[k];
        if (c == 0) continue;
        int i = ZIGZAG_ORDER[k];
        int16_t x = wrap16(int32_t(uint32_t(uint16_t(c)) << q->shift[i]));
        int16_t v = wrap16(sar32(int32_t(x) * int32_t(q->multiplier[i]) + 16384, 15));
        t[i] = v;
        if (v != 0 && i != 0) ac = true;
    }
    if (!ac) {
        int16_t v = scale_out(t[0]);
        for (int i = 0; i < 64; ++i) block[i] = v;
        return;
    }
    // columns first, then rows (as the columns of the transposed array)
    int16_t a[64], b[64];
    idct_columns(t, a);
    transpose(a, b);
    idct_columns(b, a);
    for (int i = 0; i < 64; ++i) a[i] = scale_out(a[i]);
    transpose(a, block);
}

#if ZOLT_X86_VECTOR

namespace {

// ((x x c) + 2^14) >> 15 in each 16-bit lane, kept to 16 bits: with the product p = hi x 2^16
// + lo (lo unsigned), that is 2 hi + ((lo >> 14) + 1) >> 1.
inline __m128i mul_round(__m128i x, __m128i c) {
    __m128i hi = _mm_mulhi_epi16(x, c);
    __m128i lo = _mm_mullo_epi16(x, c);
    __m128i round = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(lo, 14), _mm_set1_epi16(1)), 1);
    return _mm_add_epi16(_mm_slli_epi16(hi, 1), round);
}
inline __m128i vmul(__m128i a, int16_t c) { return mul_round(_mm_add_epi16(a, a), _mm_set1_epi16(c)); }

// The 1-D transform of the eight columns, r[k] holding t(k) of every column, written once for
// the three vector widths: V is the register type, ADD and SUB its 16-bit sums and VMUL its
// rounded product with a constant.
#define ZOLT_IDCT_PASS(V, ADD, SUB, VMUL)                                                   \
    do {                                                                                     \
        V u0 = ADD(r[0], r[4]), u4 = SUB(r[0], r[4]);                                        \
        V u1 = ADD(r[1], r[7]), u7 = VMUL(SUB(r[1], r[7]), 30274);                           \
        V u2 = ADD(r[2], r[6]), u6 = VMUL(SUB(r[2], r[6]), 23170);                           \
        V u3 = ADD(r[3], r[5]), u5 = VMUL(SUB(r[3], r[5]), 12540);                           \
        V z0 = ADD(u0, u2), z2 = SUB(u0, u2);                                                \
        V w = SUB(u6, u2);                                                                   \
        V z6 = ADD(u4, w), z4 = SUB(u4, w);                                                  \
        V a = SUB(u7, u1), b = SUB(u5, u3);                                                  \
        V z7 = ADD(a, b), z5 = VMUL(SUB(a, b), 23170);                                       \
        V z1 = ADD(u1, u3), z3 = VMUL(SUB(u1, u3), 23170);                                   \
        V e = SUB(z5, z1), f = SUB(z3, z7);                                                  \
        r[0] = ADD(z0, z1);                                                                  \
        r[7] = SUB(z0, z1);                                                                  \
        r[3] = ADD(z2, e);                                                                   \
        r[4] = SUB(z2, e);                                                                   \
        r[1] = ADD(z6, z7);                                                                  \
        r[6] = SUB(z6, z7);                                                                  \
        r[2] = ADD(z4, f);                                                                   \
        r[5] = SUB(z4, f);                                                                   \
    } while (0)

inline void idct_pass(__m128i* r) { ZOLT_IDCT_PASS(__m128i, _mm_add_epi16, _mm_sub_epi16, vmul); }

// Turns eight rows of eight 16-bit values round within each 128-bit lane, written once for the
// three vector widths: V is the register type, L16 .. H64 its unpacks of the low and high halves
// of 16-, 32- and 64-bit elements.
#define ZOLT_TRANSPOSE8(V, L16, H16, L32, H32, L64, H64)                                   \
    do {                                                                                     \
        V a0 = L16(r[0], r[1]), a1 = H16(r[0], r[1]);                                        \
        V a2 = L16(r[2], r[3]), a3 = H16(r[2], r[3]);                                        \
        V a4 = L16(r[4], r[5]), a5 = H16(r[4], r[5]);                                        \
        V a6 = L16(r[6], r[7]), a7 = H16(r[6], r[7]);                                        \
        V b0 = L32(a0, a2), b1 = H32(a0, a2);                                                \
        V b2 = L32(a1, a3), b3 = H32(a1, a3);                                                \
        V b4 = L32(a4, a6), b5 = H32(a4, a6);                                                \
        V b6 = L32(a5, a7), b7 = H32(a5, a7);                                                \
        r[0] = L64(b0, b4);                                                                  \
        r[1] = H64(b0, b4);                                                                  \
        r[2] = L64(b1, b5);                                                                  \
        r[3] = H64(b1, b5);                                                                  \
        r[4] = L64(b2, b6);                                                                  \
        r[5] = H64(b2, b6);                                                                  \
        r[6] = L64(b3, b7);                                                                  \
        r[7] = H64(b3, b7);                                                                  \
    } while (0)

inline void transpose8(__m128i* r) {
    ZOLT_TRANSPOSE8(__m128i, _mm_unpacklo_epi16, _mm_unpackhi_epi16, _mm_unpacklo_epi32, _mm_unpackhi_epi32,
                    _mm_unpacklo_epi64, _mm_unpackhi_epi64);
}

// v > 4095: 32767; v < -4096: -32768; else v x 8.
inline __m128i vscale_out(__m128i v) {
    __m128i hi = _mm_cmpgt_epi16(v, _mm_set1_epi16(4095));
    __m128i lo = _mm_cmplt_epi16(v, _mm_set1_epi16(-4096));
    __m128i s = _mm_andnot_si128(_mm_or_si128(hi, lo), _mm_slli_epi16(v, 3));
    s = _mm_or_si128(s, _mm_and_si128(hi, _mm_set1_epi16(32767)));
    return _mm_or_si128(s, _mm_and_si128(lo, _mm_set1_epi16(-32768)));
}

}  // namespace

// The same arithmetic in eight 16-bit lanes at a time (16-bit lanes wrap as the 16-bit machine
// did, so the results are identical).
// t: 64 coefficients in natural order (read only); the samples go to out.
static void idct_sse2_natural(const int16_t* t, int16_t* out, const QuantDerived* q) {
    __m128i r[8];
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8 * i));
        __m128i x = _mm_mullo_epi16(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q->factor + 8 * i)));
        r[i] = mul_round(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q->multiplier + 8 * i)));
        any = _mm_or_si128(any, i == 0 ? _mm_and_si128(r[0], _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0)) : r[i]);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF) {
        __m128i v = vscale_out(_mm_set1_epi16(int16_t(_mm_cvtsi128_si32(r[0]))));
        for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), v);
        return;
    }
    idct_pass(r);
    transpose8(r);
    idct_pass(r);
    for (int i = 0; i < 8; ++i) r[i] = vscale_out(r[i]);
    transpose8(r);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), r[i]);
}

namespace {

// The AVX2 form: two blocks side by side, one in each 128-bit half (every step works within
// the halves, so each half computes exactly what the SSE2 form computes).
ZOLT_AVX2 inline __m256i mul_round256(__m256i x, __m256i c) {
    __m256i hi = _mm256_mulhi_epi16(x, c);
    __m256i lo = _mm256_mullo_epi16(x, c);
    __m256i round = _mm256_srli_epi16(_mm256_add_epi16(_mm256_srli_epi16(lo, 14), _mm256_set1_epi16(1)), 1);
    return _mm256_add_epi16(_mm256_slli_epi16(hi, 1), round);
}
ZOLT_AVX2 inline __m256i vmul256(__m256i a, int16_t c) {
    return mul_round256(_mm256_add_epi16(a, a), _mm256_set1_epi16(c));
}

ZOLT_AVX2 inline void idct_pass256(__m256i* r) {
    ZOLT_IDCT_PASS(__m256i, _mm256_add_epi16, _mm256_sub_epi16, vmul256);
}

ZOLT_AVX2 inline void transpose8x2(__m256i* r) {
    ZOLT_TRANSPOSE8(__m256i, _mm256_unpacklo_epi16, _mm256_unpackhi_epi16, _mm256_unpacklo_epi32,
                    _mm256_unpackhi_epi32, _mm256_unpacklo_epi64, _mm256_unpackhi_epi64);
}

ZOLT_AVX2 inline __m256i vscale_out256(__m256i v) {
    __m256i hi = _mm256_cmpgt_epi16(v, _mm256_set1_epi16(4095));
    __m256i lo = _mm256_cmpgt_epi16(_mm256_set1_epi16(-4096), v);
    __m256i s = _mm256_andnot_si256(_mm256_or_si256(hi, lo), _mm256_slli_epi16(v, 3));
    s = _mm256_or_si256(s, _mm256_and_si256(hi, _mm256_set1_epi16(32767)));
    return _mm256_or_si256(s, _mm256_and_si256(lo, _mm256_set1_epi16(-32768)));
}

ZOLT_AVX2 inline __m256i load2(const uint16_t* lo, const uint16_t* hi) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(hi), reinterpret_cast<const __m128i*>(lo));
}

}  // namespace

// t0, t1: coefficients in natural order (read only); the samples go to out0, out1.
ZOLT_AVX2 static void idct_pair_avx2_natural(const int16_t* t0, const QuantDerived* q0, int16_t* out0,
                                             const int16_t* t1, const QuantDerived* q1, int16_t* out1) {
    __m256i r[8];
    __m256i any = _mm256_setzero_si256();
    for (int i = 0; i < 8; ++i) {
        __m256i c = load2(reinterpret_cast<const uint16_t*>(t0 + 8 * i), reinterpret_cast<const uint16_t*>(t1 + 8 * i));
        __m256i x = _mm256_mullo_epi16(c, load2(q0->factor + 8 * i, q1->factor + 8 * i));
        r[i] = mul_round256(x, load2(q0->multiplier + 8 * i, q1->multiplier + 8 * i));
        any = _mm256_or_si256(any, i == 0 ? _mm256_and_si256(r[0], _mm256_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0, -1,
                                                                                    -1, -1, -1, -1, -1, -1, 0))
                                          : r[i]);
    }
    if (_mm256_testz_si256(any, any)) {
        // both blocks hold only their DC term
        __m128i d0 = _mm_set1_epi16(int16_t(_mm256_extract_epi16(r[0], 0)));
        __m128i d1 = _mm_set1_epi16(int16_t(_mm256_extract_epi16(r[0], 8)));
        __m256i v = vscale_out256(_mm256_set_m128i(d1, d0));
        for (int i = 0; i < 8; ++i)
            _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out1 + 8 * i), reinterpret_cast<__m128i*>(out0 + 8 * i), v);
        return;
    }
    idct_pass256(r);
    transpose8x2(r);
    idct_pass256(r);
    for (int i = 0; i < 8; ++i) r[i] = vscale_out256(r[i]);
    transpose8x2(r);
    for (int i = 0; i < 8; ++i)
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out1 + 8 * i), reinterpret_cast<__m128i*>(out0 + 8 * i), r[i]);
}

namespace {

// The AVX-512 form: four blocks, one in each 128-bit lane. Every step works within the lanes
// (16-bit arithmetic, unpacks), so each lane computes exactly what the SSE2 form computes.
ZOLT_AVX512 inline __m512i mul_round512(__m512i x, __m512i c) {
    __m512i hi = _mm512_mulhi_epi16(x, c);
    __m512i lo = _mm512_mullo_epi16(x, c);
    __m512i round = _mm512_srli_epi16(_mm512_add_epi16(_mm512_srli_epi16(lo, 14), _mm512_set1_epi16(1)), 1);
    return _mm512_add_epi16(_mm512_slli_epi16(hi, 1), round);
}
ZOLT_AVX512 inline __m512i vmul512(__m512i a, int16_t c) {
    return mul_round512(_mm512_add_epi16(a, a), _mm512_set1_epi16(c));
}

ZOLT_AVX512 inline void idct_pass512(__m512i* r) {
    ZOLT_IDCT_PASS(__m512i, _mm512_add_epi16, _mm512_sub_epi16, vmul512);
}

// The 32- and 64-bit unpacks in their masked forms with every element taken: the plain forms
// pass the compiler an undefined source, which GCC 12 warns of.
ZOLT_AVX512 inline __m512i unpacklo32(__m512i a, __m512i b) { return _mm512_mask_unpacklo_epi32(a, 0xFFFF, a, b); }
ZOLT_AVX512 inline __m512i unpackhi32(__m512i a, __m512i b) { return _mm512_mask_unpackhi_epi32(a, 0xFFFF, a, b); }
ZOLT_AVX512 inline __m512i unpacklo64(__m512i a, __m512i b) { return _mm512_mask_unpacklo_epi64(a, 0xFF, a, b); }
ZOLT_AVX512 inline __m512i unpackhi64(__m512i a, __m512i b) { return _mm512_mask_unpackhi_epi64(a, 0xFF, a, b); }

ZOLT_AVX512 inline void transpose8x4(__m512i* r) {
    ZOLT_TRANSPOSE8(__m512i, _mm512_unpacklo_epi16, _mm512_unpackhi_epi16, unpacklo32, unpackhi32, unpacklo64,
                    unpackhi64);
}

// v > 4095: 32767; v < -4096: -32768; else v x 8: three saturating doublings give exactly that.
ZOLT_AVX512 inline __m512i vscale_out512(__m512i v) {
    v = _mm512_adds_epi16(v, v);
    v = _mm512_adds_epi16(v, v);
    return _mm512_adds_epi16(v, v);
}

// Eight 16-bit values from each of four places, the first in the lowest lane.
ZOLT_AVX512 inline __m512i load4(const void* p0, const void* p1, const void* p2, const void* p3) {
    __m512i v = _mm512_zextsi128_si512(_mm_loadu_si128(static_cast<const __m128i*>(p0)));
    v = _mm512_inserti32x4(v, _mm_loadu_si128(static_cast<const __m128i*>(p1)), 1);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(static_cast<const __m128i*>(p2)), 2);
    return _mm512_inserti32x4(v, _mm_loadu_si128(static_cast<const __m128i*>(p3)), 3);
}

// Eight 16-bit values into every lane (the masked form: see unpacklo32).
ZOLT_AVX512 inline __m512i load_every(const uint16_t* p) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

ZOLT_AVX512 inline void store4(int16_t* const* out, int offset, __m512i v) {
    const __m128i low = _mm512_maskz_extracti32x4_epi32(0xF, v, 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + offset), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + offset), _mm512_mask_extracti32x4_epi32(low, 0xF, v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + offset), _mm512_mask_extracti32x4_epi32(low, 0xF, v, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + offset), _mm512_mask_extracti32x4_epi32(low, 0xF, v, 3));
}

}  // namespace

// b[j]: coefficients in natural order, transformed in place (every row is read before any is
// written).
ZOLT_AVX512 static void idct_quad_avx512_natural(int16_t* const* b, const QuantDerived* const* q) {
    __m512i r[8];
    __m512i any = _mm512_setzero_si512();
    // blocks of one component share a table: its rows are then read once into every lane
    const bool shared = q[0] == q[1] && q[0] == q[2] && q[0] == q[3];
    for (int i = 0; i < 8; ++i) {
        const int o = 8 * i;
        __m512i c = load4(b[0] + o, b[1] + o, b[2] + o, b[3] + o);
        __m512i f, m;
        if (shared) {
            f = load_every(q[0]->factor + o);
            m = load_every(q[0]->multiplier + o);
        } else {
            f = load4(q[0]->factor + o, q[1]->factor + o, q[2]->factor + o, q[3]->factor + o);
            m = load4(q[0]->multiplier + o, q[1]->multiplier + o, q[2]->multiplier + o, q[3]->multiplier + o);
        }
        r[i] = mul_round512(_mm512_mullo_epi16(c, f), m);
        // the DC terms (the first value of each lane) are left out of the test
        any = _mm512_or_si512(any, i == 0 ? _mm512_maskz_mov_epi16(0xFEFEFEFEu, r[0]) : r[i]);
    }
    if (_mm512_test_epi16_mask(any, any) == 0) {
        // all four blocks hold only their DC term: each lane is its DC eight times
        __m512i dc = _mm512_shufflelo_epi16(r[0], 0);
        __m512i v = vscale_out512(unpacklo64(dc, dc));
        for (int i = 0; i < 8; ++i) store4(b, 8 * i, v);
        return;
    }
    idct_pass512(r);
    transpose8x4(r);
    idct_pass512(r);
    for (int i = 0; i < 8; ++i) r[i] = vscale_out512(r[i]);
    transpose8x4(r);
    for (int i = 0; i < 8; ++i) store4(b, 8 * i, r[i]);
}

#endif

// Natural-order input: the vector forms read the coefficients as they are; the plain form
// puts them back into zig-zag order first.
void jpeg_idct_natural(int16_t* block, const QuantDerived* q) {
#if ZOLT_X86_VECTOR
    if (codec_kernels.vector >= KERNEL_SSE2) {
        idct_sse2_natural(block, block, q);  // every row is read before any is written
        return;
    }
#endif
    int16_t zz[64];
    for (int k = 0; k < 64; ++k) zz[k] = block[ZIGZAG_ORDER[k]];
    std::memcpy(block, zz, sizeof zz);
    jpeg_idct(block, q, 63);
}

void jpeg_idct_pair_natural(int16_t* b0, const QuantDerived* q0, int16_t* b1, const QuantDerived* q1) {
#if ZOLT_X86_VECTOR
    if (codec_kernels.vector >= KERNEL_AVX2) {
        idct_pair_avx2_natural(b0, q0, b0, b1, q1, b1);
        return;
    }
#endif
    jpeg_idct_natural(b0, q0);
    jpeg_idct_natural(b1, q1);
}

void jpeg_idct_quad_natural(int16_t* const* blocks, const QuantDerived* const* q) {
#if ZOLT_X86_VECTOR
    if (codec_kernels.vector >= KERNEL_AVX512) {
        idct_quad_avx512_natural(blocks, q);
        return;
    }
#endif
    jpeg_idct_pair_natural(blocks[0], q[0], blocks[1], q[1]);
    jpeg_idct_pair_natural(blocks[2], q[2], blocks[3], q[3]);
}
