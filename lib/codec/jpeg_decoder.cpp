/*
 * Drives the decoding of one image from a read callback to bands of pixel rows.
 * jpeg_start_decompress copies the caller's parameters into jpeg_dec.work and reads the JFIF or
 * JTIF header. It checks the tiles, pixel layout and sampling against fixed tables, merges equal
 * tables, builds the derived tables and positions the reader at the first tile. Each
 * jpeg_decode_band call walks the steps of a band through decode_step, which hands every slice to
 * jpeg_dec.mcu_row. Between steps the reader enters the next tile when the walker asks. codec_busy
 * is CODEC_DECODING from a successful start until the last step or jpeg_finish.
 */
#include "lib/codec/jpeg_decoder.hpp"
#include "lib/codec/jpeg_keep.hpp"

#include <cstring>

#include "lib/buffer/util.hpp"
#include "lib/codec/container_tables.hpp"
#include "lib/codec/decode_state.hpp"
#include "lib/codec/jfif_parse.hpp"
#include "lib/codec/jpeg_bit_reader.hpp"
#include "lib/codec/jpeg_derived_cache.hpp"
#include "lib/codec/jpeg_idct.hpp"
#include "lib/codec/jpeg_input.hpp"
#include "lib/codec/jpeg_mcu.hpp"
#include "lib/codec/jtif_read.hpp"

// jpeg_start_decompress refuses to begin unless this is CODEC_IDLE, and jpeg_decode_band does
// nothing unless it is CODEC_DECODING.
uint16_t codec_busy = CODEC_IDLE;
JpegDecoder jpeg_dec;
// jpeg_cleanup calls this last, when it is set.
void (*codec_cleanup_hook)() = nullptr;

namespace {

// The decoder's accepted pixel layouts: channel bits, pad bits, components, bytes per pixel.
struct PixelLayoutRow {
    uint16_t channel_bits[4];
    uint16_t pad_bits[4];
    uint16_t components;
    uint16_t bytes_per_pixel;
};
// A row matches on channel and pad bits together: 8-bit grey at 1 byte, 5-5-5 plus one pad bit at
// 2 bytes, 8-8-8 at 3 bytes, and 8-8-8 plus an 8-bit pad at 4 bytes. The matching index becomes
// pixel_layout_row.
const PixelLayoutRow PIXEL_LAYOUTS[4] = {
    {{8, 0, 0, 0}, {0, 0, 0, 0}, 1, 1},
    {{5, 5, 5, 0}, {0, 0, 1, 0}, 3, 2},
    {{8, 8, 8, 0}, {0, 0, 0, 0}, 3, 3},
    {{8, 8, 8, 0}, {0, 0, 8, 0}, 3, 4},
};

// The accepted sampling factors: h, v, components, MCU size.
struct SamplingRow {
    uint16_t h[4];
    uint16_t v[4];
    uint16_t components;
    uint16_t mcu_width;
    uint16_t mcu_height;
};
// Row 0 is 2:1 (16 x 8 MCU), row 1 is 1:1 (8 x 8) and row 2 is 2:2 (16 x 16). The fourth entry of
// each given array must be 0 to match.
const SamplingRow SAMPLING_LAYOUTS[3] = {
    {{2, 1, 1, 0}, {1, 1, 1, 0}, 3, 16, 8},
    {{1, 1, 1, 0}, {1, 1, 1, 0}, 3, 8, 8},
    {{2, 1, 1, 0}, {2, 1, 1, 0}, 3, 16, 16},
};

// Pixel layout row x sampling row: 0 forbids the pair; the value x 2047 is the widest band in
// MCUs.
const uint16_t LAYOUT_COMBINATIONS[4][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};

// Sampling given to a grey frame in place of the header's factors, so that it matches row 1 of
// SAMPLING_LAYOUTS.
const uint16_t ONE_TO_ONE[4] = {1, 1, 1, 0};

// A one-component frame is decoded as 8 x 8 MCUs of one block whatever its sampling factors
// say (a non-interleaved scan has one block per MCU).
bool grey_frame() { return jpeg_dec.components == 1; }

// Releases the tile tables and puts the tile cursors back to the first tile.
void free_tiles() {
    jpeg_free_tile_arrays();
    jpeg_dec.tiles_left = 0;
    jpeg_dec.tile_index = 0;
}

}  // namespace

