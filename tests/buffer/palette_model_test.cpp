// Palette building and mapping against an independent model of the same algorithms
// (palette_model.py, written from their description). The expected values below are what the
// model printed; run it again after changing a test image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer_support.hpp"
#include "lib/buffer/palette.hpp"
#include "lib/buffer/reduce.hpp"
#include "lib/buffer/vbuf.hpp"
#include "support/machine_test.hpp"

namespace {

// One test image and what the model gives for it: the colour count that pal_build should return, a
// hash of dst's 768-byte palette, and a hash of all its index rows joined top-down.
struct Expected {
    const char* kind;
    int16_t width, height;
    uint32_t seed;
    uint16_t colours;
    uint64_t palette_hash, index_hash;
};

const Expected kExpected[] = {
    {"random", 16, 16, 1u, 256, 0x987a71aad89be995ull, 0xfe830edbe6d8045aull},
    {"gradient", 61, 37, 2u, 256, 0x47bd215c7a68f863ull, 0xf7d31298112d16d5ull},
    {"few", 45, 29, 3u, 256, 0xf3cb560123694a89ull, 0x160afd6b2764cdbfull},
    {"words", 33, 21, 4u, 256, 0x22b583de6a93b758ull, 0x04f28e7dbab32fbaull},
    {"pair", 7, 5, 6u, 9, 0x5c4b0ca916cc1fa5ull, 0x2f297fd3dd214651ull},
    {"smooth", 301, 200, 5u, 256, 0xf85e10189035b6d4ull, 0x293c1af60649aa10ull},
};

// A 32-bit xorshift with shifts 13, 17 and 5, so each seed always yields the pixels the model saw.
// A zero seed would stay zero, and every seed in kExpected is non-zero.
struct Gen {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

struct Px {
    uint8_t r, g, b;
    uint16_t word;  // the 16-bit pixel, for "words"
};

// Builds w × h pixels row by row; an unknown kind gives none.
std::vector<Px> image(const std::string& kind, int w, int h, uint32_t seed) {
    Gen g{seed};
    std::vector<Px> px;
    if (kind == "random") {
        for (int i = 0; i < w * h; ++i) {
            uint32_t v = g.next();
            px.push_back({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0});
        }
    } else if (kind == "gradient") {
        // Divides by w - 1 and h - 1, so a gradient needs a width and a height of at least 2 (61
        // and 37 here).
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px.push_back({uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x + y) * 3), 0});
    } else if (kind == "few") {
        // Nine random colours are drawn, each from three separate draws, and then each pixel picks
        // one of them with next() % 9.
        Px cols[9];
        for (auto& c : cols) {
            uint8_t r = uint8_t(g.next()), gg = uint8_t(g.next() >> 8), b = uint8_t(g.next() >> 16);
            c = {r, gg, b, 0};
        }
        for (int i = 0; i < w * h; ++i) px.push_back(cols[g.next() % 9]);
    } else if (kind == "words") {
        for (int i = 0; i < w * h; ++i) {
            uint16_t v = uint16_t(g.next());
            // Each draw is split 5-5-5 from bit 10 downward and each field is shifted left by 3,
            // so 0x7FFF gives 248, 248, 248. Bit 15 reaches only word.
            px.push_back({uint8_t(((v >> 10) & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t((v & 31) << 3), v});
        }
    } else if (kind == "pair") {
        // Two colours that differ only in blue (0 or 8), chosen by the draw's low bit.
        for (int i = 0; i < w * h; ++i) px.push_back(g.next() & 1 ? Px{0, 0, 0, 0} : Px{0, 0, 8, 0});
    } else if (kind == "smooth") {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t n = g.next() & 15;
                // Channels wrap in uint8_t: at x = 40, red is 280 + n, stored as 24 + n.
                px.push_back({uint8_t(x * 7 + n), uint8_t(y * 5 + n), uint8_t(x * y / 40 + n), 0});
            }
    }
    return px;
}

uint64_t fnv1a64(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    // For each byte, XOR it in and then multiply, all in wrapping 64-bit arithmetic.
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// The image as a buffer of the given depth and byte order.
VBuf load(const std::vector<Px>& px, int16_t w, int16_t h, int16_t bits, uint8_t order) {
    VBuf v{};
    EXPECT_EQ(vbuf_init(&v, w, h, bits), 0);
    v.byte_order = order;
    EXPECT_EQ(vbuf_alloc(&v, VBUF_ALLOC_NO_CONV), 1);
    for (int16_t r = 0; r < h; ++r) {
        std::vector<uint8_t> row(v.row_bytes);
        for (int x = 0; x < w; ++x) {
            const Px& p = px[size_t(r) * w + x];
            // 16-bit pixels are stored low byte first. 24- and 32-bit pixels are stored as R, G, B
            // for order 0 or B, G, R for order 1, and the 32-bit fourth byte is the column number,
            // so the shared hashes require the reduction to ignore it.
            uint8_t* d = row.data() + x * (bits / 8);
            if (bits == 16) {
                d[0] = uint8_t(p.word), d[1] = uint8_t(p.word >> 8);
            } else {
                d[0] = order ? p.b : p.r;
                d[1] = p.g;
                d[2] = order ? p.r : p.b;
                if (bits == 32) d[3] = uint8_t(x);
            }
        }
        EXPECT_EQ(vbuf_write_row(&v, row.data(), r, v.row_bytes), v.row_bytes);
    }
    return v;
}

}  // namespace

using PaletteModel = zt::MachineTest;

TEST_F(PaletteModel, ReductionMatchesTheIndependentModel) {
    for (const auto& e : kExpected) {
        std::string kind = e.kind;
        auto px = image(kind, e.width, e.height, e.seed);
        struct Form {
            int16_t bits;
            uint8_t order;
        };
        // "words" is tried only at 16 bits because its colours are held in word. Every form of a
        // kind is held to the same hashes.
        std::vector<Form> forms = kind == "words" ? std::vector<Form>{{16, 0}, {16, 1}}
                                                  : std::vector<Form>{{24, 0}, {24, 1}, {32, 0}, {32, 1}};
        for (auto f : forms) {
            SCOPED_TRACE(kind + " " + std::to_string(f.bits) + " bits, order " + std::to_string(f.order));
            VBuf src = load(px, e.width, e.height, f.bits, f.order), dst{};
            ASSERT_EQ(reduce_to_256(&src, &dst, 0, 256), 1);
            EXPECT_EQ(fnv1a64(dst.palette, 768), e.palette_hash);
            std::vector<uint8_t> idx;
            for (int16_t r = 0; r < e.height; ++r) {
                std::vector<uint8_t> row(e.width);
                ASSERT_EQ(vbuf_read_row(&dst, row.data(), r, e.width), e.width);
                idx.insert(idx.end(), row.begin(), row.end());
            }
            EXPECT_EQ(fnv1a64(idx.data(), idx.size()), e.index_hash);
            // The number of colours built, through the palette step alone.
            ColorHistogram* h = new ColorHistogram{};
            // Each pixel is counted under the rgb_code15 of its colour.
            for (const auto& p : px) h->count[rgb_code15(p.r, p.g, p.b)]++;
            uint8_t pal[768] = {};
            // The first argument is the pixel count divided by 256: 16 × 16 gives 1, and 301 × 200
            // (60200) gives 235.
            EXPECT_EQ(pal_build((uint32_t(e.width) * e.height) >> 8, h, COLOR_CODES, pal, 256, 0), e.colours);
            delete h;
            vbuf_free(&src);
            vbuf_free(&dst);
        }
    }
}
