// Golden values of the dequantisation multipliers, the 16-bit IDCT and the colour tables,
// against a small reference written from the formulas (plain integers, explicit masking).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/util.hpp"
#include "lib/codec/codec_params.hpp"
#include "lib/codec/jpeg_color.hpp"
#include "lib/codec/jpeg_idct.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

// ---- the reference ----

const long double C[8] = {0.70710679065997L, 0.98078528105666L, 0.92387953507478L, 0.83146961788496L,
                          0.70710679065997L, 0.55557024694407L, 0.38268345093153L, 0.19509034501116L};

// Reference scale exponent: 7 minus floor(log2 q), with 0 and 1 both giving 7. For q = 16 the loop
// sees 16, 8, 4, 2 and steps s down to 3, so the coefficient pre-shift 11 - s is 8.
int ref_s(int q) {
    if (q <= 1) return 7;
    int s = 7;
    for (int t = q; t > 1; t >>= 1) --s;
    return s;
}

// two's complement 16 bits, by masking
long k16(long v) {
    // Keeps the low 16 bits and reads them as signed, so 0x8000 becomes -32768 and 0x1FFFF becomes
    // -1.
    long m = v & 0xFFFF;
    return m >= 0x8000 ? m - 0x10000 : m;
}
// C++ division truncates toward zero, so negatives are rounded down by hand to match an arithmetic
// right shift: v = -1, n = 15 gives -(1 + 32767) / 32768 = -1, not 0.
long floor_shift(long v, int n) {
    long d = 1L << n;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}
// Rounded Q15 product of 2a and c, wrapped at each step. The doubling lets factors above 0.5 fit:
// with c = 23170, a = 100 gives (200 × 23170 + 16384) >> 15 = 141, about 100 × 1.414.
long ref_mul(long a, long c) { return k16(floor_shift(k16(2 * a) * c + 16384, 15)); }

// One 8-point pass, in place. Every sum, difference and product goes through k16, so coefficients
// that overflow wrap as 16-bit registers would instead of growing.
void ref_f(long* t) {
    long u0 = k16(t[0] + t[4]), u4 = k16(t[0] - t[4]);
    long u1 = k16(t[1] + t[7]), u7 = ref_mul(k16(t[1] - t[7]), 30274);
    long u2 = k16(t[2] + t[6]), u6 = ref_mul(k16(t[2] - t[6]), 23170);
    long u3 = k16(t[3] + t[5]), u5 = ref_mul(k16(t[3] - t[5]), 12540);
    long z0 = k16(u0 + u2), z2 = k16(u0 - u2);
    long w = k16(u6 - u2);
    long z6 = k16(u4 + w), z4 = k16(u4 - w);
    long a = k16(u7 - u1), b = k16(u5 - u3);
    long z7 = k16(a + b), z5 = ref_mul(k16(a - b), 23170);
    long z1 = k16(u1 + u3), z3 = ref_mul(k16(u1 - u3), 23170);
    long e = k16(z5 - z1), f = k16(z3 - z7);
    // Outputs come in sum and difference pairs: o[i] and o[7 - i] share one term and differ in the
    // sign of the other.
    long o[8] = {k16(z0 + z1), k16(z6 + z7), k16(z4 + f),  k16(z2 + e),
                 k16(z2 - e),  k16(z4 - f),  k16(z6 - z7), k16(z0 - z1)};
    for (int i = 0; i < 8; ++i) t[i] = o[i];
}

