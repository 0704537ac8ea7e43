// The JPEG coprocessor board's coder: it reads the quantisation forms, Huffman code lists,
// table choices and colour matrix from the register memory, and codes each slice as baseline
// JPEG MCUs of 16 x 8 pixels (two Y blocks, one Cb, one Cr) into the FIFO.
//
// The forward DCT is the exact textbook sum in double precision with a fixed cosine table; the
// build turns floating-point contraction off, so the bytes are the same on every host. The fast
// form does the very same multiplications and additions, each sum in the same order, only
// several sums side by side in vector registers; it takes each quotient's integer part from
// the quantiser's reciprocal, dividing only where that could differ from the division; its
// entropy coder skips zero runs by a bit mask. Both forms give the same bytes.
#include <cmath>
#include <cstdio>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && defined(__GNUC__)
#define JB_X86_VECTOR 1
#define JB_AVX2 __attribute__((target("avx2")))
#define JB_AVX512 __attribute__((target("avx512f")))
#include <immintrin.h>
#else
#define JB_X86_VECTOR 0
#endif

#include "platform/devices/jpeg_board_state.hpp"
#include "platform/host_pages.hpp"

namespace jb {

namespace {

// cos(k pi / 16), k = 0..8.
constexpr double COS16[9] = {1.0,
                             0.98078528040323043,
                             0.92387953251128674,
                             0.83146961230254524,
                             0.70710678118654752,
                             0.55557023301960218,
                             0.38268343236508977,
                             0.19509032201612825,
                             0.0};
constexpr double INV_SQRT2 = 0.70710678118654752;
// The post-scale of the board's scaled DCT: s[0] = 1, s[k] = sqrt(2) cos(k pi / 16), and the
// per-frequency gains m that keep its multipliers in range. A form word w at a position stands
// for the quantiser C / (2 w) with C = 2048 m[r] m[c] s[r] s[c]. The compressor's driver
// (apps/pack/board_tables.cpp) writes these constants again: the board and its driver are the
// two sides of the bus and share no code, so that the model tests the driver rather than
// agreeing with it by construction.
constexpr double POST_S[8] = {1.0, 1.3870398453221475,  1.3065629648763766,  1.1758756024193588,
                              1.0, 0.78569495838710218, 0.54119610014619698, 0.27589937928294301};
constexpr double GAIN_M[8] = {1, 4, 2, 4, 1, 4, 2, 4};

constexpr uint8_t ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// cos((2x + 1) u pi / 16) from the table by symmetry, so every entry is exactly a table value.
double basis(int u, int x) {
    int k = ((2 * x + 1) * u) % 32;
    double sign = 1.0;
    if (k > 16) k = 32 - k;  // cos(2 pi - a) = cos a
    if (k > 8) {
        k = 16 - k;  // cos(pi - a) = -cos a
        sign = -1.0;
    }
    return sign * COS16[k];
}

struct Basis {
    double t[8][8];
    Basis() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) t[u][x] = basis(u, x);
    }
};
const Basis& cosines() {
    static Basis b;
    return b;
}

double form_constant(int r, int c) { return 2048.0 * GAIN_M[r] * GAIN_M[c] * POST_S[r] * POST_S[c]; }

int reverse_bits(uint32_t v, int n) {
    int r = 0;
    for (int i = 0; i < n; ++i) r |= ((v >> i) & 1) << (n - 1 - i);
    return r;
}

// Symbol v of a list is the 18-bit entry E = word[2v] | word[2v+1] << 9. Its top bits give the
// code length; the low bits hold the code with its bits reversed.
bool parse_list(uint16_t addr, int symbols, HuffList& out, const char* name) {
    const Board& b = board();
    bool ok = true;
    for (int v = 0; v < 256; ++v) {
        out.code[v] = 0;
        out.length[v] = 0;
    }
    for (int v = 0; v < symbols; ++v) {
        uint32_t w0 = b.mem[uint16_t(addr + 4 * (2 * v))] & 0x1FF;
        uint32_t w1 = b.mem[uint16_t(addr + 4 * (2 * v + 1))] & 0x1FF;
        uint32_t e = w0 | (w1 << 9);
        if (!e) continue;
        uint32_t t = e >> 13;
        int len;
        if (t >= 1 && t <= 13)
            len = static_cast<int>(t);
        else if (t >= 16 && t <= 23)
            len = 16;
        else if (t >= 24 && t <= 27)
            len = 15;
        else if (t >= 28 && t <= 29)
            len = 14;
        else {
            char m[80];
            std::snprintf(m, sizeof m, "%s list: symbol %02X has the invalid entry %05X", name, v, e);
            violation(m);
            ok = false;
            continue;
        }
        uint32_t r = e & ((1u << len) - 1);
        out.code[v] = static_cast<uint16_t>(reverse_bits(r, len));
        out.length[v] = static_cast<uint8_t>(len);
    }
    // A code that is a prefix of another (or all ones) cannot be decoded.
    for (int i = 0; i < symbols && ok; ++i) {
        int li = out.length[i];
        if (!li) continue;
        if (out.code[i] == (1u << li) - 1) {
            violation(std::string(name) + " list: a code of all one bits");
            ok = false;
            break;
        }
        for (int j = 0; j < symbols; ++j) {
            int lj = out.length[j];
            if (j == i || !lj || lj < li) continue;
            if ((out.code[j] >> (lj - li)) == out.code[i]) {
                violation(std::string(name) + " list is not a prefix code");
                ok = false;
                break;
            }
        }
    }
    return ok;
}

void put_byte(uint8_t v) {
    Board& b = board();
    b.group |= uint64_t(v) << (8 * b.ngroup);
    if (++b.ngroup == 4) {
        push_word(uint32_t(b.group));
        b.group = 0;
        b.ngroup = 0;
    }
}

