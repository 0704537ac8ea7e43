// The board's own decode loop: the container read as the decode driver reads it, the decoder
// set up for the board's pixels with its direct output switched on, and the picture decoded
// band by band straight into the board's memory. Nothing is written to any file.
#include "lib/codec/targa_view.hpp"

#include "lib/buffer/util.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/dec_callbacks.hpp"
#include "lib/codec/jfif_start.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "lib/codec/jpeg_targa.hpp"
#include "lib/codec/zolt_format.hpp"
#include "lib/display/targa_regs.hpp"
#include "lib/display/targa_setup.hpp"
#include "platform/dos/files.hpp"

int16_t view_compressed_targa(const std::string& path, int16_t x, int16_t y) {
    int16_t status = dec_reset(path);
    if (status < 1) return status;
    decode_options.targa_direct = 1;
    if (x < -1 || x > 2048) {
        decode_options.targa_direct = 0;
        return ERR_X_RANGE;
    }
    if (y < -1 || y > 2048) {
        decode_options.targa_direct = 0;
        return ERR_Y_RANGE;
    }

    JpegTargaOutput& t = jpeg_targa;
    t = JpegTargaOutput{};
    t.screen_width = TARGA_SCREEN_WIDTH;
    t.screen_height = TARGA_SCREEN_HEIGHT;
    t.shift = targa_board.shift;
    t.io_base = targa_board.io_base;
    t.window_segment = targa_board.window_segment;

    ZoltHeader in;
    uint8_t palette[768] = {};
    uint8_t qtables[3][64] = {};
    CodecParams params;
    uint32_t budget = 0;
    uint16_t blocks = 0, rows_per_block = 0;
    bool started = false;
    src_handle = 0;
    decode_state.row_table = nullptr;
    codec_buffer = nullptr;
    codec_buffer_size = 0;

    auto finish = [&](int16_t st) -> int16_t {
        // the run has failed already; ending the codec only tidies up
        if (st != 0 && started) (void)jpeg_finish();
        targa_set_bank(-1);
        jpeg_cleanup();
        huge_free(codec_buffer);
        codec_buffer = nullptr;
        codec_buffer_size = 0;
        rows_free(decode_state.row_table, blocks, rows_per_block);
        decode_state.row_table = nullptr;
        // a file only read: its close has nothing to report
        if (src_handle > 0) (void)dos_close(src_handle);
        src_handle = 0;
        decode_options.targa_direct = 0;
        return st == 0 ? 1 : st;
    };

    if (mem_probe_free(&budget) != 0) return finish(ERR_NO_MEMORY);
    src_handle = file_open(path, DOS_RDONLY | DOS_BINARY, DOS_S_IREAD);
    if (src_handle < 0) {
        src_handle = 0;
        return finish(ERR_SRC_OPEN);
    }
    if (decode_state.zolt_input == 1) {
        uint8_t magic[4];
        if (file_read(src_handle, magic, 4) != 4) return finish(ERR_READ);
    }
    if ((status = dec_input_start(&budget, &params)) != 0) return finish(status);

    if (decode_state.zolt_input == 1) {
        int16_t has_palette = 0;
        if ((status = zolt_header_read(src_handle, &in, palette, &has_palette)) != 0) return finish(status);
        decode_options.rows_top_down = zolt_rows_top_down(in);
        if (in.image_type & ZH_HALF_HEIGHT) decode_state.half_height_input = 1;
        if (in.image_type & ZH_GREY) decode_state.frame_components = 1;
        if ((status = zolt_codec_setup(in, &params, qtables)) != 0) return finish(status);
    } else if (decode_state.jtif_input == 0) {
        if ((status = jfif_stream_start(src_handle, &decode_options.rows_top_down)) != 0) return finish(status);
        params.mode = CODEC_JFIF;
    } else {
        params.mode = CODEC_JTIF;
        decode_state.jtif_input = 0;
    }

    // The board's pixels: 5-5-5 with a pad bit, or 8-8-8 with a pad byte (24-bit boards keep 4
    // bytes a pixel too).
    const uint16_t board_bytes = targa_board.bytes_per_pixel == 3 ? 4 : targa_board.bytes_per_pixel;
    params.layout = PixelLayout{};
    if (board_bytes == 2) {
        params.layout.channel_bits[0] = params.layout.channel_bits[1] = params.layout.channel_bits[2] = 5;
        params.layout.pad_bits[2] = 1;
    } else if (board_bytes == 4) {
        params.layout.pad_bits[2] = 8;
    } else {
        return finish(ERR_BAD_FORMAT);
    }
    decode_options.out_bytes_per_pixel = static_cast<int16_t>(board_bytes);
    int32_t here = dos_tell(src_handle);
    if (here < 0) return finish(ERR_READ);
    decode_state.stream_start = static_cast<uint32_t>(here);
    if ((status = jpeg_start_decompress(&params)) != 0) return finish(status);
    started = true;
    jpeg_dec.mcu_row = jpeg_targa_mcu_row;
    decode_state.full_chroma = params.h_samp[0] == 1 ? 1 : 0;
    status = rows_alloc(&decode_state.row_table, &params, &budget, static_cast<uint16_t>(8 * board_bytes), &blocks,
                        &rows_per_block);
    if (status != 0) return finish(status);
    // The board path walks whole rows of MCUs: a band or slice narrower than the picture (a
    // tiled JPEG-in-TIFF file) is not shown.
    if (params.band_width != params.width || jpeg_dec.walk.slice_width < jpeg_dec.walk.padded_width)
        return finish(ERR_NO_MEMORY);

    const uint32_t out_w = params.width;
    const uint32_t out_h = uint32_t(params.height) * (decode_state.half_height_input == 1 ? 2 : 1);
    if (x == -1) x = decode_state.zolt_input == 1 ? static_cast<int16_t>(in.x_origin) : 0;
    if (y == -1) y = decode_state.zolt_input == 1 ? static_cast<int16_t>(in.y_origin) : 0;
    // A header's origin is a position like any other.
    if (x < 0 || x > 2048) return finish(ERR_X_RANGE);
    if (y < 0 || y > 2048) return finish(ERR_Y_RANGE);
    t.x = x;
    t.y = y;
    t.half_height = decode_state.half_height_input == 1 ? 1 : 0;
    t.top_down = decode_options.rows_top_down == 1 ? 1 : 0;
    t.out_height = out_h;
    t.bytes_per_pixel = board_bytes;
    targa_set_control(TARGA_CTL_ON);

    t.fit_mode = 1;
    if (x == 0 && y == 0) {
        const uint32_t W = t.screen_width, H = t.screen_height;
        int16_t fit = 0;
        if (out_w > W && out_h <= H) fit = fit_scale_setup(out_w, out_h, W, out_h);
        if (out_w <= W && out_h > H) fit = fit_scale_setup(out_w, out_h, out_w, H);
        if (out_w > W && out_h > H) fit = fit_scale_setup(out_w, out_h, W, H);
        if (fit < 0) return finish(fit);
        if (fit == 1) t.fit_mode = 2;
    }
    decode_state.fit_mode = static_cast<int16_t>(t.fit_mode);

    BandRect rect;
    for (;;) {
        if (esc_pressed()) {
            status = ERR_ESC;
            break;
        }
        status = jpeg_decode_band(decode_state.row_table, &rect);
        if (status != 0 || band_rect_empty(rect)) break;
        if (esc_pressed()) {
            status = ERR_ESC;
            break;
        }
    }
    return finish(status);
}
