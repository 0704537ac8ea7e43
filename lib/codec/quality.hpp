// The compressor's per-file encode options and the mapping of its quality number or preset to
// the quality factor and the half-height choice.
#pragma once
#include <cstdint>

// Library-wide words of the compressor; reset and set by the compress jobs, completed by
// set_quality, read by the compress driver and the coprocessor driver.
struct EncodeOptions {
    int16_t zolt_output = 0;     // 1: the output is the own format
    int16_t jfif_stream = 1;     // 0: JPEG-in-TIFF
    int16_t no_palette = 1;      // 1: an own-format file carries no palette
    int16_t quality_factor = 4;  // Q, 1..255
    int16_t half_height = 0;     // 1: the own format codes every other row
    int16_t top_down = 0;        // 1: rows reach the driver top row first
    int16_t source_kind = 0;     // the probe kind of the current source
};
extern EncodeOptions encode_options;

// The presets (negative quality numbers, own format only): quality factor and half height.
struct QualityPreset {
    int16_t number;
    const char* option;
    int16_t quality_factor;
    int16_t half_height;
};
extern const QualityPreset QUALITY_PRESETS[9];

// Sets encode_options.quality_factor and half_height from a quality number: a preset -1..-9
// (own format only), or 0..255 (own format: above 100 gives n / 2 with half height, else
// n + 6; other formats: n). Returns 1, or ERR_QUALITY.
[[nodiscard]] int16_t set_quality(int16_t n);