void put_bits(uint32_t value, int n) {
    Board& b = board();
    if (n <= 0) return;
    b.acc = (b.acc << n) | (value & ((1u << n) - 1));
    b.nbits += n;
    while (b.nbits >= 8) {
        uint8_t byte = static_cast<uint8_t>(b.acc >> (b.nbits - 8));
        b.nbits -= 8;
        put_byte(byte);
        if (byte == 0xFF) put_byte(0);  // stuffing
    }
    b.acc &= (uint64_t(1) << b.nbits) - 1;
}

void pad_to_byte() {
    int n = board().nbits;
    if (n) put_bits((1u << (8 - n)) - 1, 8 - n);
}

void put_symbol(const HuffList& list, int sym, const char* name) {
    if (!list.length[sym]) {
        char m[64];
        std::snprintf(m, sizeof m, "symbol %02X missing from a %s list", sym, name);
        violation(m);
        return;
    }
    put_bits(list.code[sym], list.length[sym]);
}

int category(int v) {
    int a = v < 0 ? -v : v, n = 0;
    while (a) {
        ++n;
        a >>= 1;
    }
    return n;
}

uint32_t magnitude_bits(int v, int cat) { return static_cast<uint32_t>(v < 0 ? v + (1 << cat) - 1 : v); }

// Exact forward DCT of one 8 x 8 block (sample values already level-shifted).
void fdct(const double in[64], double out[64]) {
    const Basis& cb = cosines();
    double tmp[8][8];  // [v][x]: columns transformed
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double s = 0.0;
            for (int y = 0; y < 8; ++y) s += in[8 * y + x] * cb.t[v][y];
            tmp[v][x] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0.0;
            for (int x = 0; x < 8; ++x) s += tmp[v][x] * cb.t[u][x];
            double cu = u ? 1.0 : INV_SQRT2, cv = v ? 1.0 : INV_SQRT2;
            out[8 * v + u] = 0.25 * cu * cv * s;
        }
}

void code_block(const double samples[64], int comp, int qentry, int dcpair, int acpair) {
    Board& b = board();
    double f[64];
    fdct(samples, f);
    int coef[64];
    for (int n = 0; n < 64; ++n) {
        double q = b.quant[qentry].q[n];
        int c = 0;
        if (q > 0) {
            double a = std::floor(std::fabs(f[n]) / q + 0.5);
            if (a > 4095) a = 4095;
            c = static_cast<int>(a);
            if (f[n] < 0) c = -c;
        }
        coef[n] = c;
    }
    // DC: the difference to the component's predictor, within the baseline range.
    int diff = coef[0] - b.pred[comp];
    if (diff > 2047) diff = 2047;
    if (diff < -2047) diff = -2047;
    b.pred[comp] += diff;
    int cat = category(diff);
    put_symbol(b.dc[dcpair], cat, "DC");
    put_bits(magnitude_bits(diff, cat), cat);
    // AC: run/size symbols in zig-zag order, ZRL for 16 zeros, EOB after the last non-zero.
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        int c = coef[ZIGZAG[k]];
        if (c > 1023) c = 1023;
        if (c < -1023) c = -1023;
        if (!c) {
            ++run;
            continue;
        }
        while (run > 15) {
            put_symbol(b.ac[acpair], 0xF0, "AC");
            run -= 16;
        }
        int ac = category(c);
        put_symbol(b.ac[acpair], (run << 4) | ac, "AC");
        put_bits(magnitude_bits(c, ac), ac);
        run = 0;
    }
    if (run) put_symbol(b.ac[acpair], 0x00, "AC");
}

// ---- The fast form ----

// The transform's factors in the layouts the vector loops read: the basis as in the plain loops
// ([frequency][sample]), transposed ([sample][frequency]), and each output's scale factor
// 0.25 cu cv computed as the plain loop computes it.
struct FastTables {
    alignas(32) double t[8][8];
    alignas(32) double tt[8][8];
    alignas(32) double scale[8][8];
    alignas(32) double scale_t[8][8];  // scale transposed: scale_t[u][v] = scale[v][u]
    FastTables() {
        const Basis& cb = cosines();
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
                t[u][x] = cb.t[u][x];
                tt[x][u] = cb.t[u][x];
            }
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                double cu = u ? 1.0 : INV_SQRT2, cv = v ? 1.0 : INV_SQRT2;
                scale[v][u] = 0.25 * cu * cv;
            }
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) scale_t[u][v] = scale[v][u];
    }
};
const FastTables& fast_tables() {
    static FastTables t;
    return t;
}

// The transform and quantisation of one block, as code_block does them: coef[n] is
// floor(|f| / q + 0.5) capped at 4095 with the sign of f, 0 where q is 0. For values of at least
// 0.5 the truncating conversion is the floor, so the cap can come before it. Below zero[n] a
// coefficient is 0 without the division (QuantForm). The result has bit n set where coef[n]
// is not 0.
using FdctQuant = uint64_t (*)(const double in[64], const QuantForm& qf, int coef[64]);

uint64_t nonzero_mask(const int coef[64]) {
    uint64_t m = 0;
    for (int n = 0; n < 64; ++n) m |= uint64_t(coef[n] != 0) << n;
    return m;
}

uint64_t fdct_quant_plain(const double in[64], const QuantForm& qf, int coef[64]) {
    const double* q = qf.q;
    double f[64];
    fdct(in, f);
    for (int n = 0; n < 64; ++n) {
        int c = 0;
        if (q[n] > 0) {
            double a = std::floor(std::fabs(f[n]) / q[n] + 0.5);
            if (a > 4095) a = 4095;
            c = static_cast<int>(a);
            if (f[n] < 0) c = -c;
        }
        coef[n] = c;
    }
    return nonzero_mask(coef);
}