// coefficients in zig-zag order, quantisers in zig-zag order -> samples, natural order
void ref_idct(const int16_t* zz, const uint8_t* qzz, long* out) {
    long q[64], t[64];
    // ZIGZAG_ORDER[k] is used as the natural index of zig-zag position k, so coefficients and
    // quantisers both land in row-major order before dequantisation.
    for (int k = 0; k < 64; ++k) {
        q[ZIGZAG_ORDER[k]] = qzz[k];
        t[ZIGZAG_ORDER[k]] = zz[k];
    }
    for (int i = 0; i < 64; ++i) {
        // A zero coefficient stays zero under any multiplier, so skipping it changes nothing.
        if (t[i] == 0) continue;
        int s = ref_s(int(q[i]));
        // Truncating 0.5 + m rounds to nearest, and the clamp keeps it within a signed 16-bit
        // word. At DC with q = 16: s = 3 and m is about 0.5 + 128 × 8 × 16 × 0.5 = 8192.5, giving
        // 8192.
        long double m = 0.5L + 128.0L * std::pow(2.0L, s) * q[i] * C[i / 8] * C[i % 8];
        long mult = m > 32767 ? 32767 : long(m);
        // For coefficient 10 at q = 16 the pre-shift gives 2560, and (2560 × 8192 + 16384) >> 15 =
        // 640.
        long x = k16(t[i] * (1L << (11 - s)));
        t[i] = k16(floor_shift(x * mult + 16384, 15));
    }
    // Columns first, then rows. With rounding in ref_mul and 16-bit wrap at each step, the other
    // order need not give the same bits, and the tests compare bit for bit.
    for (int j = 0; j < 8; ++j) {
        long col[8];
        for (int r = 0; r < 8; ++r) col[r] = t[8 * r + j];
        ref_f(col);
        for (int r = 0; r < 8; ++r) t[8 * r + j] = col[r];
    }
    for (int r = 0; r < 8; ++r) ref_f(t + 8 * r);
    // Scales into 8.8; anything above 4095 maps to 32767 because 4096 × 8 does not fit in 16 bits.
    // A DC-only 640 passes both stages unchanged and ends as 5120, that is 20.0.
    for (int i = 0; i < 64; ++i) out[i] = t[i] > 4095 ? 32767 : t[i] < -4096 ? -32768 : t[i] * 8;
}

// A failed call is reported through EXPECT, not thrown, and the caller then gets r as the call
// left it (it starts null). Callers release the table with far_free.
QuantDerived* derive(const uint8_t* qzz) {
    void* r = nullptr;
    EXPECT_EQ(jpeg_quant_derived(DIR_DECODE, qzz, &r), 0);
    return static_cast<QuantDerived*>(r);
}

}  // namespace

using Idct = zt::MachineTest;

TEST_F(Idct, ScaleExponents) {
    const int want[][2] = {{0, 7},  {1, 7},  {2, 6},  {3, 6},  {4, 5},  {7, 5},   {8, 4},   {15, 4},
                           {16, 3}, {31, 3}, {32, 2}, {63, 2}, {64, 1}, {127, 1}, {128, 0}, {255, 0}};
    for (auto& w : want) EXPECT_EQ(quant_scale_exponent(uint8_t(w[0])), w[1]) << w[0];
}

// Each quantiser 1..255 is tried as a uniform table; the bound check shows the reference's 32767
// clamp is never reached by any of them.
TEST_F(Idct, MultipliersFromTheLiteralFactors) {
    uint8_t q[64];
    for (int v = 1; v <= 255; ++v) {
        std::memset(q, v, 64);
        QuantDerived* d = derive(q);
        for (int i = 0; i < 64; ++i) {
            int s = ref_s(v);
            long double m = 0.5L + 128.0L * std::pow(2.0L, s) * v * C[i / 8] * C[i % 8];
            ASSERT_EQ(d->multiplier[i], long(m)) << v << " " << i;
            ASSERT_EQ(d->shift[i], 11 - s);
            ASSERT_LT(d->multiplier[i], 32767);
        }
        far_free(d);
    }
    // quantiser 1: shift 4, multipliers near 16384 c(u) c(v); 128..255: shift 11
    std::memset(q, 1, 64);
    QuantDerived* d = derive(q);
    EXPECT_EQ(d->shift[0], 4);
    EXPECT_EQ(d->multiplier[0], 8192);   // 16384 x 0.5
    // Index 9 is row 1, column 1, so it uses C[1] twice.
    EXPECT_EQ(d->multiplier[9], 15760);  // 16384 x 0.98078...^2
    far_free(d);
    std::memset(q, 200, 64);
    d = derive(q);
    EXPECT_EQ(d->shift[63], 11);
    far_free(d);
    // Preset to 1 so the check can tell the pointer was left untouched while direction 3 still
    // returns 0.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(jpeg_quant_derived(3, q, &none), 0);
    EXPECT_EQ(none, reinterpret_cast<void*>(1)) << "other directions build nothing";
}

