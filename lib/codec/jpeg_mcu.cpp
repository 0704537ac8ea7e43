// Decoding one MCU row of a slice: per MCU, restart resynchronisation, entropy decoding and
// the inverse transform of its blocks, and colour conversion into the caller's rows (straight
// for a whole MCU, through scratch rows for one that is only partly visible).
#include "lib/codec/jpeg_mcu.hpp"

#include <cstring>

#include "lib/codec/codec_kernels.hpp"
#include "lib/codec/jpeg_bit_reader.hpp"
#include "lib/codec/jpeg_block_decode.hpp"
#include "lib/codec/jpeg_color.hpp"
#include "lib/codec/jpeg_derived_cache.hpp"
#include "lib/codec/jpeg_idct.hpp"
#include "lib/codec/jpeg_keep.hpp"

namespace {

bool is_restart(uint16_t code) { return code >= 0xD0 && code <= 0xD7; }

// Takes the marker the bit reader stopped at. A restart marker starts the data again after it
// with the DC predictors cleared; any other marker (the end of the image, the fill the
// coprocessor writes after a scan) or the end of the data leaves the reader stopped, so that
// the rest decodes from zero bits.
int16_t take_marker() {
    uint16_t code = 0;
    int16_t status = jpeg_read_marker_byte(&code);
    if (status != 0) return status;
    if (!is_restart(code)) {
        jpeg_bits.marker_seen = 1;
        return 0;
    }
    status = jpeg_bits_start();
    if (status != 0) return status;
    jpeg_reset_dc();
    return 0;
}

// At the start of an MCU. The bit reader meets a marker while it fills its window ahead of
// the bits being decoded, so a marker is acted on only where the data before it is used up.
// With a restart interval, the intervals are counted: at the start of each interval the reader
// moves on to the marker (passing over any data left before it), takes it, and the DC
// predictors are cleared. Without one, a marker is taken once no more than the byte-alignment
// padding before it is left in the window.
int16_t restart_check() {
    JpegDecoder& d = jpeg_dec;
    BitReader& b = jpeg_bits;
    const uint16_t interval = d.work.restart_interval;
    if (interval == 0) {
        if (b.marker_seen && b.valid_bits < 8) return take_marker();
        return 0;
    }
    if (d.restart_countdown == 0) {
        while (!b.marker_seen && !jpeg_bits_ended()) {
            int16_t status = jpeg_skip_bits(8);
            if (status != 0) return status;
        }
        if (b.marker_seen) {
            int16_t status = take_marker();
            if (status != 0) return status;
        }
        jpeg_reset_dc();
        d.restart_countdown = interval;
    }
    --d.restart_countdown;
    return 0;
}

// A grey picture's MCU is one block. N whole MCUs side by side (two or four) are
// entropy-decoded in turn and then transformed together, so that the AVX2 form transforms two
// blocks at once and the AVX-512 form four; the bytes are those of decoding MCU by MCU. out[i]:
// the rows of the i-th MCU.
template <uint16_t N>
int16_t grey_mcu_group(uint8_t* const (*out)[8]) {
    JpegDecoder& d = jpeg_dec;
    auto* q = static_cast<const QuantDerived*>(jpeg_derived_table(TABLE_QUANT, 0, DIR_DECODE));
    auto* dc = static_cast<const uint16_t*>(jpeg_derived_table(TABLE_DC, 0, DIR_DECODE));
    auto* ac = static_cast<const uint16_t*>(jpeg_derived_table(TABLE_AC, 0, DIR_DECODE));
    const uint32_t* fast = codec_kernels.huffman_fast ? huff_fast_table(ac) : nullptr;
    for (uint16_t i = 0; i < N; ++i) {
        int16_t status = restart_check();
        if (status != 0) return status;
        uint16_t last = 63;
        status = jpeg_decode_block_natural(d.blocks[i], &dc_predictors[0], dc, ac, &last, fast);
        if (status != 0) return status;
    }
    if constexpr (N == 4) {
        int16_t* blocks[4] = {d.blocks[0], d.blocks[1], d.blocks[2], d.blocks[3]};
        const QuantDerived* quant[4] = {q, q, q, q};
        jpeg_idct_quad_natural(blocks, quant);
    } else {
        static_assert(N == 2);
        jpeg_idct_pair_natural(d.blocks[0], q, d.blocks[1], q);
    }
    for (uint16_t i = 0; i < N; ++i) jpeg_grey_out(out[i], d.blocks + i, d.bytes_per_pixel);
    return 0;
}

}  // namespace

