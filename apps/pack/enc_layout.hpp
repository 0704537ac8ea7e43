// The encoder's accepted pixel and sampling layouts and the layout check that selects them.
#pragma once
#include <cstdint>

struct EncPixelLayout {
    uint16_t channel_bits[4];
    uint16_t pad_bits[4];
    uint16_t components;
    uint16_t bytes_per_pixel;
};

struct EncSamplingLayout {
    uint16_t h[4];
    uint16_t v[4];
    uint16_t components;
    uint16_t mcu_width;
    uint16_t mcu_height;
};

// 0: 5-5-5 with a pad bit (2 bytes), 1: 8-8-8 (3 bytes), 2: 8-8-8 with 8 pad bits (4 bytes).
extern const EncPixelLayout ENC_PIXEL_LAYOUTS[3];
// The one sampling the board codes: Y 2 x 1, Cb and Cr 1 x 1, MCU 16 x 8.
extern const EncSamplingLayout ENC_SAMPLING_LAYOUTS[1];

// What the layout check leaves for the encoder and the coprocessor driver.
struct EncLayout {
    uint16_t pixel_layout = 0;  // matched row of ENC_PIXEL_LAYOUTS
    uint16_t bytes_per_pixel = 0;
    uint16_t mcu_width = 0;
    uint16_t mcu_height = 0;
    uint16_t components = 0;
    uint16_t blocks[4] = {};     // blocks per MCU of each component (h x v)
    uint16_t mcu_row_bytes = 0;  // MCU width x bytes per pixel
};

extern EncLayout enc_layout;

// The widest band the board takes, in pixels.
constexpr uint16_t ENC_WIDEST_BAND = 1024;

// Layout kind not 0: ERR_LAYOUT_KIND; bits matching no ENC_PIXEL_LAYOUTS row: ERR_LAYOUT;
// config not CC_YCBCR: ERR_CONFIG; sampling other than the one row: ERR_SAMPLING. On success
// fills enc_layout and band_out = ENC_WIDEST_BAND / MCU width (the widest band in MCUs).
[[nodiscard]] int16_t jpeg_check_layout(uint16_t kind, const uint16_t* channel_bits, const uint16_t* pad_bits,
                                        uint16_t config, const uint16_t* h_samp, const uint16_t* v_samp,
                                        uint16_t* band_out);
