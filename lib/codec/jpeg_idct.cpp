#include "lib/codec/jpeg_idct.hpp"

#include <cmath>

#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/wrap16.hpp"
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

// The 1-D transform over 8 values spaced `step` apart; every sum and difference wraps at 16 bits.
void idct_1d(const int16_t* in, int16_t* out, int step) {
    int16_t t0 = in[0], t1 = in[step], t2 = in[2 * step], t3 = in[3 * step];
    int16_t t4 = in[4 * step], t5 = in[5 * step], t6 = in[6 * step], t7 = in[7 * step];
    int16_t u0 = add16(t0, t4), u4 = sub16(t0, t4);
    int16_t u1 = add16(t1, t7), u7 = mul(sub16(t1, t7), 30274);
    int16_t u2 = add16(t2, t6), u6 = mul(sub16(t2, t6), 23170);
    int16_t u3 = add16(t3, t5), u5 = mul(sub16(t3, t5), 12540);
    int16_t z0 = add16(u0, u2), z2 = sub16(u0, u2);
    int16_t w = sub16(u6, u2);
    int16_t z6 = add16(u4, w), z4 = sub16(u4, w);
    int16_t a = sub16(u7, u1), b = sub16(u5, u3);
    int16_t z7 = add16(a, b), z5 = mul(sub16(a, b), 23170);
    int16_t z1 = add16(u1, u3), z3 = mul(sub16(u1, u3), 23170);
    int16_t e = sub16(z5, z1), f = sub16(z3, z7);
    out[0] = add16(z0, z1);
    out[7 * step] = sub16(z0, z1);
    out[3 * step] = add16(z2, e);
    out[4 * step] = sub16(z2, e);
    out[1 * step] = add16(z6, z7);
    out[6 * step] = sub16(z6, z7);
    out[2 * step] = add16(z4, f);
    out[5 * step] = sub16(z4, f);
}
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

void jpeg_idct(int16_t* block, const QuantDerived* q) {
    int16_t t[64];
    for (int k = 0; k < 64; ++k) t[ZIGZAG_ORDER[k]] = block[k];
    for (int i = 0; i < 64; ++i) {
        if (t[i] == 0) continue;
        int16_t x = wrap16(int32_t(uint32_t(uint16_t(t[i])) << q->shift[i]));
        t[i] = wrap16(sar32(int32_t(x) * int32_t(q->multiplier[i]) + 16384, 15));
    }
    for (int j = 0; j < 8; ++j) idct_1d(t + j, t + j, 8);
    for (int r = 0; r < 8; ++r) idct_1d(t + 8 * r, block + 8 * r, 1);
    for (int i = 0; i < 64; ++i) {
        int16_t v = block[i];
        block[i] = v > 4095 ? int16_t(32767) : v < -4096 ? int16_t(-32768) : int16_t(v * 8);
    }
}
