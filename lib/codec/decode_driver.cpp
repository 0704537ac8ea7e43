#include "lib/codec/decode_driver.hpp"

#include <cstring>
#include <new>

#include "lib/buffer/util.hpp"
#include "lib/buffer/wrap16.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/jfif_start.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "lib/codec/jpeg_targa.hpp"
#include "lib/codec/row_doubling.hpp"
#include "lib/codec/zolt_format.hpp"
#include "lib/display/display_state.hpp"
#include "lib/display/hicolor.hpp"
#include "lib/display/screen_sink.hpp"
#include "lib/formats/detect.hpp"
#include "platform/dos/files.hpp"

namespace {

// Where the rows go. The driver chooses it once from the options, after the first band (a grey
// picture takes the palette route, which the frame header decides), and the set-up, the output
// stage and the clean-up follow it.
enum RowDestination : uint8_t {
    DEST_TGA_FILE,     // the TGA target the driver writes itself
    DEST_VBUF8,        // the caller's 8-bit VBuf: the screen sink maps each row to palette indices
    DEST_VBUF24,       // the caller's 24-bit VBuf (B, G, R)
    DEST_ROW_SINK,     // the caller's row sink (24-bit BMP and TIFF streams)
    DEST_SCREEN,       // the screen sink, drawing while decoding
    DEST_TARGA_BOARD,  // the decoder writes the board's frame buffer; the driver writes nothing
    DEST_NONE,         // one byte a pixel: no route takes the rows
};

// Everything the output stage needs while the bands come in.
struct OutputStage {
    RowDestination dest = DEST_NONE;
    VBuf* vbuf = nullptr;
    uint16_t width = 0;
    uint16_t pixel_bytes = 3;  // bytes of one pixel in the band's rows
    uint32_t row_bytes = 0;
    uint32_t out_height = 0;    // rows the destination expects
    uint32_t coded_height = 0;  // rows the decoder delivers
    uint32_t emitted = 0;       // rows handed to the destination
    uint32_t coded_seen = 0;    // coded rows walked
    int32_t vbuf_row = 0;       // next VBuf row, counting down
    int16_t sink_handle = 0;
    RowSinkRow sink_row = nullptr;
    // Half height: doubled rows are gathered here and emitted in runs; `prev` keeps an
    // untouched copy of the last coded row, since emitting may change a run in place.
    uint8_t* dbl = nullptr;
    uint32_t dbl_bytes = 0;
    uint32_t dbl_cap = 0;  // rows
    uint32_t dbl_rows = 0;
    uint8_t* prev = nullptr;
};

// A call's result of 0 or less as a status: a negative one as it is, 0 as `otherwise`.
int16_t failure(int32_t r, int16_t otherwise) { return r < 0 ? static_cast<int16_t>(r) : otherwise; }

// Writes n bytes to the target; ERR_WRITE when the file takes fewer. Without a target (the
// viewer's decodes) nothing is written.
int16_t write_target(const uint8_t* p, uint32_t n) {
    if (dst_handle <= 0) return 0;
    return dec_write_rows(p, 1, n, dst_handle) == n ? 0 : ERR_WRITE;
}

// Rows bound for the target file are gathered and written in large pieces: a write call costs
// far more than copying the rows. Every band's rows are written before the next band is
// decoded (output_band ends with a flush), so a failing write is reported at the same band,
// and leaves the same bytes in the file, as writing row by row.
struct Staging {
    uint8_t bytes[128 * 1024];
    uint32_t fill = 0;
};
Staging staging;

int16_t flush_staged() {
    if (staging.fill == 0) return 0;
    uint32_t n = staging.fill;
    staging.fill = 0;
    return dos_write(dst_handle, staging.bytes, n) == static_cast<int32_t>(n) ? 0 : ERR_WRITE;
}

int16_t write_staged(const uint8_t* p, uint32_t n) {
    if (n > sizeof staging.bytes - staging.fill) {
        int16_t st = flush_staged();
        if (st != 0) return st;
        if (n > sizeof staging.bytes) return write_target(p, n);
    }
    std::memcpy(staging.bytes + staging.fill, p, n);
    staging.fill += n;
    return 0;
}

// Hands a run of m rows, row bytes apart, to the destination. 0 or a status.
int16_t emit(OutputStage& s, uint8_t* run, uint32_t m) {
    if (s.dest == DEST_TARGA_BOARD) return 0;
    if (s.emitted >= s.out_height) return 0;
    if (m > s.out_height - s.emitted) m = s.out_height - s.emitted;
    s.emitted += m;
    switch (s.dest) {
        case DEST_TGA_FILE: return write_staged(run, m * s.row_bytes);
        case DEST_SCREEN:
        case DEST_VBUF8: {
            int16_t r = screen_sink_write(run, static_cast<int16_t>(s.width), static_cast<int16_t>(m),
                                          decode_state.screen_sink_mode);
            if (r <= 0) return failure(r, ERR_WRITE);
            if (s.dest == DEST_SCREEN) return 0;
            for (uint32_t k = 0; k < m && s.vbuf_row >= 0; ++k) {
                int32_t w = vbuf_write_row(s.vbuf, run + k * s.width, static_cast<int16_t>(s.vbuf_row--), s.width);
                if (w < int32_t(s.width)) return failure(w, ERR_WRITE);
            }
            return 0;
        }
        case DEST_VBUF24:
            for (uint32_t k = 0; k < m && s.vbuf_row >= 0; ++k) {
                int32_t w =
                    vbuf_write_row(s.vbuf, run + k * s.row_bytes, static_cast<int16_t>(s.vbuf_row--), 3u * s.width);
                if (w < int32_t(3u * s.width)) return failure(w, ERR_WRITE);
            }
            return 0;
        case DEST_ROW_SINK:
            if (s.sink_row) {
                int16_t r = s.sink_row(s.sink_handle, run, static_cast<int16_t>(m), int16_t(8 * s.pixel_bytes));
                if (r < 0) return r;
            }
            return 0;
        case DEST_TARGA_BOARD:
        case DEST_NONE: return 0;
    }
    return 0;
}

int16_t flush_doubled(OutputStage& s) {
    if (s.dbl_rows == 0) return 0;
    uint32_t n = s.dbl_rows;
    s.dbl_rows = 0;
    return emit(s, s.dbl, n);
}

int16_t append_doubled(OutputStage& s, const uint8_t* row) {
    std::memcpy(s.dbl + s.dbl_rows * s.row_bytes, row, s.row_bytes);
    if (++s.dbl_rows == s.dbl_cap) return flush_doubled(s);
    return 0;
}

// One coded row of a half-height picture: the average of the previous coded row and this one,
// then the row itself; after the picture's last coded row, that row once more. Averages are
// taken from untouched copies, across blocks and bands alike.
int16_t double_row(OutputStage& s, const uint8_t* row) {
    int16_t st = 0;
    if (decode_state.prev_row_kept == 1) {
        uint8_t* slot = s.dbl + s.dbl_rows * s.row_bytes;
        rows_average(slot, s.prev, row, s.row_bytes, static_cast<uint16_t>(decode_options.out_bytes_per_pixel));
        if (++s.dbl_rows == s.dbl_cap) st = flush_doubled(s);
        if (st) return st;
    }
    std::memcpy(s.prev, row, s.row_bytes);
    decode_state.prev_row_kept = 1;
    if ((st = append_doubled(s, row)) != 0) return st;
    ++s.coded_seen;
    ++decode_state.rows_done;
    if (s.coded_seen == s.coded_height) st = append_doubled(s, s.prev);
    return st;
}

// The rows of one band: blocks of R rows, each block back to back in one buffer or (row by
// row mode) a buffer per row.
int16_t output_band(OutputStage& s, uint32_t n, uint32_t rows_per_block) {
    for (uint32_t k = 0; k < n; k += rows_per_block) {
        uint32_t m = n - k < rows_per_block ? n - k : rows_per_block;
        int16_t st = 0;
        if (decode_state.half_height_input == 1) {
            for (uint32_t j = 0; j < m && st == 0; ++j) st = double_row(s, decode_state.row_table[k + j]);
            if (st == 0) st = flush_doubled(s);
        } else if (decode_state.rows_single == 0) {
            st = emit(s, decode_state.row_table[k], m);
            s.coded_seen += m;
        } else {
            for (uint32_t j = 0; j < m && st == 0; ++j) st = emit(s, decode_state.row_table[k + j], 1);
            s.coded_seen += m;
        }
        if (st) return st;
    }
    return flush_staged();
}

bool deep_stream_target() {
    const DecodeOptions& o = decode_options;
    return (o.out_family == 3 && o.tif_stream_bits > 8) || (o.out_family == 5 && o.bmp_stream_bits > 8);
}

// A grey picture whose rows the caller's row sink maps and writes itself (an 8-bit target).
bool grey_to_sink() {
    const DecodeOptions& o = decode_options;
    if (decode_state.frame_components != 1 || o.palette_image != 1) return false;
    return o.grey_rows_to_sink == 1 || (o.grey_rows_to_sink == 2 && o.rows_top_down == 1);
}

// Whether grey_to_sink will hold once the first band is in, told before the decoder's first
// band from what is known then: a grey frame (not coded at half height) bound for an 8-bit
// target whose row sink maps it, in a band as wide as the picture whose rows of three bytes a
// pixel would fit a block (otherwise the decode fails before the first row, and must go on
// failing the same way).
bool grey_sink_ahead(const CodecParams& params, uint32_t out_height, bool has_sink) {
    const DecodeOptions& o = decode_options;
    if (!has_sink || decode_state.frame_components != 1 || decode_state.half_height_input == 1) return false;
    if (o.targa_direct == 1 || o.out_bytes_per_pixel != 3 || o.to_vbuf != 1 || o.screen_map == 1) return false;
    // open_destination gives a grey frame the palette route unless a deep target streams it
    if (deep_stream_target()) return false;
    if (!(o.grey_rows_to_sink == 1 || (o.grey_rows_to_sink == 2 && o.rows_top_down == 1))) return false;
    return params.band_width == params.width && params.width <= 0x7FFF && out_height <= 0x7FFF &&
           3u * params.band_width <= ROWS_BLOCK_MAX;
}

// The destination of the rows, from the options once the palette route and the screen sink's
// mode are settled. Two and four bytes a pixel only exist as TGA targets; three bytes go to
// the TGA target unless the caller asked for its VBuf, where a palette picture is drawn (the
// viewer) or mapped into an 8-bit VBuf, and a colour picture fills a 24-bit VBuf or, for a
// 24-bit stream, the row sink.
RowDestination choose_destination(bool stream24) {
    const DecodeOptions& o = decode_options;
    if (o.targa_direct == 1) return DEST_TARGA_BOARD;
    if (o.out_bytes_per_pixel == 2 || o.out_bytes_per_pixel == 4) return DEST_TGA_FILE;
    if (o.out_bytes_per_pixel != 3) return DEST_NONE;
    if (o.to_vbuf != 1) return DEST_TGA_FILE;
    if (o.palette_image == 1) {
        if (decode_state.screen_sink_mode == SINK_DRAW) return DEST_SCREEN;
        return grey_to_sink() ? DEST_ROW_SINK : DEST_VBUF8;
    }
    return stream24 ? DEST_ROW_SINK : DEST_VBUF24;
}

// What a decode holds until its end, and what finish_run gives back.
struct DecodeRun {
    VBuf* vbuf = nullptr;  // the caller's picture buffer
    RowSinkEnd sink_end = nullptr;
    OutputStage stage;
    uint16_t blocks = 0, rows_per_block = 0;  // the band's row buffers
    bool started = false;                     // the decoder runs
    bool vbuf_mine = false;                   // the VBuf was allocated by this decode
    bool sink_open = false;                   // the screen sink is open
    bool has_sink = false;                    // the caller gave a row sink
};

// The picture as its container describes it, handed from phase to phase.
struct DecodeInput {
    ZoltHeader in;  // the header as read (defaults for JFIF and JPEG-in-TIFF)
    uint8_t palette[768] = {};
    uint8_t qtables[3][64] = {};
    CodecParams params;
    uint32_t budget = 0;
    uint32_t out_height = 0;  // rows of the output (twice the coded rows with half height)
    BandRect rect;            // the band just decoded
    bool stream24 = false;    // 24-bit rows stream to the row sink
};

// Steps over the own format's magic and creates the target (a streamed target is created by
// the row sink; a decode without a target name writes none).
int16_t open_target(const std::string& dst, bool stream24) {
    if (decode_state.zolt_input == 1) {
        uint8_t magic[4];
        if (file_read(src_handle, magic, 4) != 4) return ERR_READ;
    }
    if (!stream24 && !dst.empty()) {
        dst_handle = file_open(dst, DOS_WRONLY | DOS_CREAT | DOS_TRUNC | DOS_BINARY, DOS_S_IWRITE);
        if (dst_handle < 0) {
            dst_handle = 0;
            return ERR_DST_CREATE;
        }
    }
    return 0;
}

// The decoder's input buffer, then the container's header: the own format's header (with the
// half-height doubling buffer), the JFIF stream's start, or the JPEG-in-TIFF mode, whose
// header the decoder reads itself.
int16_t read_container_header(DecodeRun& run, DecodeInput& pic) {
    int16_t status = 0;
    CodecParams& params = pic.params;
    ZoltHeader& in = pic.in;
    uint32_t& budget = pic.budget;
    OutputStage& stage = run.stage;
    if ((status = dec_input_start(&budget, &params)) != 0) return status;

    if (decode_state.zolt_input == 1) {
        int16_t has_palette = 0;
        if ((status = zolt_header_read(src_handle, &in, pic.palette, &has_palette)) != 0) return status;
        decode_options.rows_top_down = zolt_rows_top_down(in);
        if (has_palette) {
            in.map_type = 0;
            decode_options.palette_image = 1;
        }
        if (deep_stream_target()) decode_options.palette_image = 0;
        if (display_state.hicolor_available == 1 && decode_options.screen_map == 1 && hicolor_present() == 1)
            decode_options.palette_image = 1;
        if (in.image_type & ZH_HALF_HEIGHT) decode_state.half_height_input = 1;
        if (in.image_type & ZH_GREY) decode_state.frame_components = 1;
        status = zolt_codec_setup(in, &params, pic.qtables);
        if (status != 0) return status;
        if (decode_state.half_height_input == 1 && decode_options.out_bytes_per_pixel >= 1 &&
            decode_options.out_bytes_per_pixel <= 4) {
            // The doubling buffer, sized for this picture's rows, is taken before the bands
            // are sized, so the bands keep to what memory is left.
            uint32_t row_bytes = uint32_t(decode_options.out_bytes_per_pixel) * in.width;
            uint32_t pair = row_bytes ? 20000 / row_bytes : 0;
            uint32_t dbl = (pair ? 2 * pair : 1) * row_bytes;
            stage.dbl = huge_alloc(dbl);
            stage.prev = huge_alloc(row_bytes);
            if (!stage.dbl || !stage.prev || budget < dbl + row_bytes) return ERR_NO_MEMORY;
            stage.dbl_bytes = dbl;
            budget -= dbl + row_bytes;
            params.memory_budget = budget;
        }
    } else if (decode_state.jtif_input == 0) {
        if ((status = jfif_stream_start(src_handle, &decode_options.rows_top_down)) != 0) return status;
        params.mode = CODEC_JFIF;
    } else {
        params.mode = CODEC_JTIF;
        decode_state.jtif_input = 0;
    }
    return 0;
}

// Starts the decoder on the pixels asked for, checks the sizes the destination must be able to
// hold, and gives the band its row buffers.
int16_t start_decoder(DecodeRun& run, DecodeInput& pic) {
    int16_t status = 0;
    CodecParams& params = pic.params;
    if (!jpeg_layout_of_bits(&params.layout, 8 * int32_t(decode_options.out_bytes_per_pixel))) return ERR_BAD_FORMAT;
    int32_t here = dos_tell(src_handle);
    if (here < 0) return ERR_READ;
    decode_state.stream_start = static_cast<uint32_t>(here);
    status = jpeg_start_decompress(&params);
    if (status != 0) return status;
    run.started = true;
    if (decode_options.targa_direct == 1) jpeg_dec.mcu_row = jpeg_targa_mcu_row;
    decode_state.full_chroma = params.h_samp[0] == 1 ? 1 : 0;

    // Sizes the destination must be able to hold.
    pic.out_height = uint32_t(params.height) * (decode_state.half_height_input ? 2 : 1);
    if (params.width == 0 || params.height == 0) return ERR_SIZE;
    if (pic.out_height > 0xFFFF) return ERR_SIZE;
    // A grey picture that the row sink maps to palette indices needs only its levels: the
    // decoder writes one byte a pixel instead of three equal ones.
    run.stage.pixel_bytes = static_cast<uint16_t>(decode_options.out_bytes_per_pixel);
    if (grey_sink_ahead(params, pic.out_height, run.has_sink) && jpeg_grey_rows_narrow()) run.stage.pixel_bytes = 1;
    return rows_alloc(&decode_state.row_table, &params, &pic.budget, static_cast<uint16_t>(8 * run.stage.pixel_bytes),
                      &run.blocks, &run.rows_per_block);
}

// The TGA target's header (nothing for the board or a streamed target).
int16_t write_tga_header(DecodeInput& pic) {
    ZoltHeader& in = pic.in;
    ZoltHeader out;  // the TGA target's header
    out.width = pic.params.width;
    out.height = pic.params.height;
    if (decode_options.targa_direct == 0) {
        if (decode_options.rows_top_down == 1) in.descriptor = 0x20;
        out.height = static_cast<uint16_t>(pic.out_height);
        out.bits = static_cast<uint8_t>(8 * decode_options.out_bytes_per_pixel);
        out.x_origin = in.x_origin;
        out.y_origin = in.y_origin;
        out.descriptor = in.descriptor;
        out.id_length = 0;
        out.map_type = 0;
        out.image_type = 2;
        out.map_origin = out.map_length = 0;
        out.map_entry_size = 0;
        if (!pic.stream24) {
            // The own format's header is a TGA header followed by the quality word: its
            // first 18 bytes are the target's header.
            uint8_t h[ZOLT_HEADER_FIELD_BYTES];
            zolt_header_encode(out, h);
            int16_t status = write_target(h, 18);
            if (status != 0) return status;
        }
    }
    return 0;
}

// Decodes the first band (a grey picture takes the palette route, which the frame header
// decides), chooses the destination of the rows and opens it: the caller's VBuf, the row
// sink or the screen sink; and sets up the output stage.
int16_t open_destination(DecodeRun& run, DecodeInput& pic, const std::string& dst, RowSinkBegin begin, RowSinkRow row) {
    int16_t status = 0;
    const CodecParams& params = pic.params;
    const uint32_t out_height = pic.out_height;
    OutputStage& stage = run.stage;
    VBuf* vbuf = run.vbuf;
    uint8_t* palette = pic.palette;
    probe_width = static_cast<int16_t>(params.width);
    probe_height = static_cast<int16_t>(out_height);
    decode_state.out_origin_x = add16(decode_x, static_cast<int16_t>(pic.in.x_origin));
    decode_state.out_origin_y = add16(decode_y, static_cast<int16_t>(pic.in.y_origin));
    decode_state.fit_mode = 1;
    status = jpeg_decode_band(decode_state.row_table, &pic.rect);
    if (status != 0) return status;

    if (decode_state.frame_components == 1) {
        for (int i = 0; i < 256; ++i)
            palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<uint8_t>(i);
        decode_options.palette_image = 1;
        // A deep streamed target takes grey rows as 24-bit pixels like any other.
        if (deep_stream_target()) decode_options.palette_image = 0;
    }
    decode_state.screen_sink_mode =
        (decode_options.screen_map == 1 && decode_options.palette_image == 1) ? SINK_DRAW : SINK_MAP_ONLY;
    if (decode_state.screen_sink_mode == SINK_DRAW) decode_options.vbuf_filled = 1;

    stage.dest = choose_destination(pic.stream24);

    // Picture buffers and streamed targets count rows and columns in signed 16 bits: a larger
    // picture is refused before a row is written, whatever the output type.
    bool counted16 = stage.dest == DEST_VBUF8 || stage.dest == DEST_VBUF24 || stage.dest == DEST_ROW_SINK;
    if (counted16 && (params.width > 0x7FFF || out_height > 0x7FFF)) return ERR_CREATE;
    switch (stage.dest) {
        case DEST_VBUF8:
        case DEST_VBUF24: {
            int16_t bits = stage.dest == DEST_VBUF8 ? 8 : 24;
            status = vbuf_init(vbuf, static_cast<int16_t>(params.width), static_cast<int16_t>(out_height), bits);
            if (status != 0) return failure(status, ERR_SIZE);
            if ((status = vbuf_alloc(vbuf, VBUF_ALLOC_NO_CONV)) != 1) return failure(status, ERR_NO_MEMORY);
            run.vbuf_mine = true;
            decode_options.vbuf_filled = 1;
            if (stage.dest == DEST_VBUF8)
                std::memcpy(vbuf->palette, palette, 768);
            else
                vbuf->byte_order = 1;
            break;
        }
        case DEST_ROW_SINK:
            if (begin) {
                int16_t dir = (decode_options.bmp_stream_bits == 24 || decode_options.rows_top_down == 1) ? 1 : -1;
                int16_t bits = 24;
                if (grey_to_sink()) {
                    // A band narrower than the picture fails below; it fails here, before the
                    // sink makes its target, so that the file left is the one the 8-bit picture
                    // buffer's road leaves (the TGA target as the header left it).
                    if (params.band_width != params.width) return ERR_NO_MEMORY;
                    // The sink makes the 8-bit target itself: the TGA target opened above is let go.
                    bits = 8;
                    // nothing was staged for it; its close has nothing to report
                    if (dst_handle > 0) (void)dos_close(dst_handle);
                    dst_handle = 0;
                }
                int16_t h =
                    begin(dst, static_cast<int16_t>(params.width), static_cast<int16_t>(out_height), bits, 0, 0, dir);
                if (h <= 0) return failure(h, ERR_DST_CREATE);
                stage.sink_handle = h;
                stage.sink_row = row;
            }
            break;
        default: break;
    }
    if (params.band_width != params.width) return ERR_NO_MEMORY;
    stage.vbuf = vbuf;
    stage.width = params.width;
    stage.row_bytes = uint32_t(stage.pixel_bytes) * params.band_width;
    // narrowed grey rows are made for the grey row sink alone (grey_sink_ahead foresaw it)
    const bool narrowed = stage.pixel_bytes != decode_options.out_bytes_per_pixel;
    if (narrowed && !(stage.dest == DEST_ROW_SINK && stage.sink_row && grey_to_sink())) return ERR_LAYOUT;
    stage.out_height = out_height;
    stage.coded_height = params.height;
    stage.vbuf_row = static_cast<int32_t>(out_height) - 1;
    if (decode_state.half_height_input == 1) {
        // Doubled rows go out in runs of up to 2P rows (P = 20000 / row bytes), or one by one
        // when every band row has a buffer of its own.
        uint32_t pair = 20000 / stage.row_bytes;
        uint32_t cap = decode_state.rows_single == 1 || pair == 0 ? 1 : 2 * pair;
        if (cap * stage.row_bytes > stage.dbl_bytes) return ERR_NO_MEMORY;
        stage.dbl_cap = cap;
    }
    if (stage.dest == DEST_VBUF8 || stage.dest == DEST_SCREEN) {
        bool direct = display_state.hicolor_available == 1 && decode_options.screen_map == 1 && hicolor_present() == 1;
        int16_t kind = decode_state.frame_components == 1 ? SINK_GREY : SINK_BGR;
        int16_t dir = decode_options.rows_top_down == 0 ? 1 : -1;
        int16_t r = screen_sink_open(direct ? nullptr : palette, kind, decode_state.screen_sink_mode, decode_x,
                                     decode_y, dir, 0, 0);
        if (r <= 0) return failure(r, ERR_NO_MEMORY);
        run.sink_open = true;
    }
    return 0;
}

// Hands each band to the output stage and decodes the next, until the picture is done, ESC is
// pressed or a step fails; then the last doubled and staged rows go out, and a picture that
// ended before its last row is ERR_DATA_END.
int16_t run_bands(DecodeRun& run, DecodeInput& pic) {
    int16_t status = 0;
    OutputStage& stage = run.stage;
    BandRect& rect = pic.rect;
    for (;;) {
        if (band_rect_empty(rect)) break;
        status = output_band(stage, uint32_t(rect.y1) - rect.y0 + 1, run.rows_per_block);
        if (status != 0) break;
        if (esc_pressed()) {
            status = ERR_ESC;
            break;
        }
        status = jpeg_decode_band(decode_state.row_table, &rect);
        if (status != 0) break;
        if (esc_pressed()) {
            status = ERR_ESC;
            break;
        }
    }
    if (status == 0) status = flush_doubled(stage);
    if (status == 0) status = flush_staged();
    if (status == 0 && stage.dest != DEST_TARGA_BOARD && stage.emitted < stage.out_height) status = ERR_DATA_END;
    return status;
}

// Ends the decode whatever became of it: the decoder, the row sink, the screen sink, the
// buffers and the files. The target's close may turn a success into ERR_WRITE; a failed
// decode frees the VBuf it allocated. 1 for a success, else the status.
int16_t finish_run(DecodeRun& run, int16_t st) {
    OutputStage& stage = run.stage;
    // the run has failed already; ending the codec only tidies up
    if (st != 0 && run.started) (void)jpeg_finish();
    if (stage.sink_handle > 0 && run.sink_end && run.sink_end(stage.sink_handle) < 0 && st == 0) st = ERR_WRITE;
    if (run.sink_open) screen_sink_close(decode_state.screen_sink_mode);
    jpeg_cleanup();
    staging.fill = 0;
    huge_free(stage.dbl);
    huge_free(stage.prev);
    huge_free(codec_buffer);
    codec_buffer = nullptr;
    codec_buffer_size = 0;
    rows_free(decode_state.row_table, run.blocks, run.rows_per_block);
    decode_state.row_table = nullptr;
    // a file only read: its close has nothing to report
    (void)dos_close(src_handle);
    src_handle = 0;
    // A written target's close may be where its data fails to arrive.
    if (dst_handle > 0 && dos_close(dst_handle) != 0 && st == 0) st = ERR_WRITE;
    dst_handle = 0;
    if (st < 0 && run.vbuf_mine) vbuf_free(run.vbuf);
    return st == 0 ? 1 : st;
}

}  // namespace

