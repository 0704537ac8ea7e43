/*
 * Counts pixels into a 15-bit colour-code histogram and turns that histogram into a palette of at
 * most 256 colours. pal_histogram reduces each pixel of a 16, 24 or 32-bit row to its code and
 * raises that bin's count. pal_build then groups bins into code intervals, splits the widest
 * intervals and writes one colour per interval, and pal_pad fills the rest of the palette with
 * midpoints. code15_to_rgb undoes the bit interleaving, so that bins can be averaged as colours.
 */
#include "lib/buffer/palette.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lib/buffer/byte_order.hpp"

namespace {

constexpr uint16_t kMaxColours = 256;

// first and last are inclusive bin numbers. count is the pixel total gathered in step 1, and only
// step 1 reads it.
struct PalInterval {
    uint16_t first = 0;
    uint16_t last = 0;
    uint32_t count = 0;
};

void count_pixel(ColorHistogram* hist, uint8_t r, uint8_t g, uint8_t b) {
    uint16_t& c = hist->count[rgb_code15(r, g, b)];
    // Stops at 65535 instead of wrapping to 0.
    if (c != 0xFFFF) ++c;
}

}  // namespace

int16_t code15_to_rgb(uint16_t code, uint8_t* r, uint8_t* g, uint8_t* b) {
    unsigned R = 0, G = 0, B = 0;
    // Reads the code as five 3-bit groups, taken from the top down; each group holds one bit of R,
    // G and B in that order. Example: code 7 (only the lowest group set) gives R = G = B = 8.
    for (int k = 4; k >= 0; --k) {
        unsigned triple = (code >> (3 * k)) & 7;
        R = (R << 1) | (triple >> 2);
        G = (G << 1) | ((triple >> 1) & 1);
        B = (B << 1) | (triple & 1);
    }
    *r = static_cast<uint8_t>(R << 3);
    *g = static_cast<uint8_t>(G << 3);
    *b = static_cast<uint8_t>(B << 3);
    return 0;
}

void pal_histogram(const uint8_t* row, int16_t width, int16_t bits, ColorHistogram* hist, int16_t byte_order) {
    if (width <= 0) return;
    switch (bits) {
        case 16:
            for (int32_t i = 0; i < width; ++i) {
                // Words are read little-endian whatever byte_order says. Each 5-bit field is moved
                // to the top of a byte, so rgb_code15 picks the same five bits back out.
                unsigned w = get_le16(row + 2 * i);
                count_pixel(hist, static_cast<uint8_t>(((w >> 10) & 31) << 3),
                            static_cast<uint8_t>(((w >> 5) & 31) << 3), static_cast<uint8_t>((w & 31) << 3));
            }
            break;
        case 24:
        case 32: {
            int step = bits / 8;
            for (int32_t i = 0; i < width; ++i) {
                const uint8_t* p = row + step * i;
                if (byte_order == 1)
                    count_pixel(hist, p[2], p[1], p[0]);
                else
                    count_pixel(hist, p[0], p[1], p[2]);
            }
            break;
        }
        default: break;
    }
}