// Both searches compare the whole four-entry arrays and stop at the first match. On success the
// layout fields of jpeg_dec are set. Example: the 2:2 row with 4-byte pixels gives mcu_row_bytes
// 16 x 4 = 64 and blocks_per_component {4, 1, 1, 0}, the six blocks jpeg_color_h2v2 reads.
int16_t jpeg_select_layout(uint16_t kind, const PixelLayout& layout, uint16_t config, const uint16_t* h_samp,
                           const uint16_t* v_samp, uint16_t* combination_out) {
    JpegDecoder& d = jpeg_dec;
    if (kind != 0) return ERR_LAYOUT_KIND;
    // prow stays -1 when no row matches; the later prol < 1 check rejects that case together with
    // row 0.
    int prow = -1;
    for (int i = 0; i < 4 && prow < 0; ++i)
        if (std::memcmp(PIXEL_LAYOUTS[i].channel_bits, layout.channel_bits, sizeof layout.channel_bits) == 0 &&
            std::memcmp(PIXEL_LAYOUTS[i].pad_bits, layout.pad_bits, sizeof layout.pad_bits) == 0)
            prow = i;
    // One byte per pixel has no converter: nothing could be written into such rows.
    if (prow < 1) return ERR_LAYOUT;
    if (config != CC_YCBCR) return ERR_CONFIG;
    int srow = -1;
    for (int i = 0; i < 3 && srow < 0; ++i)
        if (std::memcmp(SAMPLING_LAYOUTS[i].h, h_samp, 4 * sizeof(uint16_t)) == 0 &&
            std::memcmp(SAMPLING_LAYOUTS[i].v, v_samp, 4 * sizeof(uint16_t)) == 0)
            srow = i;
    if (srow < 0) return ERR_SAMPLING;
    d.pixel_layout_row = static_cast<uint16_t>(prow);
    d.sampling_row = static_cast<uint16_t>(srow);
    d.bytes_per_pixel = PIXEL_LAYOUTS[prow].bytes_per_pixel;
    d.layout_components = PIXEL_LAYOUTS[prow].components;
    d.mcu_row_bytes = static_cast<uint16_t>(SAMPLING_LAYOUTS[srow].mcu_width * d.bytes_per_pixel);
    for (int k = 0; k < 4; ++k)
        d.blocks_per_component[k] = static_cast<uint16_t>(SAMPLING_LAYOUTS[srow].h[k] * SAMPLING_LAYOUTS[srow].v[k]);
    d.mcu_kind = srow == 0 ? MCU_H2 : srow == 1 ? MCU_H1 : MCU_H2V2;
    *combination_out = LAYOUT_COMBINATIONS[prow][srow];
    return 0;
}

int16_t jpeg_setup_tables(const CodecSetup& setup) {
    JpegDecoder& d = jpeg_dec;
    d.setup = setup;
    uint16_t combination = 0;
    const uint16_t* h = grey_frame() ? ONE_TO_ONE : setup.h_samp;
    const uint16_t* v = grey_frame() ? ONE_TO_ONE : setup.v_samp;
    // The layout comes from d.work, so the parameters must have been copied there first, as
    // jpeg_start_decompress does.
    int16_t status = jpeg_select_layout(setup.layout_kind, d.work.layout, setup.color_config, h, v, &combination);
    if (status != 0) return status;
    if (combination == 0) return ERR_NO_BLOCKS;
    // A grey frame then becomes MCU_GREY with one block of component 0, replacing what
    // jpeg_select_layout set from row 1.
    if (grey_frame()) {
        d.mcu_kind = MCU_GREY;
        d.blocks_per_component[0] = 1;
        d.blocks_per_component[1] = d.blocks_per_component[2] = d.blocks_per_component[3] = 0;
    }
    // The derived tables are built in the order quantisation, DC, AC, and building stops at the
    // first failure.
    status = jpeg_build_derived(DIR_DECODE, TABLE_QUANT, setup.quant_tables, d.components);
    if (status == 0) status = jpeg_build_derived(DIR_DECODE, TABLE_DC, setup.dc_tables, d.components);
    if (status == 0) status = jpeg_build_derived(DIR_DECODE, TABLE_AC, setup.ac_tables, d.components);
    if (status != 0) return status;
    d.restart_countdown = setup.restart_interval;
    return 0;
}