#if JB_X86_VECTOR
uint64_t fdct_quant_sse2(const double in[64], const QuantForm& qf, int coef[64]) {
    const double* q = qf.q;
    const FastTables& ft = fast_tables();
    alignas(16) double tmp[64];
    // columns: tmp[v][x] = sum over y of in[y][x] t[v][y], y in order, two x at a time
    for (int v = 0; v < 8; ++v) {
        __m128d a[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        for (int y = 0; y < 8; ++y) {
            const __m128d c = _mm_set1_pd(ft.t[v][y]);
            for (int i = 0; i < 4; ++i) a[i] = _mm_add_pd(a[i], _mm_mul_pd(_mm_loadu_pd(in + 8 * y + 2 * i), c));
        }
        for (int i = 0; i < 4; ++i) _mm_store_pd(tmp + 8 * v + 2 * i, a[i]);
    }
    const __m128d sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5), cap = _mm_set1_pd(4095.0), zero = _mm_setzero_pd();
    // rows: f[v][u] = scale[v][u] (sum over x of tmp[v][x] t[u][x]), x in order, two u at a time
    for (int v = 0; v < 8; ++v) {
        __m128d a[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        for (int x = 0; x < 8; ++x) {
            const __m128d c = _mm_set1_pd(tmp[8 * v + x]);
            for (int i = 0; i < 4; ++i) a[i] = _mm_add_pd(a[i], _mm_mul_pd(c, _mm_load_pd(&ft.tt[x][2 * i])));
        }
        for (int i = 0; i < 4; ++i) {
            const int n = 8 * v + 2 * i;
            const __m128d f = _mm_mul_pd(_mm_load_pd(&ft.scale[v][2 * i]), a[i]);
            const __m128d qv = _mm_loadu_pd(q + n);
            __m128d m = _mm_min_pd(_mm_add_pd(_mm_div_pd(_mm_andnot_pd(sign, f), qv), half), cap);
            m = _mm_and_pd(m, _mm_cmpgt_pd(qv, zero));
            m = _mm_or_pd(m, _mm_and_pd(f, sign));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(coef + n), _mm_cvttpd_epi32(m));
        }
    }
    return nonzero_mask(coef);
}

// Where each basis value comes from: t[v][y] = COS16[k] or -COS16[k].
struct BasisIndex {
    int k[8][8];
    bool negative[8][8];
};
constexpr BasisIndex make_basis_index() {
    BasisIndex b{};
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
            int k = ((2 * x + 1) * u) % 32;
            bool negative = false;
            if (k > 16) k = 32 - k;
            if (k > 8) {
                k = 16 - k;
                negative = true;
            }
            b.k[u][x] = k;
            b.negative[u][x] = negative;
        }
    return b;
}
constexpr BasisIndex BASIS_INDEX = make_basis_index();

#define JB_UNROLL _Pragma("GCC unroll 8")
// Keeps the eight sums of a step together in the instruction stream: left to itself the
// compiler finishes one sum before it starts the next, and each waits on its own additions.
#define JB_STEP(a) \
    asm volatile("" : "+x"(a[0]), "+x"(a[1]), "+x"(a[2]), "+x"(a[3]), "+x"(a[4]), "+x"(a[5]), "+x"(a[6]), "+x"(a[7]))
// The same for 512-bit registers, which may be any of the 32.
#define JB_STEP512(a) \
    asm volatile("" : "+v"(a[0]), "+v"(a[1]), "+v"(a[2]), "+v"(a[3]), "+v"(a[4]), "+v"(a[5]), "+v"(a[6]), "+v"(a[7]))

