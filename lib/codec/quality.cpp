/*
 * Maps a quality number to encode_options' quality factor and half-height flag, from the preset
 * table for negative numbers and by arithmetic otherwise.
 */
#include "lib/codec/quality.hpp"

#include "lib/buffer/status.hpp"

EncodeOptions encode_options;

const QualityPreset QUALITY_PRESETS[9] = {
    {-1, "/PQ1", 5, 0},   {-2, "/PQ2", 5, 0},  {-3, "/QFS", 15, 0}, {-4, "/QMS", 30, 0}, {-5, "/QS", 51, 0},
    {-6, "/SQS", 110, 0}, {-7, "/SQT", 55, 1}, {-8, "/MCQ", 93, 1}, {-9, "/MC", 120, 1},
};

int16_t set_quality(int16_t n) {
    EncodeOptions& o = encode_options;
    // Cleared first, so a failed call also leaves half height off.
    o.half_height = 0;
    if (n < -9 || n > 255) return ERR_QUALITY;
    if (n < 0) {
        if (o.zolt_output == 0) return ERR_QUALITY;
        // For example, -3 gives index 2: factor 15, no half height.
        const QualityPreset& p = QUALITY_PRESETS[-n - 1];
        o.quality_factor = p.quality_factor;
        o.half_height = p.half_height;
        return 1;
    }
    if (o.zolt_output == 0) {
        o.quality_factor = n;
    } else if (n > 100) {
        // For example, 200 gives factor 100; 100 takes the else branch and gives 106.
        o.quality_factor = static_cast<int16_t>(n / 2);
        o.half_height = 1;
    } else {
        o.quality_factor = static_cast<int16_t>(n + 6);
    }
    return 1;
}