void jpeg_convert_mcu(uint8_t* const* rows) {
    JpegDecoder& d = jpeg_dec;
    switch (d.mcu_kind) {
        case MCU_GREY: jpeg_grey_out(rows, d.blocks, d.bytes_per_pixel); break;
        case MCU_H1: jpeg_color_h1(rows, d.blocks, d.bytes_per_pixel); break;
        case MCU_H2V2: jpeg_color_h2v2(rows, d.blocks, d.bytes_per_pixel); break;
        default: jpeg_color_h2(rows, d.blocks, d.bytes_per_pixel); break;
    }
}

// The fourth byte of a 4-byte pixel is left as the destination holds it, as the converters
// leave it.
void jpeg_copy_clipped(uint8_t* const* dest, const BandRect& visible) {
    JpegDecoder& d = jpeg_dec;
    const uint16_t bpp = d.bytes_per_pixel, x0 = visible.x0, x1 = visible.x1;
    for (uint16_t r = visible.y0; r <= visible.y1; ++r) {
        const uint8_t* src = d.scratch[r] + x0 * bpp;
        if (bpp != 4) {
            std::memcpy(dest[r - visible.y0], src, size_t(x1 - x0 + 1) * bpp);
            continue;
        }
        uint8_t* out = dest[r - visible.y0];
        for (uint16_t x = x0; x <= x1; ++x, src += 4, out += 4) {
            out[0] = src[0];
            out[1] = src[1];
            out[2] = src[2];
        }
    }
}

int16_t jpeg_decode_mcu_blocks(bool transform) {
    JpegDecoder& d = jpeg_dec;
    int16_t status = restart_check();
    if (status != 0) return status;
    uint16_t slot = 0;
    const QuantDerived* quant[6];
    uint16_t lasts[6];
    // The vector transforms take the coefficients in natural order, straight from the decoder.
    const bool natural = transform && codec_kernels.vector >= KERNEL_SSE2;
    for (uint16_t c = 0; c < d.components; ++c) {
        auto* q = static_cast<const QuantDerived*>(jpeg_derived_table(TABLE_QUANT, c, DIR_DECODE));
        auto* dc = static_cast<const uint16_t*>(jpeg_derived_table(TABLE_DC, c, DIR_DECODE));
        auto* ac = static_cast<const uint16_t*>(jpeg_derived_table(TABLE_AC, c, DIR_DECODE));
        const uint32_t* fast = codec_kernels.huffman_fast ? huff_fast_table(ac) : nullptr;
        for (uint16_t b = 0; b < d.blocks_per_component[c]; ++b, ++slot) {
            uint16_t last = 63;
            status = natural ? jpeg_decode_block_natural(d.blocks[slot], &dc_predictors[c], dc, ac, &last, fast)
                             : jpeg_decode_block(d.blocks[slot], &dc_predictors[c], dc, ac, &last, fast);
            if (status != 0) return status;
            quant[slot] = q;
            lasts[slot] = last;
        }
    }
    // the vector forms transform the blocks four or two at a time; the plain form one by one
    if (transform) {
        uint16_t s = 0;
        if (natural && slot >= 4 && codec_kernels.vector >= KERNEL_AVX512) {
            int16_t* blocks[4] = {d.blocks[0], d.blocks[1], d.blocks[2], d.blocks[3]};
            jpeg_idct_quad_natural(blocks, quant);
            s = 4;
        }
        if (natural) {
            for (; s + 1 < slot; s += 2) jpeg_idct_pair_natural(d.blocks[s], quant[s], d.blocks[s + 1], quant[s + 1]);
            if (s < slot) jpeg_idct_natural(d.blocks[s], quant[s]);
        } else {
            for (; s < slot; ++s) jpeg_idct(d.blocks[s], quant[s], lasts[s]);
        }
    }
    return 0;
}