// Every output is the plain loop's sum, term for term and in the same order, with two changes
// that leave the numbers as they are: the first term starts the sum instead of being added to
// 0.0 (which can only turn a zero sum's sign, and a zero quantises to 0 either way), and the
// terms of the first row of the basis, all 1.0, are added without the multiplication. A term
// with a negative basis value is subtracted as the product with its magnitude: x (-c) is
// -(x c) exactly, and s + -(p) is s - p. Both passes run four lanes of a sum's other index
// side by side: the columns' sums over the rows four columns at a time, then, the column sums
// turned round, the rows' sums over the columns four rows at a time. So the coefficients come
// out transposed (coef[8 u + v] for row v, column u), and so does the non-zero mask.
JB_AVX2 uint64_t fdct_quant_avx2(const double in[64], const QuantForm& qf, int coef[64]) {
    const FastTables& ft = fast_tables();
    alignas(32) double tmp_t[64];  // tmp_t[x][v] = the column sum tmp[v][x]
    alignas(32) double f_t[64];    // f_t[u][v]
    __m256d cosv[8];
    JB_UNROLL for (int k = 1; k < 8; ++k) cosv[k] = _mm256_set1_pd(COS16[k]);
    // columns, four at a time: the eight sums of a half of the block advance together, y by y
    JB_UNROLL for (int h = 0; h < 2; ++h) {
        __m256d a[8];
        JB_UNROLL for (int y = 0; y < 8; ++y) {
            const __m256d x = _mm256_loadu_pd(in + 8 * y + 4 * h);
            a[0] = y == 0 ? x : _mm256_add_pd(a[0], x);
            JB_UNROLL for (int v = 1; v < 8; ++v) {
                const __m256d p = _mm256_mul_pd(x, cosv[BASIS_INDEX.k[v][y]]);
                if (y == 0)
                    a[v] = p;  // t[v][0] is positive
                else
                    a[v] = BASIS_INDEX.negative[v][y] ? _mm256_sub_pd(a[v], p) : _mm256_add_pd(a[v], p);
            }
            JB_STEP(a);
        }
        // a[v] holds tmp[v][4h .. 4h + 3]: turn each four rows round into tmp_t[4h + i][4g ..]
        JB_UNROLL for (int g = 0; g < 2; ++g) {
            const __m256d* r = a + 4 * g;
            const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
            const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
            _mm256_store_pd(tmp_t + 8 * (4 * h + 0) + 4 * g, _mm256_permute2f128_pd(t0, t2, 0x20));
            _mm256_store_pd(tmp_t + 8 * (4 * h + 1) + 4 * g, _mm256_permute2f128_pd(t1, t3, 0x20));
            _mm256_store_pd(tmp_t + 8 * (4 * h + 2) + 4 * g, _mm256_permute2f128_pd(t0, t2, 0x31));
            _mm256_store_pd(tmp_t + 8 * (4 * h + 3) + 4 * g, _mm256_permute2f128_pd(t1, t3, 0x31));
        }
    }
    // rows, four at a time: the eight sums (u = 0 .. 7) of four rows advance together, x by x
    JB_UNROLL for (int g = 0; g < 2; ++g) {
        __m256d a[8];
        JB_UNROLL for (int x = 0; x < 8; ++x) {
            const __m256d c = _mm256_load_pd(tmp_t + 8 * x + 4 * g);
            a[0] = x == 0 ? c : _mm256_add_pd(a[0], c);
            JB_UNROLL for (int u = 1; u < 8; ++u) {
                const __m256d p = _mm256_mul_pd(c, cosv[BASIS_INDEX.k[u][x]]);
                if (x == 0)
                    a[u] = p;  // t[u][0] is positive
                else
                    a[u] = BASIS_INDEX.negative[u][x] ? _mm256_sub_pd(a[u], p) : _mm256_add_pd(a[u], p);
            }
            JB_STEP(a);
        }
        JB_UNROLL for (int u = 0; u < 8; ++u)
            _mm256_store_pd(f_t + 8 * u + 4 * g, _mm256_mul_pd(_mm256_load_pd(&ft.scale_t[u][4 * g]), a[u]));
    }
    // quantisation: only the groups of four with a magnitude at or above its zero bound divide
    const __m256d sign = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5), cap = _mm256_set1_pd(4095.0),
                  zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    // bit n: coefficient n is at least its zero bound
    uint64_t divide = 0;
    JB_UNROLL for (int i = 0; i < 16; ++i) {
        const __m256d mag = _mm256_andnot_pd(sign, _mm256_load_pd(f_t + 4 * i));
        const __m256d at_least = _mm256_cmp_pd(mag, _mm256_load_pd(qf.zero_t + 4 * i), _CMP_GE_OQ);
        divide |= uint64_t(_mm256_movemask_pd(at_least)) << (4 * i);
    }
    const __m256i none = _mm256_setzero_si256();
    JB_UNROLL for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef + 8 * i), none);
    uint64_t nonzero = 0;
    // The quotient's integer part from the reciprocal: |f| r is within a few units in the last
    // place of the quotient |f| / q that the division gives, so t = |f| r + 0.5 has the integer
    // part of the division's quotient + 0.5 unless t lies within `near` of an integer (the
    // quotients stay far below 2^30, where those units are below 2^-22). Such groups divide.
    const __m256d near = _mm256_set1_pd(1.0 / 65536.0), far = _mm256_set1_pd(1.0 - 1.0 / 65536.0);
    while (divide) {
        const int i = __builtin_ctzll(divide) >> 2;
        divide &= ~(uint64_t(15) << (4 * i));
        const __m256d fv = _mm256_load_pd(f_t + 4 * i);
        const __m256d mag = _mm256_andnot_pd(sign, fv);
        const __m256d t = _mm256_add_pd(_mm256_mul_pd(mag, _mm256_load_pd(qf.r_t + 4 * i)), half);
        __m256d m = _mm256_round_pd(t, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m256d frac = _mm256_sub_pd(t, m);
        const __m256d qv = _mm256_load_pd(qf.q_t + 4 * i);
        const __m256d coded = _mm256_cmp_pd(qv, zero, _CMP_GT_OQ);
        const __m256d close = _mm256_and_pd(
            coded, _mm256_or_pd(_mm256_cmp_pd(frac, near, _CMP_LT_OQ), _mm256_cmp_pd(frac, far, _CMP_GT_OQ)));
        if (_mm256_movemask_pd(close)) [[unlikely]]
            m = _mm256_add_pd(_mm256_div_pd(mag, qv), half);
        m = _mm256_and_pd(_mm256_min_pd(m, cap), coded);
        nonzero |= uint64_t(_mm256_movemask_pd(_mm256_cmp_pd(m, one, _CMP_GE_OQ))) << (4 * i);
        m = _mm256_or_pd(m, _mm256_and_pd(fv, sign));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 4 * i), _mm256_cvttpd_epi32(m));
    }
    return nonzero;
}