TEST_F(Idct, DcOnlyBlock) {
    uint8_t q[64];
    std::memset(q, 16, 64);
    QuantDerived* d = derive(q);
    int16_t block[64] = {10};
    jpeg_idct(block, d);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 5120) << i;
    // saturation: 128 or more gives 32767 (not 32760), below -128 gives -32768
    int16_t hi[64] = {100};
    // 100 dequantises to 6400, beyond 4095, so the final step saturates.
    jpeg_idct(hi, d);
    EXPECT_EQ(hi[0], 32767);
    int16_t lo[64] = {-100};
    jpeg_idct(lo, d);
    EXPECT_EQ(lo[27], -32768);
    far_free(d);
}

TEST_F(Idct, BitExactToTheReferenceAndCloseToTheCosineSum) {
    // Fixed seed, so a failing round reproduces.
    std::mt19937 rng(42);
    const uint8_t* tables[3] = {STD_LUMA_QUANT, STD_CHROMA_QUANT, nullptr};
    uint8_t flat[64];
    std::memset(flat, 1, 64);
    for (int round = 0; round < 3000; ++round) {
        uint8_t qzz[64];
        // Rounds cycle through scaled luma, scaled chroma and random quantisers 1..255; round 7, a
        // chroma round, is replaced by all ones, the case of shift 4.
        if (round % 3 == 2) {
            for (int k = 0; k < 64; ++k) qzz[k] = uint8_t(1 + rng() % 255);
        } else {
            ASSERT_EQ(jpeg_scale_qtable(round % 3 ? tables[1] : tables[0], uint16_t(1 + rng() % 255), qzz), 0);
        }
        if (round == 7) std::memcpy(qzz, flat, 64);
        int16_t block[64] = {};
        int nonzero = 1 + rng() % 20;
        bool wild = round % 10 == 9;  // coefficients far outside what an encoder makes: 16-bit wrap
        for (int n = 0; n < nonzero; ++n) {
            int k = n == 0 ? 0 : int(rng() % 64);
            // realistic magnitudes: dequantised AC terms within +-150, DC within +-600
            int limit = (k == 0 ? 600 : 150) / qzz[k];
            if (limit < 1) limit = 1;
            block[k] = int16_t(wild ? int(rng() % 65536) - 32768 : int(rng() % (2 * limit + 1)) - limit);
        }
        long ref[64];
        ref_idct(block, qzz, ref);
        // the plain form, and the one the decoder takes on this machine (from natural order)
        int16_t ours[64], natural[64];
        std::memcpy(ours, block, sizeof ours);
        // The zig-zag copy is scattered into natural order for jpeg_idct_natural; both forms must
        // equal the reference exactly.
        for (int k = 0; k < 64; ++k) natural[ZIGZAG_ORDER[k]] = block[k];
        QuantDerived* d = derive(qzz);
        jpeg_idct(ours, d);
        jpeg_idct_natural(natural, d);
        far_free(d);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(ours[i], ref[i]) << "round " << round << " sample " << i;
        for (int i = 0; i < 64; ++i) ASSERT_EQ(natural[i], ref[i]) << "round " << round << " sample " << i;
        if (wild) continue;
        // the transform is a DCT: compare with the cosine sum where nothing saturates
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y) {
                double sum = 0;
                for (int k = 0; k < 64; ++k) {
                    int nat = ZIGZAG_ORDER[k];
                    int u = nat / 8, v = nat % 8;
                    double cu = u ? 1 : 1 / std::sqrt(2.0), cv = v ? 1 : 1 / std::sqrt(2.0);
                    // Textbook 2-D inverse DCT of the dequantised terms, 1/sqrt 2 at zero
                    // frequency; x follows the row frequency u and y the column frequency v,
                    // matching ours[8x + y].
                    sum += cu * cv * block[k] * qzz[k] * std::cos((2 * x + 1) * u * M_PI / 16) *
                           std::cos((2 * y + 1) * v * M_PI / 16);
                }
                double sample = sum / 4;  // level-shifted sample
                // Samples beyond ±120 may reach the saturation at ±128, so only the rest are
                // compared, at 1/256 scale with 1.5 tolerance for fixed-point rounding.
                if (std::fabs(sample) > 120) continue;
                EXPECT_NEAR(ours[8 * x + y] / 256.0, sample, 1.5) << round;
            }
    }
}