// Runs at the start of decoding and after each new tile. A failure in filling the input or
// starting the bit reader returns before the predictors and counters are reset.
int16_t jpeg_reset_scan() {
    JpegDecoder& d = jpeg_dec;
    int16_t status = jpeg_fill_input();
    if (status == 0) status = jpeg_bits_start();
    if (status != 0) return status;
    jpeg_reset_dc();
    d.restart_countdown = d.work.restart_interval;
    d.slices_left = d.setup.slices_per_tile;
    d.mcu_rows_done = 0;
    return 0;
}

// Sums the byte counts of the tiles after tile_index for as long as each begins exactly where the
// previous one ends; the tile at tile_index is not counted. Example: offsets 100, 150, 200 with
// counts 50, 50, 30 and tile_index 0 give 80. A last or isolated tile gives 0, and the sum is
// clamped to 32 bits.
uint32_t jpeg_merge_tile_run() {
    JpegDecoder& d = jpeg_dec;
    uint64_t run = 0;
    for (uint32_t i = d.tile_index; i + 1 < codec_tiles.count; ++i) {
        if (codec_tiles.offsets[i + 1] != uint64_t(codec_tiles.offsets[i]) + codec_tiles.byte_counts[i]) break;
        run += codec_tiles.byte_counts[i + 1];
    }
    return run > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(run);
}

namespace {

// Starts the reader on the tile at tile_index: positioned at its offset, limited to its bytes.
int16_t enter_tile(bool measure_run) {
    JpegDecoder& d = jpeg_dec;
    if (d.tile_index >= codec_tiles.count) return ERR_BAD_FORMAT;
    uint32_t count = codec_tiles.byte_counts[d.tile_index];
    // Otherwise the previous run, which counted this tile, shrinks by this tile's bytes: a run of
    // 80 with a count of 50 leaves 30. Once it reaches 0, the next call measures again.
    if (measure_run || d.tile_run_bytes == 0) {
        d.tile_run_bytes = jpeg_merge_tile_run();
    } else {
        d.tile_run_bytes = d.tile_run_bytes > count ? d.tile_run_bytes - count : 0;
    }
    // The tile's own offset is where its data starts, whatever the previous tile left unread.
    // The reader is asked for the tile and the run of tiles that follow it without a gap.
    uint64_t ahead = uint64_t(count) + d.tile_run_bytes;
    // The tile plus its run is clamped to 32 bits.
    jpeg_reader.read_ahead = ahead > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ahead);
    uint16_t none = 0;
    // A zero-length copy that only moves the reader to the tile's offset.
    int16_t status = jpeg_read_input(nullptr, codec_tiles.offsets[d.tile_index], &none, READ_COPY, nullptr);
    if (status != 0) return status;
    jpeg_reader.byte_limit = count;
    jpeg_reader.tile_run = d.tile_run_bytes;
    // tile_index advances only after the reader is placed, so a failure leaves it on the same
    // tile; tiles_left stops at 0.
    ++d.tile_index;
    if (d.tiles_left > 0) --d.tiles_left;
    return 0;
}

}  // namespace