// Eight lanes to a register: each pass's 64 sums are eight registers, advancing together term by
// term. The columns' pass gives tmp turned round (register x holds tmp[v][x] for v = 0 .. 7),
// each term a block value broadcast times the basis column t[.][y], so no turning is needed
// between the passes; the rows' pass then gives f transposed, as the AVX2 form does. Every sum
// is the plain loop's, term for term and in the same order: the first term starts it, and
// negative basis values are multiplied as they stand.
JB_AVX512 uint64_t fdct_quant_avx512(const double in[64], const QuantForm& qf, int coef[64]) {
    const FastTables& ft = fast_tables();
    __m512d basis[8], c[8], a[8];
    // columns: c[x] lanes v = sum over y of in[y][x] t[v][y]
    JB_UNROLL for (int y = 0; y < 8; ++y) basis[y] = _mm512_loadu_pd(&ft.tt[y][0]);
    JB_UNROLL for (int y = 0; y < 8; ++y) {
        JB_UNROLL for (int x = 0; x < 8; ++x) {
            const __m512d p = _mm512_mul_pd(_mm512_set1_pd(in[8 * y + x]), basis[y]);
            c[x] = y == 0 ? p : _mm512_add_pd(c[x], p);
        }
        JB_STEP512(c);
    }
    // rows: a[u] lanes v = sum over x of tmp[v][x] t[u][x], then scaled
    JB_UNROLL for (int x = 0; x < 8; ++x) {
        JB_UNROLL for (int u = 0; u < 8; ++u) {
            const __m512d p = _mm512_mul_pd(c[x], _mm512_set1_pd(ft.t[u][x]));
            a[u] = x == 0 ? p : _mm512_add_pd(a[u], p);
        }
        JB_STEP512(a);
    }
    JB_UNROLL for (int u = 0; u < 8; ++u) a[u] = _mm512_mul_pd(_mm512_loadu_pd(&ft.scale_t[u][0]), a[u]);
    // quantisation, as in the AVX2 form; a block with no coefficient at its zero bound is all
    // zeros, and otherwise every row of it goes through the reciprocals (rows below their bounds
    // give zeros that way too), without a branch for each row
    __mmask8 any = 0;
    JB_UNROLL for (int u = 0; u < 8; ++u)
        any |= _mm512_cmp_pd_mask(_mm512_abs_pd(a[u]), _mm512_loadu_pd(qf.zero_t + 8 * u), _CMP_GE_OQ);
    if (!any) {
        const __m512i none = _mm512_setzero_si512();
        JB_UNROLL for (int i = 0; i < 4; ++i) _mm512_storeu_si512(coef + 16 * i, none);
        return 0;
    }
    const __m512d half = _mm512_set1_pd(0.5), cap = _mm512_set1_pd(4095.0), zero = _mm512_setzero_pd(),
                  one = _mm512_set1_pd(1.0), near = _mm512_set1_pd(1.0 / 65536.0),
                  far = _mm512_set1_pd(1.0 - 1.0 / 65536.0);
    const __m512i sign = _mm512_set1_epi64(int64_t(uint64_t(1) << 63));
    uint64_t nonzero = 0;
    JB_UNROLL for (int u = 0; u < 8; ++u) {
        const __m512d fv = a[u];
        const __m512d mag = _mm512_abs_pd(fv);
        const __m512d t = _mm512_add_pd(_mm512_mul_pd(mag, _mm512_loadu_pd(qf.r_t + 8 * u)), half);
        __m512d m = _mm512_mask_roundscale_pd(t, 0xFF, t, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512d frac = _mm512_sub_pd(t, m);
        const __m512d qv = _mm512_loadu_pd(qf.q_t + 8 * u);
        const __mmask8 coded = _mm512_cmp_pd_mask(qv, zero, _CMP_GT_OQ);
        const __mmask8 close = coded & (_mm512_cmp_pd_mask(frac, near, _CMP_LT_OQ) |
                                        _mm512_cmp_pd_mask(frac, far, _CMP_GT_OQ));
        if (close) [[unlikely]]
            m = _mm512_add_pd(_mm512_div_pd(mag, qv), half);
        m = _mm512_maskz_min_pd(coded, m, cap);
        nonzero |= uint64_t(_mm512_cmp_pd_mask(m, one, _CMP_GE_OQ)) << (8 * u);
        m = _mm512_castsi512_pd(
            _mm512_or_si512(_mm512_castpd_si512(m), _mm512_and_si512(_mm512_castpd_si512(fv), sign)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef + 8 * u),
                            _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), 0xFF, m));
    }
    return nonzero;
}
#endif

// Where a form leaves its coefficients: natural order (8 v + u) or transposed (8 u + v).
struct FastForm {
    FdctQuant fdct_quant;
    bool transposed;
};

FastForm choose_fdct_quant(uint16_t form) {
#if JB_X86_VECTOR
    if (form == JB_CODER_SSE2) return {fdct_quant_sse2, false};
    if (form == JB_CODER_FAST || form == JB_CODER_AVX2) {
        __builtin_cpu_init();
        if (form == JB_CODER_FAST && __builtin_cpu_supports("avx512f")) return {fdct_quant_avx512, true};
        if (__builtin_cpu_supports("avx2")) return {fdct_quant_avx2, true};
        return {fdct_quant_sse2, false};
    }
#else
    (void)form;
#endif
    return {fdct_quant_plain, false};
}

// The colour conversion of one MCU: 16 x 8 pixels (B, G, R, rows of w pixels from bgr) to two
// level-shifted Y blocks and the Cb and Cr blocks of horizontal pixel pairs. Every value is an
// integer sum over a power of two, exact in double precision.
using ConvertMcu = void (*)(const uint8_t* bgr, uint32_t w, const int m[9], double blk[4][64]);

void convert_mcu_plain(const uint8_t* bgr, uint32_t w, const int m[9], double blk[4][64]) {
    for (int i = 0; i < 8; ++i) {
        int cbsum[16], crsum[16];
        for (int j = 0; j < 16; ++j) {
            const uint8_t* p = &bgr[(i * w + j) * 3];
            int r = p[2], g = p[1], bl = p[0];
            int ysum = m[0] * r + m[1] * g + m[2] * bl;
            cbsum[j] = m[3] * r + m[4] * g + m[5] * bl;
            crsum[j] = m[6] * r + m[7] * g + m[8] * bl;
            blk[j >> 3][8 * i + (j & 7)] = ysum / 1024.0 - 128.0;
        }
        for (int j = 0; j < 8; ++j) {
            blk[2][8 * i + j] = (cbsum[2 * j] + cbsum[2 * j + 1]) / 2048.0;
            blk[3][8 * i + j] = (crsum[2 * j] + crsum[2 * j + 1]) / 2048.0;
        }
    }
}