int16_t jpeg_decode_mcu_row(uint8_t* const* rows, const BandRect& rect, uint16_t mcus) {
    JpegDecoder& d = jpeg_dec;
    const uint16_t W = d.walk.mcu_width, MH = d.walk.mcu_height, bpp = d.bytes_per_pixel;
    const bool any = !band_rect_empty(rect);
    const bool grey_pairs = any && d.mcu_kind == MCU_GREY && d.components == 1 && d.blocks_per_component[0] == 1 &&
                            codec_kernels.vector >= KERNEL_AVX2 && rect.y0 == 0 && rect.y1 == MH - 1;
    const bool grey_quads = grey_pairs && codec_kernels.vector >= KERNEL_AVX512;
    // A consumer that keeps a few rows and columns: only their pixels are converted.
    const JpegKeep& keep = jpeg_keep;
    const bool keeping = keep.rows && keep.columns && any;
    uint16_t kept[16];
    uint16_t kept_count = 0;
    if (keeping)
        for (uint16_t r = rect.y0; r <= rect.y1; ++r)
            if (keep.origin_y + r < keep.height && keep.rows[keep.origin_y + r]) kept[kept_count++] = r;
    for (uint16_t m = 0; m < mcus; ++m) {
        const uint32_t left = uint32_t(m) * W, right = left + W - 1;
        if (keeping) {
            uint32_t x0 = left > rect.x0 ? left : rect.x0;
            uint32_t x1 = right < rect.x1 ? right : rect.x1;
            const bool shows = x0 <= x1 && kept_count > 0;
            int16_t status = jpeg_decode_mcu_blocks(shows);
            if (status != 0) return status;
            if (!shows) continue;
            for (uint16_t k = 0; k < kept_count; ++k) {
                const uint16_t r = kept[k];
                uint8_t* row = rows[r - rect.y0];
                for (uint32_t x = x0; x <= x1; ++x) {
                    const uint32_t column = keep.origin_x + x;
                    if (column >= keep.width || !keep.columns[column]) continue;
                    jpeg_mcu_pixel(r, static_cast<uint16_t>(x - left), row + size_t(x - rect.x0) * bpp, bpp);
                }
            }
            continue;
        }
        if (grey_pairs && left >= rect.x0) {
            // four whole MCUs where the AVX-512 form is taken, else two; fewer at the row's end
            const uint16_t n = grey_quads && m + 3 < mcus && right + 3 * W <= rect.x1 ? 4
                               : m + 1 < mcus && right + W <= rect.x1             ? 2
                                                                                  : 1;
            if (n > 1) {
                uint8_t* out[4][8];
                for (uint16_t r = 0; r < MH; ++r)
                    for (uint16_t i = 0; i < n; ++i) out[i][r] = rows[r] + size_t(left + i * W - rect.x0) * bpp;
                int16_t status = n == 4 ? grey_mcu_group<4>(out) : grey_mcu_group<2>(out);
                if (status != 0) return status;
                m = uint16_t(m + n - 1);
                continue;
            }
        }
        uint32_t x0 = left > rect.x0 ? left : rect.x0;
        uint32_t x1 = right < rect.x1 ? right : rect.x1;
        const bool visible = any && x0 <= x1;

        int16_t status = jpeg_decode_mcu_blocks(visible);
        if (status != 0) return status;
        if (!visible) continue;

        uint8_t* targets[16];
        const bool full = x0 == left && x1 == right && rect.y0 == 0 && rect.y1 == MH - 1;
        if (full) {
            for (uint16_t r = 0; r < MH; ++r) targets[r] = rows[r] + size_t(left - rect.x0) * bpp;
            jpeg_convert_mcu(targets);
        } else {
            for (uint16_t r = 0; r < MH; ++r) targets[r] = d.scratch[r];
            jpeg_convert_mcu(targets);
            uint8_t* dest[16];
            for (uint16_t r = rect.y0; r <= rect.y1; ++r)
                dest[r - rect.y0] = rows[r - rect.y0] + size_t(x0 - rect.x0) * bpp;
            BandRect part{static_cast<uint16_t>(x0 - left), rect.y0, static_cast<uint16_t>(x1 - left), rect.y1};
            jpeg_copy_clipped(dest, part);
        }
    }
    ++d.mcu_rows_done;
    return 0;
}
