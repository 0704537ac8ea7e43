/*
 * Holds the keep tables and converts single pixels of the MCU just decoded, taking luma and chroma
 * samples from the block layout of its MCU kind.
 */
#include "lib/codec/jpeg_keep.hpp"

#include "lib/codec/jpeg_color.hpp"
#include "lib/codec/jpeg_decoder.hpp"

JpegKeep jpeg_keep;

void jpeg_keep_reset() { jpeg_keep = JpegKeep{}; }

void jpeg_mcu_pixel(uint16_t r, uint16_t j, uint8_t* out, uint16_t bpp) {
    JpegDecoder& d = jpeg_dec;
    const int16_t(*b)[64] = d.blocks;
    switch (d.mcu_kind) {
        case MCU_GREY: grey_pixel(b[0][8 * r + j], out, bpp); break;
        case MCU_H1: ycc_pixel(b[0][8 * r + j], b[1][8 * r + j], b[2][8 * r + j], out, bpp); break;
        case MCU_H2V2: {
            // a chroma sample serves 2 x 2 pixels
            const int c = 8 * (r / 2) + j / 2;
            // Example: r 9, j 3 reads luma block 2, sample 11, and chroma sample 33.
            ycc_pixel(b[2 * (r / 8) + j / 8][8 * (r % 8) + j % 8], b[4][c], b[5][c], out, bpp);
            break;
        }
        default: {
            // a chroma sample serves two pixels of a row
            const int c = 8 * r + j / 2;
            // Two luma blocks sit side by side, and chroma is halved across only.
            ycc_pixel(b[j / 8][8 * r + j % 8], b[2][c], b[3][c], out, bpp);
            break;
        }
    }
}