#if JB_X86_VECTOR
// Eight pixels at a time as 16-bit (R, G) pairs and B values, multiplied and summed in pairs.
// The 48 bytes of a row are read as four pieces of 16 bytes at 0, 12, 24 and 32 (the last
// shifted by four bytes), so no read passes the row's end. The sums are the plain loop's
// integers; (sum - 128 x 1024) / 1024 is sum / 1024 - 128 exactly.
JB_AVX2 void convert_mcu_avx2(const uint8_t* bgr, uint32_t w, const int m[9], double blk[4][64]) {
    const int8_t Z = -128;  // a shuffle index that gives 0
    // per 128-bit half: four pixels' R, G as 16-bit pairs, and their B as 32-bit values
    const __m256i rg_at0 = _mm256_setr_epi8(2, Z, 1, Z, 5, Z, 4, Z, 8, Z, 7, Z, 11, Z, 10, Z, 2, Z, 1, Z, 5, Z, 4, Z, 8,
                                            Z, 7, Z, 11, Z, 10, Z);
    const __m256i b_at0 = _mm256_setr_epi8(0, Z, Z, Z, 3, Z, Z, Z, 6, Z, Z, Z, 9, Z, Z, Z, 0, Z, Z, Z, 3, Z, Z, Z, 6, Z,
                                           Z, Z, 9, Z, Z, Z);
    const __m256i rg_at4 = _mm256_setr_epi8(2, Z, 1, Z, 5, Z, 4, Z, 8, Z, 7, Z, 11, Z, 10, Z, 6, Z, 5, Z, 9, Z, 8, Z,
                                            12, Z, 11, Z, 15, Z, 14, Z);
    const __m256i b_at4 = _mm256_setr_epi8(0, Z, Z, Z, 3, Z, Z, Z, 6, Z, Z, Z, 9, Z, Z, Z, 4, Z, Z, Z, 7, Z, Z, Z, 10,
                                           Z, Z, Z, 13, Z, Z, Z);
    // the coefficients as 16-bit pairs for the (R, G) pairs and the (B, 0) pairs
    int pairs[6];
    for (int k = 0; k < 3; ++k) {
        pairs[2 * k] = int(uint32_t(uint16_t(m[3 * k])) | (uint32_t(uint16_t(m[3 * k + 1])) << 16));
        pairs[2 * k + 1] = int(uint32_t(uint16_t(m[3 * k + 2])));
    }
    const __m256i y_rg = _mm256_set1_epi32(pairs[0]), y_b = _mm256_set1_epi32(pairs[1]);
    const __m256i cb_rg = _mm256_set1_epi32(pairs[2]), cb_b = _mm256_set1_epi32(pairs[3]);
    const __m256i cr_rg = _mm256_set1_epi32(pairs[4]), cr_b = _mm256_set1_epi32(pairs[5]);
    const __m256i shift = _mm256_set1_epi32(128 * 1024);
    const __m256d ys = _mm256_set1_pd(1.0 / 1024.0), cs = _mm256_set1_pd(1.0 / 2048.0);
    for (int i = 0; i < 8; ++i) {
        const uint8_t* p = bgr + size_t(i) * w * 3;
        const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
        const __m128i q2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24));
        const __m128i q3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m256i px[2] = {_mm256_inserti128_si256(_mm256_castsi128_si256(q0), q1, 1),
                               _mm256_inserti128_si256(_mm256_castsi128_si256(q2), q3, 1)};
        __m256i cb[2], cr[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i rg = _mm256_shuffle_epi8(px[h], h ? rg_at4 : rg_at0);
            const __m256i b = _mm256_shuffle_epi8(px[h], h ? b_at4 : b_at0);
            const __m256i y =
                _mm256_sub_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, y_rg), _mm256_madd_epi16(b, y_b)), shift);
            cb[h] = _mm256_add_epi32(_mm256_madd_epi16(rg, cb_rg), _mm256_madd_epi16(b, cb_b));
            cr[h] = _mm256_add_epi32(_mm256_madd_epi16(rg, cr_rg), _mm256_madd_epi16(b, cr_b));
            _mm256_store_pd(&blk[h][8 * i], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(y)), ys));
            _mm256_store_pd(&blk[h][8 * i + 4], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(y, 1)), ys));
        }
        // pair sums in pixel order: hadd gives A01 A23 B01 B23 | A45 A67 B45 B67
        const __m256i cbp = _mm256_permute4x64_epi64(_mm256_hadd_epi32(cb[0], cb[1]), 0xD8);
        const __m256i crp = _mm256_permute4x64_epi64(_mm256_hadd_epi32(cr[0], cr[1]), 0xD8);
        _mm256_store_pd(&blk[2][8 * i], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(cbp)), cs));
        _mm256_store_pd(&blk[2][8 * i + 4], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(cbp, 1)), cs));
        _mm256_store_pd(&blk[3][8 * i], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(crp)), cs));
        _mm256_store_pd(&blk[3][8 * i + 4], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(crp, 1)), cs));
    }
}
#endif

ConvertMcu choose_convert(uint16_t form) {
#if JB_X86_VECTOR
    if (form == JB_CODER_FAST || form == JB_CODER_AVX2) {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return convert_mcu_avx2;
    }
#else
    (void)form;
#endif
    return convert_mcu_plain;
}

