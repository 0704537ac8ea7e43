// Window set-up and the tile walk: how a picture is cut into tiles, bands, steps (one MCU row
// of a band's width) and slices (the piece one call of the MCU-row decoder covers).
#include <cstdint>

#include "lib/codec/jpeg_decoder.hpp"

namespace {

// Rounds v up to a multiple of m, summing in 64 bits so a v near the 32-bit limit cannot wrap
// before the division; v=100, m=16 gives 115/16=7, so 112. m must not be 0.
uint32_t round_up(uint32_t v, uint32_t m) { return static_cast<uint32_t>((uint64_t(v) + m - 1) / m * m); }

}  // namespace

// Checks the sizes, picks tile, band shape and band size, then the slice width, and fills the
// walker. It writes the chosen tile and band sizes back into p. It returns 0, ERR_SIZE, ERR_TILE
// or ERR_BAND.
int16_t jpeg_setup_window(CodecParams* p, BandWalker* w) {
    const uint32_t W = p->width, H = p->height;
    const uint32_t MW = w->mcu_width, MH = w->mcu_height;
    if (W == 0 || H == 0) return ERR_SIZE;
    if (MW == 0 || MH == 0 || w->pixel_bits == 0) return ERR_BAND;
    w->image_width = W;
    w->image_height = H;

    // Tiles: a tile size below the image size must be a whole number of MCUs; otherwise the
    // image is one tile, padded to whole MCUs.
    uint32_t TW, TWp, TH, THp;
    // A tile at least as wide as the image makes the image one tile, padded to whole MCUs: W=100,
    // MW=16 gives TWp=112.
    if (p->tile_width < W) {
        if (p->tile_width == 0 || p->tile_width % MW != 0) return ERR_TILE;
        TW = TWp = p->tile_width;
    } else {
        TW = W;
        p->tile_width = static_cast<uint16_t>(W);
        TWp = round_up(W, MW);
    }
    if (p->tile_height < H) {
        if (p->tile_height == 0 || p->tile_height % MH != 0) return ERR_TILE;
        TH = THp = p->tile_height;
    } else {
        TH = H;
        p->tile_height = static_cast<uint16_t>(H);
        THp = round_up(H, MH);
    }
    // The smallest band allowed is one MCU, clipped to the image when the image is smaller than an
    // MCU.
    const uint32_t mw = MW < W ? MW : W, mh = MH < H ? MH : H;
    // Bytes of px pixels, rounded up: 10 pixels at 12 bits give (120+7)/8 = 15.
    auto RB = [w](uint64_t px) -> uint64_t { return (px * w->pixel_bits + 7) / 8; };

    // Band size: explicit, or from the memory budget. Rows of more than 64 KB make the sizing
    // start again, once, from a budget of band height x 64 KB.
    uint64_t B = p->memory_budget;
    uint32_t bw = p->band_width, bh = p->band_height;
    uint16_t shape = 0;
    bool from_budget = false;
    // Runs at most twice. The second pass always ends the loop, even if its rows are still over 64
    // KB.
    for (int pass = 0;; ++pass) {
        if (bw != 0 && bh != 0) {
            if (bw < mw || bh < mh) return ERR_BAND;
            p->memory_budget = 0;
            from_budget = false;
            // Explicit sizes pick a shape. Shape 0 is narrower than a tile, one MCU row high,
            // width cut to whole MCUs. Shape 1 is one tile wide, height in MCU rows. Shape 2 is
            // tile high, width in whole tiles. Shape 3 is full width, height in whole tiles or the
            // whole image.
            if (bw < TW) {
                bh = mh;
                bw = bw / MW * MW;
                shape = 0;
            } else if (bh < TH) {
                bw = TW;
                bh = bh / MH * MH;
                shape = 1;
            } else if (bw < W) {
                bh = TH;
                bw = bw / TW * TW;
                shape = 2;
            } else {
                bw = W;
                bh = bh >= H ? H : bh / TH * TH;
                shape = 3;
            }
        } else {
            if (B == 0) return ERR_BAND;
            from_budget = true;
            // When a tile overflows the budget, shape 1 takes as many MCU rows of the full tile
            // width as fit. Otherwise shape 0 takes as many MCUs of one MCU row as fit.
            if (RB(TW) * TH > B) {
                if (RB(mw) * mh > B) return ERR_BAND;
                if (RB(TW) * mh <= B) {
                    bw = TW;
                    bh = static_cast<uint32_t>(B / (RB(TW) * MH) * MH);
                    shape = 1;
                } else {
                    bh = mh;
                    bw = static_cast<uint32_t>(B / (RB(MW) * mh) * MW);
                    shape = 0;
                }
            } else if (RB(W) * H <= B) {
                bw = W;
                bh = H;
                shape = 3;
            } else if (RB(W) * TH <= B) {
                bw = W;
                bh = static_cast<uint32_t>(B / (RB(W) * TH) * TH);
                shape = 3;
            } else {
                bh = TH;
                bw = static_cast<uint32_t>(B / (RB(TW) * TH) * TW);
                shape = 2;
            }
        }
        if (bw == 0 || bh == 0) return ERR_BAND;
        // On the first pass only, rows of more than 64 KB clear both sizes so the next pass sizes
        // from the budget.
        if (RB(bw) <= 65536 || pass == 1) break;
        B = uint64_t(bh) * 65536;
        bw = bh = 0;
    }
    if (bw > W) bw = W;
    if (bh > H) bh = H;

    // Slice width: a whole number of MCUs that divides the padded tile width (and the band
    // width), no wider than the widest band.
    const uint32_t T = TWp / MW;
    const uint32_t widest = w->widest_band / MW;
    uint32_t slice = 0;
    // Tries each divisor c of T, found in pairs i and T/i, that fits the band and the widest band.
    // The band is cut to wq, a multiple of c. The cost is slices per tile times the square of
    // bands across the tile, and a strictly smaller cost wins. T=12, N=5 costs 108, 54, 27 and 64
    // for c=1, 2, 4 and 3, so c=4 is kept and bw becomes 4 MCUs.
    if (shape == 0 && from_budget) {
        uint32_t N = bw / MW;
        uint64_t best = UINT64_MAX;
        for (uint32_t i = 1; uint64_t(i) * i <= T; ++i) {
            if (T % i != 0) continue;
            const uint32_t tries[2] = {T / i, i};
            for (uint32_t c : tries) {
                if (uint64_t(c) * MW > w->widest_band || c > N) continue;
                uint32_t wq = N / c * c;
                uint64_t across = (T + wq - 1) / wq;
                uint64_t cost = uint64_t(T / c) * across * across;
                if (cost < best) {
                    best = cost;
                    slice = c * MW;
                    bw = wq * MW;
                }
            }
        }
    } else {
        // Takes the first large cofactor q that also divides T and is no wider than the widest
        // band. Failing that, it keeps the last small divisor of T. N=T=12 with widest 5 gives 1,
        // then 2, then q=4.
        uint32_t N = shape == 0 ? bw / MW : T;
        for (uint32_t i = 1; uint64_t(i) * i <= N && i <= widest; ++i) {
            if (N % i != 0) continue;
            uint32_t q = N / i;
            if (T % q == 0 && q <= widest) {
                slice = q * MW;
                break;
            }
            if (T % i == 0) slice = i * MW;
        }
    }
    // A widest band narrower than one MCU, for one, leaves no slice.
    if (slice == 0) return ERR_BAND;
    p->band_width = static_cast<uint16_t>(bw);
    p->band_height = static_cast<uint16_t>(bh);

    w->tile_width = TWp;
    w->tile_height = THp;
    w->padded_width = round_up(W, TWp);
    w->padded_height = round_up(H, THp);
    w->shape = shape;
    w->slice_width = slice;
    switch (shape) {
        case 0:
            w->step_width = bw;
            w->band_width = bw;
            w->band_height = MH;
            break;
        case 1:
            w->step_width = TWp;
            w->band_width = TWp;
            w->band_height = bh;
            break;
        case 2:
            w->step_width = TWp;
            w->band_width = bw;
            w->band_height = THp;
            break;
        default:
            w->step_width = TWp;
            w->band_width = w->padded_width;
            w->band_height = bh == H ? w->padded_height : bh;
            break;
    }
    // Rectangles are inclusive; the first step is the first MCU row at the origin.
    w->step = {0, 0, w->step_width - 1, MH - 1};
    w->band = {0, 0, w->band_width - 1, w->band_height - 1};
    return 0;
}