int16_t jpeg_start_decompress(CodecParams* params) {
    JpegDecoder& d = jpeg_dec;
    if (codec_busy != CODEC_IDLE) return ERR_BUSY;
    free_tiles();
    // From here on decoding uses the working copy; the caller's record is written back only on
    // success.
    d.work = *params;
    d.mcu_row = jpeg_decode_mcu_row;
    CodecParams& p = d.work;

    // For the two header modes, the table pointers are aimed at the zeroed shared codec_tables
    // before the header is read. CODEC_ZOLT keeps the caller's pointers.
    if (p.mode == CODEC_JFIF || p.mode == CODEC_JTIF) {
        std::memset(&codec_tables, 0, sizeof codec_tables);
        for (int k = 0; k < 4; ++k) {
            p.quant_tables[k] = codec_tables.quant[k];
            p.dc_tables[k] = codec_tables.dc[k];
            p.ac_tables[k] = codec_tables.ac[k];
        }
    }
    if (!p.read_fn) return ERR_NO_CALLBACK;
    jpeg_reader_reset(p.read_fn);

    int16_t status = 0;
    switch (p.mode) {
        case CODEC_ZOLT: break;
        case CODEC_JFIF: status = jfif_read_markers(&p); break;
        case CODEC_JTIF:
            status = jtif_read_header(&p);
            // JTIF has one component when the layout kind is 1, and three otherwise.
            if (status == 0) decode_state.frame_components = p.layout.kind == 1 ? 1 : 3;
            break;
        default: return ERR_BAD_FORMAT;
    }
    if (status != 0) return status;
    // Any component count other than 1 is treated as 3.
    d.components = decode_state.frame_components == 1 ? 1 : 3;

    // Tiles: the tile tables must describe exactly the tiles of the image.
    d.tiles_left = 0;
    d.tile_index = 0;
    d.tile_run_bytes = 0;
    if (codec_tiles.byte_counts) {
        if (p.tile_width == 0 || p.tile_height == 0) return ERR_TILE;
        // Tile counts round up: a width of 1000 with 256-pixel tiles gives (1000 + 255) / 256 = 4.
        // A tile at least as wide as the image counts once.
        uint32_t across = p.tile_width >= p.width ? 1 : (uint32_t(p.width) + p.tile_width - 1) / p.tile_width;
        uint32_t down = p.tile_height >= p.height ? 1 : (uint32_t(p.height) + p.tile_height - 1) / p.tile_height;
        // Both the computed grid and the header's tile_count must equal the table's count.
        if (across * down != codec_tiles.count || p.tile_count != codec_tiles.count) return ERR_BAD_FORMAT;
        d.tiles_left = across * down;
    } else {
        // Without tile tables the reader has no byte limit and uses the default read-ahead.
        jpeg_reader.byte_limit = READ_NO_LIMIT;
        jpeg_reader.tile_run = READ_AHEAD_DEFAULT;
    }

    // Layout and sampling.
    uint16_t mw = 0, mh = 0;
    const uint16_t* h = grey_frame() ? ONE_TO_ONE : p.h_samp;
    const uint16_t* v = grey_frame() ? ONE_TO_ONE : p.v_samp;
    status = jpeg_check_sampling(p.color_config, h, v, &mw, &mh);
    if (status != 0) return status;
    uint16_t bits = 0;
    status = jpeg_layout_bits(p.layout.kind, p.layout.channel_bits, p.layout.pad_bits, &bits);
    if (status != 0) return status;
    uint16_t combination = 0;
    status = jpeg_select_layout(p.layout.kind, p.layout, p.color_config, h, v, &combination);
    if (status != 0) return status;
    if (combination == 0) return ERR_NO_BLOCKS;
    d.walk = BandWalker{};
    d.walk.mcu_width = mw;
    d.walk.mcu_height = mh;
    d.walk.pixel_bits = static_cast<uint16_t>(8 * d.bytes_per_pixel);
    // With every combination 1 and 16-pixel MCUs this is 1 x 2047 x 16 = 32752.
    d.walk.widest_band = uint32_t(combination) * 2047 * mw;

    status = jpeg_setup_window(&p, &d.walk);
    if (status != 0) return status;

    // The setup record, with every component's tables replaced by the first equal one.
    CodecSetup s;
    // Example: 256 x 256 tiles, 16 x 16 MCUs and 128-pixel slices give 8 MCUs per slice and 16 x 2
    // = 32 slices per tile.
    s.mcus_per_slice = static_cast<uint16_t>(d.walk.slice_width / mw);
    s.slices_per_tile = (d.walk.tile_height / mh) * (d.walk.tile_width / d.walk.slice_width);
    s.restart_interval = p.restart_interval;
    s.layout_kind = p.layout.kind;
    s.channel_bits = p.layout.channel_bits;
    s.pad_bits = p.layout.pad_bits;
    s.color_config = p.color_config;
    s.h_samp = p.h_samp;
    s.v_samp = p.v_samp;
    uint16_t n = d.components;
    for (uint16_t k = 0; k < n; ++k) {
        if (!p.quant_tables[k]) return ERR_QTABLE;
        if (!p.dc_tables[k]) return ERR_DCTABLE;
        if (!p.ac_tables[k]) return ERR_ACTABLE;
    }
    const uint8_t** kinds[3] = {p.quant_tables, p.dc_tables, p.ac_tables};
    const uint8_t** outs[3] = {s.quant_tables, s.dc_tables, s.ac_tables};
    const int16_t too_many[3] = {0, ERR_DC_COUNT, ERR_AC_COUNT};
    // For each kind, dedupe returns the number of distinct tables and map[k], the index whose
    // table component k uses. The working copy's pointers and the setup record's are both set to
    // that table. More than two distinct DC or AC tables is refused, while quantisation has no
    // such limit. Slots n..3 of the record are cleared.
    for (uint16_t kind = 0; kind < 3; ++kind) {
        uint16_t count = n, map[4];
        status = jpeg_tables_dedupe(&count, kind, kinds[kind], map, TABLE_CHECK_DECODE);
        if (status != 0) return status;
        if (kind != TABLE_QUANT && count > 2) return too_many[kind];
        for (uint16_t k = 0; k < n; ++k) {
            kinds[kind][k] = kinds[kind][map[k]];
            outs[kind][k] = kinds[kind][k];
        }
        for (uint16_t k = n; k < 4; ++k) outs[kind][k] = nullptr;
    }

    status = jpeg_setup_tables(s);
    if (status != 0) return status;

    // The first tile is entered with a fresh run measurement before the scan starts, so
    // jpeg_reset_scan fills input from that tile.
    if (codec_tiles.byte_counts) {
        status = enter_tile(true);
        if (status != 0) return status;
    }
    status = jpeg_reset_scan();
    if (status != 0) return status;

    // The window's first corner must lie inside the image; its far corner is clamped to the last
    // column and row.
    if (p.window_x0 >= p.width || p.window_y0 >= p.height) return ERR_WINDOW;
    if (p.window_x1 >= p.width) p.window_x1 = static_cast<uint16_t>(p.width - 1);
    if (p.window_y1 >= p.height) p.window_y1 = static_cast<uint16_t>(p.height - 1);

    // the setup record points into the working copy, which stays where it is
    *params = p;
    codec_busy = CODEC_DECODING;
    return 0;
}

