// Rows and columns a decode's consumer keeps. A viewer that squeezes a picture while it is
// decoded keeps a few rows and columns of it; the decoder then converts only the pixels where a
// kept row meets a kept column, and skips the inverse transform of MCU rows none of whose rows
// is kept (their coefficients are still decoded). The other pixels of the rows handed on are
// left as the row buffers held them: the consumer must not read them.
#pragma once
#include <cstdint>

struct JpegKeep {
    const uint8_t* columns = nullptr;  // one entry per picture column, 1: kept
    const uint8_t* rows = nullptr;     // one entry per coded row, first coded first, 1: kept
    uint32_t width = 0;                // entries of `columns`
    uint32_t height = 0;               // entries of `rows`
    // where the MCU row being decoded lies in the picture (set by the decoder)
    uint32_t origin_x = 0;
    uint32_t origin_y = 0;
};
// Off (no tables) unless a consumer sets it; dec_reset clears it.
extern JpegKeep jpeg_keep;
void jpeg_keep_reset();

// Pixel (row r, column j) of the MCU just decoded, converted on its own into out (3 bytes of a
// 3 or 4-byte pixel, or a 5-5-5 word): the bytes the MCU's converter gives that pixel.
void jpeg_mcu_pixel(uint16_t r, uint16_t j, uint8_t* out, uint16_t bytes_per_pixel);