int16_t decode_compressed_file(const std::string& src, const std::string& dst, VBuf* vbuf, RowSinkBegin begin,
                               RowSinkRow row, RowSinkEnd end) {
    DecodeRun run;
    run.vbuf = vbuf;
    run.sink_end = end;
    run.has_sink = begin && row;
    DecodeInput pic;
    src_handle = dst_handle = 0;
    staging.fill = 0;
    decode_state.row_table = nullptr;
    decode_options.palette_image = 0;
    decode_state.rows_done = 0;
    decode_state.prev_row_kept = 0;
    pic.in.height = 480;

    // Open the source; until it is open nothing is held.
    if (mem_probe_free(&pic.budget) != 0) return ERR_NO_MEMORY;
    src_handle = file_open(src, DOS_RDONLY | DOS_BINARY, DOS_S_IREAD);
    if (src_handle < 0) {
        src_handle = 0;
        return ERR_SRC_OPEN;
    }
    pic.stream24 = decode_options.tif_stream_bits == 24 || decode_options.bmp_stream_bits == 24 ||
                   decode_options.rows_to_sink == 1;

    // Host memory that runs out on the way (std::bad_alloc) ends the decode as a failed step
    // does, with everything it holds given back.
    int16_t status;
    try {
        status = open_target(dst, pic.stream24);
        if (status == 0) status = read_container_header(run, pic);
        if (status == 0) status = start_decoder(run, pic);
        if (status == 0) status = write_tga_header(pic);
        if (status == 0) status = open_destination(run, pic, dst, begin, row);
        if (status == 0) status = run_bands(run, pic);
    } catch (const std::bad_alloc&) {
        status = ERR_NO_MEMORY;
    }
    return finish_run(run, status);
}