TEST(Color, TableEntries) {
    // x = 0: 64 in blue and red, 64 in green altogether (0.5 after the division by 128)
    EXPECT_EQ(YCC_CB_TABLE[0].first, 64);
    EXPECT_EQ(YCC_CB_TABLE[0].second + YCC_CR_TABLE[0].first, 64);
    EXPECT_EQ(YCC_CR_TABLE[0].second, 64);
    // x = 0.25 and -0.25
    EXPECT_EQ(YCC_CB_TABLE[1].first, 120);
    EXPECT_EQ(YCC_CB_TABLE[1].second, 53);
    EXPECT_EQ(YCC_CR_TABLE[1].first, -22);
    EXPECT_EQ(YCC_CR_TABLE[1].second, 108);
    EXPECT_EQ(YCC_CB_TABLE[1023].first, 7);
    EXPECT_EQ(YCC_CB_TABLE[1023].second, 74);
    EXPECT_EQ(YCC_CR_TABLE[1023].first, 22);
    EXPECT_EQ(YCC_CR_TABLE[1023].second, 19);
    // the eight red-term exceptions, one step toward zero
    const int exceptions[][2] = {{125, 5671},  {250, 11279},  {375, 16887},  {500, 22495},
                                 {899, -5543}, {774, -11151}, {649, -16759}, {524, -22367}};
    for (auto& e : exceptions) EXPECT_EQ(YCC_CR_TABLE[e[0]].second, e[1]) << e[0];
    // every entry: the truncated exact value (rational arithmetic), apart from the exceptions
    for (int i = 0; i < 1024; ++i) {
        // The 1024 entries are indexed by a 10-bit two's complement step, so index 1023 is s = -1.
        // C++ division truncates toward zero like the tables: i = 1 gives (6400 + 5664) / 100 =
        // 120.
        long s = i < 512 ? i : i - 1024;
        auto trunc_div = [](long n, long d) { return n / d; };
        EXPECT_EQ(YCC_CB_TABLE[i].first, trunc_div(6400 + 5664 * s, 100)) << i;
        EXPECT_EQ(YCC_CB_TABLE[i].second, trunc_div(640000 - 109984 * s, 10000)) << i;
        EXPECT_EQ(YCC_CR_TABLE[i].first, trunc_div(-228576 * s, 10000)) << i;
        long red = trunc_div(64000 + 44864 * s, 1000);
        // Multiples of 125 are exactly where 44864 × s divides by 1000, so truncation loses
        // nothing there and the table sits one step nearer zero: s = 125 gives 5672, the table
        // holds 5671. Within -512..511 those are the eight listed.
        bool exception = s != 0 && s % 125 == 0;
        EXPECT_EQ(YCC_CR_TABLE[i].second, exception ? (red > 0 ? red - 1 : red + 1) : red) << i;
    }
}