// Moves the step on and returns 0 inside the tile, 1 on entering a new tile, and 2 when the image
// is done.
uint16_t jpeg_next_tile(BandWalker* w) {
    WalkRect& s = w->step;
    const uint32_t TWp = w->tile_width, THp = w->tile_height, S = w->step_width, MH = w->mcu_height;
    if ((s.x1 + 1) % TWp != 0) {
        uint32_t old = s.x1;
        s.x0 = old + 1;
        // The last step of a tile is narrower. With TWp=112 and S=48, x1 goes 47, then 95, then
        // 95+16=111.
        s.x1 = (old % TWp) + S < TWp ? old + S : old + TWp % S;
        return 0;
    }
    // The tile's columns are done, so the step returns to its left edge one MCU row lower.
    if ((s.y1 + 1) % THp != 0) {
        s.x0 -= s.x0 % TWp;
        s.x1 = s.x0 + S - 1;
        s.y0 = s.y1 + 1;
        s.y1 += MH;
        return 0;
    }
    if (s.x1 + 1 < w->image_width) {
        s.x0 = s.x1 + 1;
        s.x1 += S;
        s.y0 -= s.y0 % THp;
        s.y1 = s.y0 + MH - 1;
        return 1;
    }
    // The last tile of the last tile row is done; otherwise the walk restarts at column 0 of the
    // next tile row.
    if (s.y1 + 1 >= w->image_height) return 2;
    s.x0 = 0;
    s.x1 = S - 1;
    s.y0 = s.y1 + 1;
    s.y1 += MH;
    return 1;
}

// Sets the band from the current step's origin by shape. Shape 1 is clipped to the tile's last
// row: THp=64, band height 48, y0=48 gives y1 63, not 95. Shapes 2 and 3 stretch to the padded
// edge when they pass the image.
void jpeg_band_window(BandWalker* w) {
    WalkRect& b = w->band;
    const WalkRect& s = w->step;
    const uint32_t THp = w->tile_height;
    b.x0 = s.x0;
    b.y0 = s.y0;
    switch (w->shape) {
        case 0: b = s; break;
        case 1: {
            b.x1 = s.x1;
            uint32_t tile_last = b.y0 - b.y0 % THp + THp - 1;
            b.y1 = b.y0 + w->band_height - 1;
            if (b.y1 > tile_last) b.y1 = tile_last;
            break;
        }
        case 2:
            b.x1 = b.x0 + w->band_width > w->image_width ? w->padded_width - 1 : b.x0 + w->band_width - 1;
            b.y1 = b.y0 + THp - 1;
            break;
        default:
            b.x1 = w->padded_width - 1;
            b.y1 = b.y0 + w->band_height > w->image_height ? w->padded_height - 1 : b.y0 + w->band_height - 1;
            break;
    }
}