// Takes effect only while decoding a one-component grey frame set up for the 3-byte 8-8-8 layout.
// The output then drops to one byte per pixel, the level alone, and an MCU row's byte width
// becomes the MCU width.
bool jpeg_grey_rows_narrow() {
    JpegDecoder& d = jpeg_dec;
    if (codec_busy != CODEC_DECODING || d.mcu_kind != MCU_GREY || d.components != 1 || d.bytes_per_pixel != 3 ||
        d.pixel_layout_row != 2)
        return false;
    d.bytes_per_pixel = 1;
    d.mcu_row_bytes = d.walk.mcu_width;
    return true;
}

namespace {

// Decodes the current step slice by slice; vis is the band's part of the window, rows its rows.
int16_t decode_step(uint8_t* const* rows, const WalkRect& vis, bool vis_empty) {
    JpegDecoder& d = jpeg_dec;
    const BandWalker& w = d.walk;
    const WalkRect& s = w.step;
    const uint16_t bpp = d.bytes_per_pixel;
    // Slices are slice_width wide from the step's left edge, the last one cut at s.x1; mcus counts
    // the whole MCUs in each.
    for (uint32_t sx = s.x0; sx <= s.x1; sx += w.slice_width) {
        uint32_t sx1 = sx + w.slice_width - 1;
        if (sx1 > s.x1) sx1 = s.x1;
        uint16_t mcus = static_cast<uint16_t>((sx1 - sx + 1) / w.mcu_width);
        BandRect rel;  // empty
        uint8_t* part_rows[16];
        if (!vis_empty) {
            uint32_t x0 = sx > vis.x0 ? sx : vis.x0, x1 = sx1 < vis.x1 ? sx1 : vis.x1;
            uint32_t y0 = s.y0 > vis.y0 ? s.y0 : vis.y0, y1 = s.y1 < vis.y1 ? s.y1 : vis.y1;
            // rel is the visible part relative to the slice origin. part_rows[0] is the row of y0,
            // offset from the row table, which starts at vis.y0 and vis.x0. Example: vis starting
            // at x = 100 and a slice at 128 give a rel x0 of 0 and an offset of 28 pixels; null
            // rows stay null.
            if (x0 <= x1 && y0 <= y1) {
                rel = {static_cast<uint16_t>(x0 - sx), static_cast<uint16_t>(y0 - s.y0), static_cast<uint16_t>(x1 - sx),
                       static_cast<uint16_t>(y1 - s.y0)};
                // The board's row table has no rows: its MCU rows go straight to the board.
                for (uint32_t r = y0; r <= y1; ++r)
                    part_rows[r - y0] = rows[r - vis.y0] ? rows[r - vis.y0] + size_t(x0 - vis.x0) * bpp : nullptr;
            }
        }
        // The slice's image origin is published through jpeg_keep before mcu_row runs.
        jpeg_keep.origin_x = sx;
        jpeg_keep.origin_y = s.y0;
        // mcu_row is called for every slice, with an empty rect when none of it is visible.
        int16_t status = d.mcu_row(part_rows, rel, mcus);
        if (status != 0) return status;
    }
    return 0;
}

bool inside(const WalkRect& a, const WalkRect& b) {
    return a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1;
}

}  // namespace