// Bits into the open scan, as put_bits puts them; the bit buffer stays in registers while a
// block is coded. Whole groups of four bytes go out at once when none of them needs stuffing;
// at the end of the block (finish) every whole byte is out, as put_bits leaves it. Putting words
// out takes host memory, so that is never left to a destructor.
struct BitWriter {
    Board& b;
    uint64_t acc;
    int nbits;
    explicit BitWriter(Board& board) : b(board), acc(board.acc), nbits(board.nbits) {}
    void finish() {
        while (nbits >= 8) one_byte();
        b.acc = acc & ((uint64_t(1) << nbits) - 1);
        b.nbits = nbits;
    }
    // bytes of the stream in order, the first in the low byte of b.group
    void byte(uint8_t v) {
        b.group |= uint64_t(v) << (8 * b.ngroup);
        if (++b.ngroup == 4) {
            push_word(uint32_t(b.group));
            b.group = 0;
            b.ngroup = 0;
        }
    }
    void one_byte() {
        nbits -= 8;
        const uint8_t v = static_cast<uint8_t>(acc >> nbits);
        byte(v);
        if (v == 0xFF) byte(0);  // stuffing
    }
    // n up to 32 bits
    void bits(uint32_t value, int n) {
        acc = (acc << n) | (value & uint32_t((uint64_t(1) << n) - 1));
        nbits += n;
        if (nbits < 32) return;
        const uint32_t four = static_cast<uint32_t>(acc >> (nbits - 32));  // the next four bytes, first on top
        const uint32_t inverse = ~four;
        if ((inverse - 0x01010101u) & ~inverse & 0x80808080u) {  // one of them is FFh
            for (int i = 0; i < 4; ++i) one_byte();
            return;
        }
        nbits -= 32;
        b.group |= uint64_t(__builtin_bswap32(four)) << (8 * b.ngroup);
        push_word(uint32_t(b.group));
        b.group >>= 32;
    }
    // a symbol's code and the magnitude bits that follow it
    void symbol(const HuffList& list, int sym, uint32_t extra, int n, const char* name) {
        const int len = list.length[sym];
        if (!len) {
            char m[64];
            std::snprintf(m, sizeof m, "symbol %02X missing from a %s list", sym, name);
            violation(m);
            if (n) bits(extra, n);
            return;
        }
        bits((uint32_t(list.code[sym]) << n) | extra, len + n);
    }
};

// The zig-zag sequence in a form's layout, and for each row of the layout and each set of its
// non-zero entries, the same positions as bits in zig-zag order.
struct ZigzagMasks {
    uint8_t position[64];  // zig-zag index k to the layout's index
    uint64_t row[8][256];
    explicit ZigzagMasks(bool transposed) {
        // 16 KB written at once on the first slice: its pages mapped in one request, not one
        // page fault each
        host_pages_map_now(this, sizeof *this);
        int index[64];
        for (int k = 0; k < 64; ++k) {
            const int n = ZIGZAG[k];
            position[k] = static_cast<uint8_t>(transposed ? 8 * (n & 7) + (n >> 3) : n);
            index[position[k]] = k;
        }
        for (int r = 0; r < 8; ++r)
            for (int bits = 0; bits < 256; ++bits) {
                uint64_t m = 0;
                for (int c = 0; c < 8; ++c)
                    if (bits >> c & 1) m |= uint64_t(1) << index[8 * r + c];
                row[r][bits] = m;
            }
    }
};
const ZigzagMasks& zigzag_masks(bool transposed) {
    static ZigzagMasks natural(false), turned(true);
    return transposed ? turned : natural;
}

int bit_length(uint32_t a) { return a ? 32 - __builtin_clz(a) : 0; }

void code_block_fast(Board& b, FdctQuant fq, const ZigzagMasks& zm, const double samples[64], int comp, int qentry,
                     int dcpair, int acpair) {
    alignas(32) int coef[64];
    // The non-zero coefficients as bits, in the form's layout.
    const uint64_t present = fq(samples, b.quant[qentry], coef);
    BitWriter w(b);
    int diff = coef[0] - b.pred[comp];
    if (diff > 2047) diff = 2047;
    if (diff < -2047) diff = -2047;
    b.pred[comp] += diff;
    int cat = bit_length(static_cast<uint32_t>(diff < 0 ? -diff : diff));
    w.symbol(b.dc[dcpair], cat, magnitude_bits(diff, cat), cat, "DC");
    // The non-zero AC coefficients as bits in zig-zag order.
    uint64_t nonzero = 0;
    for (int r = 0; r < 8; ++r) nonzero |= zm.row[r][(present >> (8 * r)) & 0xFF];
    nonzero &= ~uint64_t(1);
    const HuffList& ac = b.ac[acpair];
    int last = 0;
    while (nonzero) {
        const int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        for (; run > 15; run -= 16) w.symbol(ac, 0xF0, 0, 0, "AC");
        int c = coef[zm.position[k]];
        if (c > 1023) c = 1023;
        if (c < -1023) c = -1023;
        const int size = bit_length(static_cast<uint32_t>(c < 0 ? -c : c));
        w.symbol(ac, (run << 4) | size, magnitude_bits(c, size), size, "AC");
        last = k;
    }
    if (last != 63) w.symbol(ac, 0x00, 0, 0, "AC");
    w.finish();
}

int sext12(uint16_t v) {
    int x = v & 0xFFF;
    return x >= 0x800 ? x - 0x1000 : x;
}

uint8_t ror8(uint8_t v) { return static_cast<uint8_t>((v >> 1) | (v << 7)); }

// The values the driver writes and the board does not need for its arithmetic; a mismatch is a
// protocol violation, reported once per scan.
void check_fixed() {
    const Board& b = board();
    auto reg = [&](uint16_t a) { return b.mem[a]; };
    static const uint16_t geom[8][2] = {{1, 3}, {2, 16}, {4, 40}, {5, 3}, {6, 16}};
    for (int i = 0; i < 5; ++i)
        if (reg(uint16_t(A_GEOM + 4 * geom[i][0])) != geom[i][1])
            violation("geometry register " + std::to_string(geom[i][0]) + " holds " +
                      std::to_string(reg(uint16_t(A_GEOM + 4 * geom[i][0]))));
    static const uint16_t dct[10] = {23170, 32767, 12540, 30274, 23170, 32767, 12540, 30274, 0x0A, 0};
    for (int i = 0; i < 10; ++i)
        if (reg(uint16_t(A_DCT + 4 * i)) != dct[i]) violation("DCT constant " + std::to_string(i) + " unexpected");
    static const uint16_t matrix[9] = {307, 601, 116, 3924, 3757, 511, 511, 3667, 4014};
    for (int i = 0; i < 9; ++i)
        if ((reg(uint16_t(A_MATRIX + 4 * i)) & 0xFFF) != matrix[i])
            violation("colour matrix entry " + std::to_string(i) + " unexpected");
    if ((reg(A_MODE) & 0x1FF) != 0x38) violation("mode word is not 38h");
    for (uint16_t a : {A_QCHOICE_LO, A_QCHOICE_HI}) {
        uint16_t v = reg(a) & 0xFF;
        if ((v >> 4) != (v & 15)) violation("quantisation choice nibbles differ");
    }
    uint16_t hc = reg(A_HUFF_CHOICE);
    if ((hc & 15) != ((hc >> 4) & 15)) violation("DC and AC table choices differ");
}

}  // namespace

