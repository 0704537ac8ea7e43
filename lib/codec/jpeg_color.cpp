#include "lib/codec/jpeg_color.hpp"

#include <array>

#include "lib/buffer/wrap16.hpp"

namespace {

// The index i stands for the chroma value x = i / 4 (i below 512) or (i - 1024) / 4. The terms
// are computed exactly in integers: 226.56x = 5664 i / 100, 43.9936x = 109984 i / 10000,
// 91.4304x = 228576 i / 10000, 179.456x = 44864 i / 1000; C++ division truncates toward zero.
constexpr int signed_index(int i) { return i < 512 ? i : i - 1024; }

constexpr std::array<ChromaTerms, 1024> make_cb() {
    std::array<ChromaTerms, 1024> t{};
    for (int i = 0; i < 1024; ++i) {
        int64_t s = signed_index(i);
        t[i].first = static_cast<int16_t>((6400 + 5664 * s) / 100);
        t[i].second = static_cast<int16_t>((640000 - 109984 * s) / 10000);
    }
    return t;
}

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
        t[i].second = r;
    }
    return t;
}

}  // namespace

const std::array<ChromaTerms, 1024> YCC_CB_TABLE = make_cb();
const std::array<ChromaTerms, 1024> YCC_CR_TABLE = make_cr();

namespace {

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

template <int BPP>
inline void put_grey(uint8_t* out, int32_t yl) {
    uint8_t v = ycc_saturate(yl);
    if constexpr (BPP == 2) {
        uint16_t c = v >> 3;
        put_le16(out, static_cast<uint16_t>(c | (c << 5) | (c << 10)));
    } else {
        out[0] = out[1] = out[2] = v;
    }
}

// Luminance blocks across x blocks down (hb x vb), one chroma sample per hb x vb pixels.
template <int BPP, int HB, int VB>
void convert(uint8_t* const* rows, const int16_t (*blocks)[64]) {
    const int16_t* cb = blocks[HB * VB];
    const int16_t* cr = blocks[HB * VB + 1];
    for (int r = 0; r < 8 * VB; ++r) {
        uint8_t* out = rows[r];
        const int16_t* crow_b = cb + 8 * (r / VB);
        const int16_t* crow_r = cr + 8 * (r / VB);
        for (int bx = 0; bx < HB; ++bx) {
            const int16_t* y = blocks[(r / 8) * HB + bx] + 8 * (r % 8);
            for (int c = 0; c < 8; ++c) {
                int j = (bx * 8 + c) / HB;
                put_pixel<BPP>(out, ycc_luma(y[c]), YCC_CB_TABLE[ycc_index(crow_b[j])],
                               YCC_CR_TABLE[ycc_index(crow_r[j])]);
                out += BPP;
            }
        }
    }
}

template <int HB, int VB>
void convert_any(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) {
    if (bpp == 2)
        convert<2, HB, VB>(rows, blocks);
    else if (bpp == 4)
        convert<4, HB, VB>(rows, blocks);
    else
        convert<3, HB, VB>(rows, blocks);
}

template <int BPP>
void grey(uint8_t* const* rows, const int16_t* y) {
    for (int r = 0; r < 8; ++r) {
        uint8_t* out = rows[r];
        for (int c = 0; c < 8; ++c, out += BPP) put_grey<BPP>(out, ycc_luma(y[8 * r + c]));
    }
}

}  // namespace

void ycc_pixel(int16_t y, int16_t cb, int16_t cr, uint8_t* out, uint16_t bytes_per_pixel) {
    const ChromaTerms& b = YCC_CB_TABLE[ycc_index(cb)];
    const ChromaTerms& r = YCC_CR_TABLE[ycc_index(cr)];
    if (bytes_per_pixel == 2)
        put_pixel<2>(out, ycc_luma(y), b, r);
    else
        put_pixel<3>(out, ycc_luma(y), b, r);
}

void grey_pixel(int16_t y, uint8_t* out, uint16_t bytes_per_pixel) {
    if (bytes_per_pixel == 2)
        put_grey<2>(out, ycc_luma(y));
    else
        put_grey<3>(out, ycc_luma(y));
}

void jpeg_color_h2(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) { convert_any<2, 1>(rows, blocks, bpp); }
void jpeg_color_h1(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) { convert_any<1, 1>(rows, blocks, bpp); }
void jpeg_color_h2v2(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) { convert_any<2, 2>(rows, blocks, bpp); }

void jpeg_grey_out(uint8_t* const* rows, const int16_t (*blocks)[64], uint16_t bpp) {
    if (bpp == 2)
        grey<2>(rows, blocks[0]);
    else if (bpp == 4)
        grey<4>(rows, blocks[0]);
    else
        grey<3>(rows, blocks[0]);
}