// Once decoding is no longer active, the call returns 0 with an empty *rect. Otherwise vis is the
// band cut to the window, and steps are decoded until the walker's step leaves the band. The call
// returns only for a band with a visible part, so bands wholly outside the window are decoded in
// the same call without being reported.
int16_t jpeg_decode_band(uint8_t* const* rows, BandRect* rect) {
    JpegDecoder& d = jpeg_dec;
    *rect = BandRect{};
    if (codec_busy != CODEC_DECODING) return 0;
    BandWalker& w = d.walk;
    const CodecParams& p = d.work;
    for (;;) {
        WalkRect vis = w.band;
        if (vis.x0 < p.window_x0) vis.x0 = p.window_x0;
        if (vis.y0 < p.window_y0) vis.y0 = p.window_y0;
        if (vis.x1 > p.window_x1) vis.x1 = p.window_x1;
        if (vis.y1 > p.window_y1) vis.y1 = p.window_y1;
        const bool empty = vis.x1 < vis.x0 || vis.y1 < vis.y0;
        BandRect out;
        if (!empty)
            out = {static_cast<uint16_t>(vis.x0), static_cast<uint16_t>(vis.y0), static_cast<uint16_t>(vis.x1),
                   static_cast<uint16_t>(vis.y1)};
        for (;;) {
            int16_t status = decode_step(rows, vis, empty);
            if (status != 0) return status;
            uint16_t r = jpeg_next_tile(&w);
            // 2 means the last step is done: decoding goes idle and the final band's visible part
            // is returned.
            if (r == 2) {
                codec_busy = CODEC_IDLE;
                *rect = out;
                return 0;
            }
            // 1 with tile tables moves the reader to the next tile, continuing the measured run,
            // and restarts the scan there.
            if (r == 1 && codec_tiles.byte_counts) {
                status = enter_tile(false);
                if (status == 0) status = jpeg_reset_scan();
                if (status != 0) return status;
            }
            if (!inside(w.step, w.band)) break;
        }
        jpeg_band_window(&w);
        if (!empty) {
            *rect = out;
            return 0;
        }
    }
}

int16_t jpeg_finish() {
    // Returns ERR_NOT_BUSY if no decode is running; otherwise codec_busy goes back to idle without
    // freeing anything.
    if (codec_busy == CODEC_IDLE) return ERR_NOT_BUSY;
    codec_busy = CODEC_IDLE;
    return 0;
}

// Frees the tile arrays and derived tables, then runs the hook; it does not look at codec_busy.
int16_t jpeg_cleanup() {
    free_tiles();
    jpeg_free_derived();
    if (codec_cleanup_hook) codec_cleanup_hook();
    return 0;
}