bool parse_tables() {
    Board& b = board();
    for (int e = 0; e < 4; ++e) {
        int bank = e >> 1, at = (e & 1) * 64;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                // The form is stored transposed: the word for row r, column c is at 8c + r.
                uint16_t w = b.qform[bank][at + 8 * c + r];
                b.quant[e].q[8 * r + c] = w ? form_constant(r, c) / (2.0 * w) : 0.0;
                b.quant[e].zero[8 * r + c] = b.quant[e].q[8 * r + c] * 0.25;
                b.quant[e].q_t[8 * c + r] = b.quant[e].q[8 * r + c];
                b.quant[e].zero_t[8 * c + r] = b.quant[e].zero[8 * r + c];
                b.quant[e].r_t[8 * c + r] = w ? 1.0 / b.quant[e].q[8 * r + c] : 0.0;
            }
    }
    bool ok = parse_list(A_DC0, 16, b.dc[0], "DC");
    ok = parse_list(A_AC0, 256, b.ac[0], "AC") && ok;
    ok = parse_list(A_DC1, 16, b.dc[1], "DC") && ok;
    ok = parse_list(A_AC1, 256, b.ac[1], "AC") && ok;
    b.tables_ok = ok;
    b.tables_dirty = false;
    return ok;
}

void push_word(uint32_t w) {
    Board& b = board();
    b.fifo.push_back(w);
    b.stats.words++;
}

void open_scan() {
    Board& b = board();
    b.scan_open = true;
    b.acc = 0;
    b.nbits = 0;
    b.group = 0;
    b.ngroup = 0;
    b.pred[0] = b.pred[1] = b.pred[2] = 0;
    b.mcus_in_scan = 0;
    b.rst_next = 0;
    b.fixed_checked = false;
}

void code_slice() {
    Board& b = board();
    if (b.tables_dirty) parse_tables();
    if (!b.fixed_checked) {
        if (b.knobs.strict) check_fixed();
        b.fixed_checked = true;
    }
    int m[9];
    for (int i = 0; i < 9; ++i) m[i] = sext12(b.mem[uint16_t(A_MATRIX + 4 * i)]);
    bool restart = b.mem[A_RESTART] & 0x10;
    uint32_t interval = (b.mem[A_RESTART + 4] & 0xFF) * 256u + (b.mem[A_RESTART + 8] & 0xFF);
    uint8_t qlo = ror8(b.mem[A_QCHOICE_LO] & 0xFF), qhi = ror8(b.mem[A_QCHOICE_HI] & 0xFF);
    uint16_t hc = b.mem[A_HUFF_CHOICE];
    int qentry[4], dcpair[4], acpair[4];
    for (int k = 0; k < 4; ++k) {
        qentry[k] = ((qlo >> k) & 1) | (((qhi >> k) & 1) << 1);
        dcpair[k] = (hc >> k) & 1;
        acpair[k] = (hc >> (4 + k)) & 1;
    }
    static const int comp_of_block[4] = {0, 0, 1, 2};
    const bool plain = b.knobs.coder == JB_CODER_PLAIN;
    const FastForm form = choose_fdct_quant(b.knobs.coder);
    const FdctQuant fq = form.fdct_quant;
    const ConvertMcu convert = choose_convert(b.knobs.coder);
    const ZigzagMasks& zm = zigzag_masks(form.transposed);

    const uint32_t w = b.width;
    for (uint32_t y0 = 0; y0 < b.height; y0 += 8)
        for (uint32_t x0 = 0; x0 < w; x0 += 16) {
            if (restart && interval && b.mcus_in_scan && b.mcus_in_scan % interval == 0) {
                pad_to_byte();
                put_byte(0xFF);
                put_byte(static_cast<uint8_t>(0xD0 + b.rst_next));
                b.rst_next = (b.rst_next + 1) & 7;
                b.pred[0] = b.pred[1] = b.pred[2] = 0;
            }
            alignas(32) double blk[4][64];
            convert(&b.bgr[(size_t(y0) * w + x0) * 3], w, m, blk);
            if (plain)
                for (int k = 0; k < 4; ++k) code_block(blk[k], comp_of_block[k], qentry[k], dcpair[k], acpair[k]);
            else
                for (int k = 0; k < 4; ++k)
                    code_block_fast(b, fq, zm, blk[k], comp_of_block[k], qentry[k], dcpair[k], acpair[k]);
            b.mcus_in_scan++;
            b.stats.mcus++;
        }
}

void end_scan() {
    Board& b = board();
    pad_to_byte();
    while (b.ngroup) put_byte(0xFF);  // fill bytes up to a whole word
    push_word(0xFFFFFFFFu);
    b.stats.end_marks++;
    b.scan_open = false;
}

}  // namespace jb

bool jpeg_board_parse_tables() { return jb::parse_tables(); }

double jpeg_board_qeff(int entry, int n) { return jb::board().quant[entry & 3].q[n & 63]; }

void jpeg_board_code(int pair, bool dc, int symbol, uint16_t* code, uint8_t* length) {
    const jb::HuffList& l = dc ? jb::board().dc[pair & 1] : jb::board().ac[pair & 1];
    *code = l.code[symbol & 255];
    *length = l.length[symbol & 255];
}
