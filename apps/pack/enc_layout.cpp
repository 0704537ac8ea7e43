/*
 * Checks an encode's pixel layout and sampling against the supported tables and records the match
 * in enc_layout, where the encoder front end reads the MCU size, bytes per pixel and block counts.
 * A pixel layout matches one of the three table rows on both its channel bits and its pad bits.
 * The sampling must equal the single sampling row, and the colour configuration must be YCbCr.
 */
#include "apps/pack/enc_layout.hpp"

#include "lib/codec/codec_params.hpp"

const EncPixelLayout ENC_PIXEL_LAYOUTS[3] = {
    {{5, 5, 5, 0}, {0, 0, 1, 0}, 3, 2},
    {{8, 8, 8, 0}, {0, 0, 0, 0}, 3, 3},
    {{8, 8, 8, 0}, {0, 0, 8, 0}, 3, 4},
};

const EncSamplingLayout ENC_SAMPLING_LAYOUTS[1] = {
    {{2, 1, 1, 0}, {1, 1, 1, 0}, 3, 16, 8},
};

EncLayout enc_layout;

namespace {
bool same4(const uint16_t* a, const uint16_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}
}  // namespace

int16_t jpeg_check_layout(uint16_t kind, const uint16_t* channel_bits, const uint16_t* pad_bits, uint16_t config,
                          const uint16_t* h_samp, const uint16_t* v_samp, uint16_t* band_out) {
    // enc_layout is reset only after every check passes, so a failure leaves the earlier layout in
    // place.
    if (kind != 0) return ERR_LAYOUT_KIND;
    if (!channel_bits || !pad_bits) return ERR_LAYOUT;
    int row = -1;
    for (int i = 0; i < 3 && row < 0; ++i)
        if (same4(channel_bits, ENC_PIXEL_LAYOUTS[i].channel_bits) && same4(pad_bits, ENC_PIXEL_LAYOUTS[i].pad_bits))
            row = i;
    if (row < 0) return ERR_LAYOUT;
    if (config != CC_YCBCR) return ERR_CONFIG;
    const EncSamplingLayout& s = ENC_SAMPLING_LAYOUTS[0];
    if (!h_samp || !v_samp || !same4(h_samp, s.h) || !same4(v_samp, s.v)) return ERR_SAMPLING;
    const EncPixelLayout& p = ENC_PIXEL_LAYOUTS[row];
    enc_layout = EncLayout{};
    enc_layout.pixel_layout = static_cast<uint16_t>(row);
    enc_layout.bytes_per_pixel = p.bytes_per_pixel;
    enc_layout.mcu_width = s.mcu_width;
    enc_layout.mcu_height = s.mcu_height;
    enc_layout.components = s.components;
    // Blocks per component are h times v, so an unused component, sampled at 0, gets 0 blocks.
    for (int c = 0; c < 4; ++c) enc_layout.blocks[c] = static_cast<uint16_t>(s.h[c] * s.v[c]);
    enc_layout.mcu_row_bytes = static_cast<uint16_t>(s.mcu_width * p.bytes_per_pixel);
    // The band size is the widest band over the MCU width, counted in MCUs rather than pixels.
    if (band_out) *band_out = static_cast<uint16_t>(ENC_WIDEST_BAND / s.mcu_width);
    return 0;
}