TEST(Color, PixelConversion) {
    // Y' from the 8.8 level-shifted sample
    EXPECT_EQ(ycc_luma(-32768), 0);
    // The expected luma values fit (v + 32768) / 2: 2560 gives 35328 / 2 = 17664 = 138 × 128. The
    // index values fit v >> 6 kept to 10 bits: 256 gives 4, -64 gives -1, read as 1023.
    EXPECT_EQ(ycc_luma(0), 128 * 128);
    EXPECT_EQ(ycc_luma(32767), 32767);
    EXPECT_EQ(ycc_luma(256 * 10), 138 * 128);
    EXPECT_EQ(ycc_index(0), 0);
    EXPECT_EQ(ycc_index(-64), 1023);
    EXPECT_EQ(ycc_index(256), 4);
    // grey: no rounding term; 127.9 gives 255, -128 gives 0
    uint8_t px[4] = {9, 9, 9, 0x77};
    grey_pixel(32767, px, 4);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 0x77) << "the fourth byte is not written";
    grey_pixel(-32768, px, 3);
    EXPECT_EQ(px[1], 0);
    // 767 / 256 is 2.996, plus 128 is 130.99, and with no rounding term it stays 130.
    grey_pixel(2 * 256 + 255, px, 3);  // 130.99 truncates to 130
    EXPECT_EQ(px[0], 130);
    // neutral chroma: each channel gains 0.5 before truncation
    ycc_pixel(int16_t(10 * 256 + 128), 0, 0, px, 3);  // sample 138.5
    EXPECT_EQ(px[0], 139);
    EXPECT_EQ(px[1], 139);
    EXPECT_EQ(px[2], 139);
    // out of gamut: clamped, never wrapped (a bright yellow-blue extreme)
    // white with the strongest blue and red chroma: sums near 61800 and 55800 (in 16 bits
    // these would read as negative), clamped to 255
    ycc_pixel(32767, 32767, 32767, px, 3);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[1], 121);
    // black with the weakest: far below zero, clamped to 0
    ycc_pixel(-32768, int16_t(-32768), int16_t(-32768), px, 3);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[1], 135);
    // 5-5-5: top five bits of blue, green, red
    uint8_t w[2];
    ycc_pixel(32767, 0, 0, w, 2);
    EXPECT_EQ(get_le16(w), 0x7FFF);
    // Sample 8 in each channel: 8 >> 3 = 1 in every 5-bit field.
    grey_pixel(int16_t((8 - 128) * 256), w, 2);  // 8 -> 1 in each channel
    EXPECT_EQ(get_le16(w), (1 << 10) | (1 << 5) | 1);
}

TEST(Color, SaturationClampsInsteadOfWrapping) {
    // The expected values fit a division by 128 clamped to 0..255: 127 gives 0, 128 gives 1. 49152
    // and 61800 lie above the signed 16-bit range and must still clamp high.
    EXPECT_EQ(ycc_saturate(-29000), 0);
    EXPECT_EQ(ycc_saturate(-1), 0);
    EXPECT_EQ(ycc_saturate(0), 0);
    EXPECT_EQ(ycc_saturate(127), 0);
    EXPECT_EQ(ycc_saturate(128), 1);
    EXPECT_EQ(ycc_saturate(32767), 255);
    EXPECT_EQ(ycc_saturate(49152), 255);
    EXPECT_EQ(ycc_saturate(61800), 255);
}

