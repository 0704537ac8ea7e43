// The decoder's library-wide words, in two records: the options through which the caller of
// the decode driver chooses the destination of the rows (and reads back what became of them),
// and the state that the driver, its output stage and the decoder share. dec_reset starts each
// decode by assigning both records fresh, so the member defaults below are the values every
// decode starts from.
#pragma once
#include <cstdint>

// Set by the caller after dec_reset, read back after the decode.
struct DecodeOptions {
    int16_t out_bytes_per_pixel = 3;  // 1..4: the decoder's pixel layout and, times 8, the TGA target's depth
    int16_t to_vbuf = 0;              // 1: rows to the caller's VBuf, the screen sink or the row sink
    int16_t out_family = 0;           // the target family: 1 GIF, 2 PCX, 3 TIFF, 5 BMP
    int16_t tif_stream_bits = 0;      // 24: TIFF rows stream to the row sink
    int16_t bmp_stream_bits = 0;      // 24: BMP rows stream to the row sink
    int16_t rows_to_sink = 0;         // 1: 24-bit rows go to the row sink, with no target (the viewer)
    int16_t screen_map = 0;           // 1: palette images are drawn while decoding (viewer)
    int16_t screen_output = 0;        // set by the viewer; not read by the decode driver
    int16_t targa_direct = 0;         // 1: the decoder writes the TARGA frame buffer itself
    int16_t palette_image = 0;        // out: the rows took the palette route
    int16_t vbuf_filled = 0;          // out: the driver filled the caller's VBuf (or drew it)
    // out: 1 when the first decoded row is the picture's top row. The decode driver sets it
    // from the own format's descriptor or the JFIF signature; the JPEG-in-TIFF reader sets it
    // from the orientation entry.
    int16_t rows_top_down = 0;
    // An 8-bit target whose row sink writes a grey picture itself: the sink's begin gets 8 bits,
    // creates the target and maps each row to palette indices: one byte a pixel, the level
    // (the row call's bits are 8), or, where the decoder cannot give that (a picture coded at
    // half height), three equal bytes (bits 24).
    // 1: in whatever order the rows come; 2: only when they come top row first (otherwise the
    // picture fills the 8-bit VBuf as before). Colour pictures are not affected.
    int16_t grey_rows_to_sink = 0;
};
extern DecodeOptions decode_options;

// Shared by the driver, its output stage and the decoder. The compressor's bands use rows_alloc,
// and with it rows_single and row_table, as well.
struct DecoderState {
    int16_t zolt_input = 0;         // the file is in the own format
    int16_t jtif_input = 0;         // the file is JPEG-in-TIFF (cleared once the mode is chosen)
    int16_t half_height_input = 0;  // own format coded every other row
    // Components of the picture being decoded: 3, or 1 for a grey picture. The JFIF parser sets
    // it from the frame header; for the own format the decode driver sets it from the header
    // flags before it starts the decoder.
    int16_t frame_components = 3;
    int16_t full_chroma = 0;       // first horizontal sampling factor is 1
    int16_t fit_mode = 0;          // the decoder's output fit; 1: no fitting
    int16_t screen_sink_mode = 0;  // 5 when the sink draws while decoding, else 0
    int16_t rows_single = 0;       // every band row has a buffer of its own
    int16_t prev_row_kept = 0;     // half height: a coded row is carried into the next block
    int16_t rows_done = 0;         // coded rows handed on (half-height bookkeeping)
    uint32_t stream_start = 0;     // file position of stream position 0
    int16_t out_origin_x = 0, out_origin_y = 0;
    // One pointer per row of a codec band; rows of one block lie row bytes apart.
    uint8_t** row_table = nullptr;
};
extern DecoderState decode_state;

// Screen position for the screen sink: set by the viewer, kept across resets.
extern int16_t decode_x, decode_y;
