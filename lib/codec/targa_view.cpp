// The board's own decode loop: the container read as the decode driver reads it, the decoder
// set up for the board's pixels with its direct output switched on, and the picture decoded
// band by band straight into the board's memory. Nothing is written to any file.
#include "lib/codec/targa_view.hpp"

#include "lib/buffer/util.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/jfif_start.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "lib/codec/jpeg_targa.hpp"
#include "lib/codec/zolt_format.hpp"
#include "lib/display/targa_regs.hpp"
#include "lib/display/targa_setup.hpp"
#include "platform/dos/files.hpp"

namespace {

// What a board decode holds until its end, and the picture as its container describes it.
struct TargaRun {
    ZoltHeader in;
    uint8_t palette[768] = {};
    uint8_t qtables[3][64] = {};
    CodecParams params;
    uint32_t budget = 0;
    uint16_t board_bytes = 0;                 // bytes of a pixel in the board's memory
    uint16_t blocks = 0, rows_per_block = 0;  // the band's row table (rows without buffers)
    bool started = false;                     // the decoder runs
};

// The board's output record: the screen and where the board is.
void set_up_board_output() {
    JpegTargaOutput& t = jpeg_targa;
    t = JpegTargaOutput{};
    t.screen_width = TARGA_SCREEN_WIDTH;
    t.screen_height = TARGA_SCREEN_HEIGHT;
    t.shift = targa_board.shift;
    t.io_base = targa_board.io_base;
    t.window_segment = targa_board.window_segment;
}

// Opens the source and reads the container's header as the decode driver does: the own
// format's header, the JFIF stream's start, or the JPEG-in-TIFF mode.
int16_t open_and_read_header(TargaRun& run, const std::string& path) {
    int16_t status = 0;
    if (mem_probe_free(&run.budget) != 0) return ERR_NO_MEMORY;
    src_handle = file_open(path, DOS_RDONLY | DOS_BINARY, DOS_S_IREAD);
    if (src_handle < 0) {
        src_handle = 0;
        return ERR_SRC_OPEN;
    }
    if (decode_state.zolt_input == 1) {
        uint8_t magic[4];
        if (file_read(src_handle, magic, 4) != 4) return ERR_READ;
    }
    if ((status = dec_input_start(&run.budget, &run.params)) != 0) return status;

    if (decode_state.zolt_input == 1) {
        int16_t has_palette = 0;
        if ((status = zolt_header_read(src_handle, &run.in, run.palette, &has_palette)) != 0) return status;
        decode_options.rows_top_down = zolt_rows_top_down(run.in);
        if (run.in.image_type & ZH_HALF_HEIGHT) decode_state.half_height_input = 1;
        if (run.in.image_type & ZH_GREY) decode_state.frame_components = 1;
        if ((status = zolt_codec_setup(run.in, &run.params, run.qtables)) != 0) return status;
    } else if (decode_state.jtif_input == 0) {
        if ((status = jfif_stream_start(src_handle, &decode_options.rows_top_down)) != 0) return status;
        run.params.mode = CODEC_JFIF;
    } else {
        run.params.mode = CODEC_JTIF;
        decode_state.jtif_input = 0;
    }
    return 0;
}

// Starts the decoder on the board's pixels, with the board's MCU row, and gives it its row
// table. The board's pixels: 5-5-5 with a pad bit, or 8-8-8 with a pad byte (24-bit boards keep
// 4 bytes a pixel too).
int16_t start_board_decoder(TargaRun& run) {
    int16_t status = 0;
    CodecParams& params = run.params;
    const uint16_t board_bytes = targa_board.bytes_per_pixel == 3 ? 4 : targa_board.bytes_per_pixel;
    run.board_bytes = board_bytes;
    params.layout = PixelLayout{};
    if (board_bytes == 2) {
        params.layout.channel_bits[0] = params.layout.channel_bits[1] = params.layout.channel_bits[2] = 5;
        params.layout.pad_bits[2] = 1;
    } else if (board_bytes == 4) {
        params.layout.pad_bits[2] = 8;
    } else {
        return ERR_BAD_FORMAT;
    }
    decode_options.out_bytes_per_pixel = static_cast<int16_t>(board_bytes);
    int32_t here = dos_tell(src_handle);
    if (here < 0) return ERR_READ;
    decode_state.stream_start = static_cast<uint32_t>(here);
    if ((status = jpeg_start_decompress(&params)) != 0) return status;
    run.started = true;
    jpeg_dec.mcu_row = jpeg_targa_mcu_row;
    decode_state.full_chroma = params.h_samp[0] == 1 ? 1 : 0;
    status = rows_alloc(&decode_state.row_table, &params, &run.budget, static_cast<uint16_t>(8 * board_bytes),
                        &run.blocks, &run.rows_per_block);
    if (status != 0) return status;
    // The board path walks whole rows of MCUs: a band or slice narrower than the picture (a
    // tiled JPEG-in-TIFF file) is not shown.
    if (params.band_width != params.width || jpeg_dec.walk.slice_width < jpeg_dec.walk.padded_width)
        return ERR_NO_MEMORY;
    return 0;
}

// Places the picture on the board (-1: the own format's origin, else 0) and switches the board
// on; a picture at the origin that is larger than the screen is shrunk to it while decoded.
int16_t place_picture(TargaRun& run, int16_t x, int16_t y) {
    JpegTargaOutput& t = jpeg_targa;
    const CodecParams& params = run.params;
    const uint32_t out_w = params.width;
    const uint32_t out_h = uint32_t(params.height) * (decode_state.half_height_input == 1 ? 2 : 1);
    if (x == -1) x = decode_state.zolt_input == 1 ? static_cast<int16_t>(run.in.x_origin) : 0;
    if (y == -1) y = decode_state.zolt_input == 1 ? static_cast<int16_t>(run.in.y_origin) : 0;
    // A header's origin is a position like any other.
    if (x < 0 || x > 2048) return ERR_X_RANGE;
    if (y < 0 || y > 2048) return ERR_Y_RANGE;
    t.x = x;
    t.y = y;
    t.half_height = decode_state.half_height_input == 1 ? 1 : 0;
    t.top_down = decode_options.rows_top_down == 1 ? 1 : 0;
    t.out_height = out_h;
    t.bytes_per_pixel = run.board_bytes;
    targa_set_control(TARGA_CTL_ON);

    t.fit_mode = 1;
    if (x == 0 && y == 0) {
        const uint32_t W = t.screen_width, H = t.screen_height;
        int16_t fit = 0;
        if (out_w > W && out_h <= H) fit = fit_scale_setup(out_w, out_h, W, out_h);
        if (out_w <= W && out_h > H) fit = fit_scale_setup(out_w, out_h, out_w, H);
        if (out_w > W && out_h > H) fit = fit_scale_setup(out_w, out_h, W, H);
        if (fit < 0) return fit;
        if (fit == 1) t.fit_mode = 2;
    }
    decode_state.fit_mode = static_cast<int16_t>(t.fit_mode);
    return 0;
}

// Decodes band after band straight into the board until the picture is done, ESC is pressed
// or a step fails.
int16_t run_board_bands() {
    int16_t status = 0;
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
    return status;
}

// Ends the board decode whatever became of it. 1 for a success, else the status.
int16_t finish_board_run(TargaRun& run, int16_t st) {
    // the run has failed already; ending the codec only tidies up
    if (st != 0 && run.started) (void)jpeg_finish();
    targa_set_bank(-1);
    jpeg_cleanup();
    huge_free(codec_buffer);
    codec_buffer = nullptr;
    codec_buffer_size = 0;
    rows_free(decode_state.row_table, run.blocks, run.rows_per_block);
    decode_state.row_table = nullptr;
    // a file only read: its close has nothing to report
    if (src_handle > 0) (void)dos_close(src_handle);
    src_handle = 0;
    decode_options.targa_direct = 0;
    return st == 0 ? 1 : st;
}

}  // namespace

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
    set_up_board_output();

    TargaRun run;
    src_handle = 0;
    decode_state.row_table = nullptr;
    codec_buffer = nullptr;
    codec_buffer_size = 0;

    status = open_and_read_header(run, path);
    if (status == 0) status = start_board_decoder(run);
    if (status == 0) status = place_picture(run, x, y);
    if (status == 0) status = run_board_bands();
    return finish_board_run(run, status);
}