TEST(Color, Converters) {
    // blocks: Y left 0 (sample 128), Y right +64, Cb, Cr neutral; 4-byte pixels
    int16_t blocks[6][64] = {};
    // Block 1 is the right luma block at +64, so its pixels read 192; with 4-byte pixels the
    // fourth byte keeps its 0xEE fill.
    for (int i = 0; i < 64; ++i) blocks[1][i] = 64 * 256;
    uint8_t rows[8][16 * 4];
    std::memset(rows, 0xEE, sizeof rows);
    uint8_t* r[8];
    for (int i = 0; i < 8; ++i) r[i] = rows[i];
    jpeg_color_h2(r, blocks, 4);
    EXPECT_EQ(rows[0][0], 128);
    EXPECT_EQ(rows[0][3], 0xEE);
    EXPECT_EQ(rows[7][8 * 4], 192);
    // chroma sample j serves pixels 2j and 2j + 1
    blocks[2][3] = 40 * 256;  // Cb +40 at column 3 of row 0
    jpeg_color_h2(r, blocks, 3);
    EXPECT_EQ(rows[0][6 * 3], rows[0][7 * 3]);
    EXPECT_GT(rows[0][6 * 3], rows[0][5 * 3]);
    EXPECT_EQ(rows[0][8 * 3], rows[0][9 * 3]);
    // 2 x 2: the chroma sample at row 1, column 2 serves rows 2-3, columns 4-5
    int16_t b4[6][64] = {};
    // In 2 × 2 mode blocks 0..3 are luma, so block 4 is Cb; index 8 + 2 is row 1, column 2.
    b4[4][8 + 2] = 40 * 256;
    uint8_t rows16[16][16 * 3];
    uint8_t* r16[16];
    for (int i = 0; i < 16; ++i) r16[i] = rows16[i];
    jpeg_color_h2v2(r16, b4, 3);
    EXPECT_GT(rows16[2][4 * 3], 190);
    EXPECT_EQ(rows16[3][5 * 3], rows16[2][4 * 3]);
    EXPECT_EQ(rows16[1][4 * 3], 128);
    EXPECT_EQ(rows16[4][4 * 3], 128);
    // 1 x 1 and grey write 8 pixels per row
    uint8_t rows8[8][8 * 2];
    uint8_t* r8[8];
    for (int i = 0; i < 8; ++i) r8[i] = rows8[i];
    // Block 0 of b4 is zero, so every pixel sits at level 128 and each field is 128 >> 3 = 16;
    // rows8[7] + 14 is the last pixel of the last row.
    jpeg_color_h1(r8, b4, 2);
    EXPECT_EQ(get_le16(rows8[0]), (16 << 10) | (16 << 5) | 16);
    jpeg_grey_out(r8, b4, 2);
    EXPECT_EQ(get_le16(rows8[7] + 14), (16 << 10) | (16 << 5) | 16);
}

TEST(Color, ConvertersAgreeWithThePixelFormula) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        int16_t blocks[6][64];
        for (auto& b : blocks)
            for (int16_t& v : b) {
                // One value in eight is forced to each extreme, so clamping is hit often.
                int kind = int(rng() % 8);
                v = int16_t(kind == 0 ? 32767 : kind == 1 ? -32768 : int(rng() % 65536) - 32768);
            }
        for (uint16_t bpp : {2, 3, 4}) {
            struct {
                void (*fn)(uint8_t* const*, const int16_t (*)[64], uint16_t);
                int hb, vb;
            } kinds[] = {{jpeg_color_h2, 2, 1}, {jpeg_color_h1, 1, 1}, {jpeg_color_h2v2, 2, 2}};
            for (auto& k : kinds) {
                uint8_t rows[16][16 * 4] = {};
                uint8_t* r[16];
                for (int i = 0; i < 16; ++i) r[i] = rows[i];
                k.fn(r, blocks, bpp);
                // Luma blocks come first in raster order, hb × vb of them, then Cb and Cr; ci
                // picks the chroma sample covering hb columns and vb rows.
                int cb = k.hb * k.vb, cr = cb + 1;
                for (int y = 0; y < 8 * k.vb; ++y)
                    for (int x = 0; x < 8 * k.hb; ++x) {
                        int16_t luma = blocks[(y / 8) * k.hb + x / 8][8 * (y % 8) + x % 8];
                        int ci = 8 * (y / k.vb) + x / k.hb;
                        uint8_t want[4] = {};
                        ycc_pixel(luma, blocks[cb][ci], blocks[cr][ci], want, bpp);
                        // Only three bytes are compared for 4-byte pixels because the fourth is
                        // not written.
                        ASSERT_EQ(0, std::memcmp(want, rows[y] + x * bpp, bpp == 4 ? 3 : bpp))
                            << "round " << round << " bpp " << bpp << " hb " << k.hb << " vb " << k.vb << " at " << x
                            << "," << y;
                    }
            }
        }
    }
}