uint16_t pal_build(uint32_t target, const ColorHistogram* hist, uint16_t bins, uint8_t* palette, uint16_t N,
                   int16_t mode) {
    // A mode other than 0, or N of 0, writes nothing and returns 0.
    if (mode != 0 || N == 0) return 0;
    if (bins > COLOR_CODES) bins = COLOR_CODES;
    // N intervals at all times, in an array of the palette's size: the build takes no host
    // memory, so it cannot fail.
    if (N > kMaxColours) N = kMaxColours;
    const uint16_t* h = hist->count;
    PalInterval iv[kMaxColours] = {};
    uint32_t k = 0;

    // 1. Cut the code range into intervals of about `target` pixels each.
    uint32_t p = 0;
    // Each interval starts at a non-empty bin and takes in the following bins, empty or not, until
    // it holds target pixels. Example: with target 100 and counts 60, 0, 50, one interval covers
    // all three bins with 110 pixels. With target 0, each interval is a single non-empty bin. Bins
    // left over once N intervals exist belong to no interval.
    while (p < bins && k < N) {
        while (p < bins && h[p] == 0) ++p;
        if (p >= bins) break;
        PalInterval& cur = iv[k];
        cur.first = static_cast<uint16_t>(p);
        cur.count = h[p];
        ++p;
        while (cur.count < target && p < bins) cur.count += h[p++];
        cur.last = static_cast<uint16_t>(p - 1);
        ++k;
    }

    // 2. Merge neighbours whose first colours are (nearly) the same.
    for (uint32_t r = 0; k > 0 && r < k - 1; ++r) {
        uint8_t r1, g1, b1, r2, g2, b2;
        code15_to_rgb(iv[r].first, &r1, &g1, &b1);
        code15_to_rgb(iv[r + 1].first, &r2, &g2, &b2);
        if (std::abs(r1 - r2) < 7 && std::abs(g1 - g2) < 7 && std::abs(b1 - b2) < 7) {
            iv[r].last = iv[r + 1].last;
            std::copy(iv + r + 2, iv + N, iv + r + 1);
            iv[N - 1] = PalInterval{};
            --k;
        }
    }

    // 3. Split the widest interval while there is room for more colours.
    while (k < N && k < bins) {
        uint32_t widest = 0;
        int32_t span = -1;
        for (uint32_t j = 0; j < k; ++j) {
            int32_t s = int32_t(iv[j].last) - int32_t(iv[j].first);
            if (s > span) {
                span = s;
                widest = j;
            }
        }
        if (span < 7) break;
        uint16_t first = iv[widest].first, last = iv[widest].last;
        uint16_t m = static_cast<uint16_t>((uint32_t(first) + last) / 2);
        iv[widest].last = m;
        PalInterval upper;
        upper.first = static_cast<uint16_t>(m + 1);
        upper.last = last;
        // Moves the intervals after the widest one up by one place. The slot dropped off the end
        // is unused, since k < N.
        std::copy_backward(iv + widest + 1, iv + N - 1, iv + N);
        iv[widest + 1] = upper;
        ++k;
    }

    // 4. One colour per interval: the pixel-weighted mean of its bins.
    uint16_t n = 0;
    uint8_t* out = palette;
    for (uint32_t j = 0; j < k; ++j) {
        uint8_t r, g, b;
        // A one-bin interval takes that bin's colour directly. An interval whose bins hold no
        // pixels produces no entry, so n can end up below k.
        if (iv[j].first == iv[j].last) {
            if (h[iv[j].first] == 0) continue;
            code15_to_rgb(iv[j].first, &r, &g, &b);
        } else {
            uint32_t sr = 0, sg = 0, sb = 0, total = 0;
            for (uint32_t bin = iv[j].first; bin <= iv[j].last; ++bin) {
                // Once any channel sum reaches 0xFF000000, the remaining bins are left out of the
                // mean. The largest single addition (65535 x 248) then still fits in 32 bits.
                if (sr >= 0xFF000000u || sg >= 0xFF000000u || sb >= 0xFF000000u) continue;
                uint32_t c = h[bin];
                uint8_t br, bg, bb;
                code15_to_rgb(static_cast<uint16_t>(bin), &br, &bg, &bb);
                sr += c * br;
                sg += c * bg;
                sb += c * bb;
                total += c;
            }
            if (total == 0) continue;
            r = static_cast<uint8_t>(sr / total);
            g = static_cast<uint8_t>(sg / total);
            b = static_cast<uint8_t>(sb / total);
        }
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out += 3;
        ++n;
    }
    return pal_pad(palette, n, N);
}

// The palette must have room for N entries. Each round picks the neighbouring pair with the
// largest sum of channel differences, taking the first such pair on a tie, and inserts their
// truncated per-channel mean between them. Example: (0,0,0) and (10,4,0) gain (5,2,0) between
// them.
uint16_t pal_pad(uint8_t* palette, uint16_t n, uint16_t N) {
    if (n >= N) return n;
    for (;;) {
        if (n <= 1) return n;
        int best = -1;
        uint32_t i_best = 0;
        for (uint32_t i = 0; i + 1 < n; ++i) {
            const uint8_t* a = palette + 3 * i;
            const uint8_t* b = a + 3;
            int d = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
            if (d > best) {
                best = d;
                i_best = i;
            }
        }
        if (best < 2) return n;
        uint8_t* a = palette + 3 * i_best;
        // Moves entries i_best + 1 to n - 1 up by one entry, which opens the slot after entry
        // i_best.
        std::memmove(a + 6, a + 3, 3 * (size_t(n) - 1 - i_best));
        uint8_t* b = a + 6;
        a[3] = static_cast<uint8_t>((a[0] + b[0]) / 2);
        a[4] = static_cast<uint8_t>((a[1] + b[1]) / 2);
        a[5] = static_cast<uint8_t>((a[2] + b[2]) / 2);
        ++n;
        if (n >= N) return n;
    }
}
