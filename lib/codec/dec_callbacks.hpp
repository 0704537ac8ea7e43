// The services around the decode driver: the reset that starts every decode and classifies
// the file, the decoder's read callback (which undoes the own format's byte scramble), the
// memory probe that sets the budget, the band's row buffers, and block allocation. The
// compressor uses the probe, the row buffers and the blocks too.
#pragma once
#include <cstdint>
#include <string>

#include "lib/codec/codec_params.hpp"

// The decoder's pixel layout by bytes per pixel and the destination of the rows: set by the
// caller after dec_reset, read back after the decode.
extern int16_t out_bytes_per_pixel;  // 1..4
extern int16_t to_vbuf;              // 1: rows to the caller's VBuf, the screen sink or the row sink
extern int16_t out_family;           // the target family: 1 GIF, 2 PCX, 3 TIFF, 5 BMP
extern int16_t tif_stream_bits;      // 24: TIFF rows stream to the row sink
extern int16_t bmp_stream_bits;      // 24: BMP rows stream to the row sink
extern int16_t screen_map;           // 1: palette images are drawn while decoding (viewer)
extern int16_t decode_x, decode_y;   // screen position for the screen sink (not reset)
extern int16_t screen_output;        // set by the viewer; not read by the decode driver
extern int16_t targa_direct;         // 1: the decoder writes the TARGA frame buffer itself
extern int16_t palette_image;        // out: the rows took the palette route
extern int16_t vbuf_filled;          // out: the driver filled the caller's VBuf (or drew it)
// rows_top_down (codec_shared.hpp) is the third result.

// Decoder state shared by the driver, its output stage and the decoder.
extern int16_t zolt_input;         // the file is in the own format
extern int16_t jtif_input;         // the file is JPEG-in-TIFF (cleared once the mode is chosen)
extern int16_t half_height_input;  // own format coded every other row
extern int16_t full_chroma;        // first horizontal sampling factor is 1
extern int16_t fit_mode;           // the decoder's output fit; 1: no fitting
extern int16_t screen_sink_mode;   // 5 when the sink draws while decoding, else 0
extern int16_t rows_single;        // every band row has a buffer of its own
extern int16_t prev_row_kept;      // half height: a coded row is carried into the next block
extern int16_t rows_done;          // coded rows handed on (half-height bookkeeping)
extern uint32_t stream_start;      // file position of stream position 0
extern int16_t out_origin_x, out_origin_y;
// One pointer per row of a codec band; rows of one block lie row bytes apart.
extern uint8_t** row_table;

// Clears the options and the state, then classifies the file: 1 for the own format, JFIF or
// JPEG-in-TIFF, ERR_BAD_FORMAT for anything else (a file that cannot be opened included).
[[nodiscard]] int16_t dec_reset(const std::string& path);
// The decoder's CodecReadFn over src_handle, with positions counted from stream_start. A short
// read is reported through the count and never shrinks later requests. 0, or ERR_READ when a
// seek fails.
[[nodiscard]] int16_t dec_read_cb(uint8_t** data, uint32_t position, uint16_t* count, uint16_t* end_flag);
// Writes count x size bytes of buf to handle; returns the bytes written.
uint32_t dec_write_rows(const uint8_t* buf, uint32_t count, uint32_t size, int16_t handle);
// The bytes the decoder may spend: the largest block of 511 KB down to 20 KB (in 1 KB steps)
// that conventional memory gives, less a 16 KB reserve; 4 MB for direct TARGA output.
// 0, or ERR_NO_MEMORY when not even 20 KB can be had.
[[nodiscard]] int16_t mem_probe_free(uint32_t* budget);
// Gives every row of a codec band a buffer: blocks of R rows (R from the budget, at most
// 65280 bytes a block), or one buffer per row when fewer than 8 rows fit a block. Buffers
// start zeroed. 0, ERR_NO_MEMORY, or ERR_ROW_BUFFERS when a row got no buffer.
[[nodiscard]] int16_t rows_alloc(uint8_t*** table, const CodecParams* params, uint32_t* budget, uint16_t bits, uint16_t* blocks,
                   uint16_t* rows_per_block);
void rows_free(uint8_t** table, uint16_t blocks, uint16_t rows_per_block);
// Zero-filled blocks from conventional memory; null when none can be had.
uint8_t* huge_alloc(uint32_t n);
void huge_free(void* p);
// The decoder's input buffer, codec_buffer: a quarter of *budget, at most 65504 bytes, taken
// from it; and params set up (jpeg_params_init) to read the source through dec_read_cb with
// what is left of the budget. 0, or ERR_NO_MEMORY when the buffer cannot be had.
[[nodiscard]] int16_t dec_input_start(uint32_t* budget, CodecParams* params);
