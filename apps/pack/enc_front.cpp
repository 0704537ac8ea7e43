/*
 * Drives the encoder. jpeg_start_compress checks the caller's CodecParams into the private copy in
 * jpeg_enc, fills the board's CodecSetup, allocates the per-tile arrays, writes the container
 * headers and marks the codec as encoding. jpeg_compress_band then codes every step that lies
 * inside the band just supplied, walking the steps with jpeg_next_tile, and returns the next band
 * to supply. Each tile change records the finished tile's byte count and the new tile's offset in
 * codec_tiles; the end of the walk writes the trailer and flushes. Band calls are refused until a
 * start succeeds, and any failure during bands sets the codec idle.
 */
#include "apps/pack/enc_front.hpp"

#include <cstring>

#include "apps/pack/board_setup.hpp"
#include "apps/pack/board_tables.hpp"
#include "apps/pack/board_transfer.hpp"
#include "apps/pack/enc_layout.hpp"
#include "apps/pack/enc_output.hpp"
#include "apps/pack/jfif_write.hpp"
#include "apps/pack/jtif_write.hpp"
#include "lib/codec/container_tables.hpp"

JpegEncoder jpeg_enc;

namespace {

void free_board_tables() { jpeg_free_table_cache(); }

uint32_t min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The part of the current step inside the image: width and height, 0 when it starts outside.
void step_inside(uint32_t* w, uint32_t* h) {
    // For an image width of 100, a step over columns 96..111 gives min(111, 99) - 96 + 1 = 4
    // columns, and a step starting at column 112 gives 0.
    const BandWalker& wk = jpeg_enc.walk;
    const WalkRect& s = wk.step;
    *w = s.x0 < wk.image_width ? min32(s.x1, wk.image_width - 1) - s.x0 + 1 : 0;
    *h = s.y0 < wk.image_height ? min32(s.y1, wk.image_height - 1) - s.y0 + 1 : 0;
}

// True when a lies wholly within b; it tells whether the next step can still be coded from the
// rows already supplied.
bool inside(const WalkRect& a, const WalkRect& b) {
    return a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1;
}

// Codes the current step's slices; rows are the band's, each at the band's first column.
int16_t code_step(uint8_t* const* rows) {
    JpegEncoder& e = jpeg_enc;
    const BandWalker& w = e.walk;
    uint32_t sw, sh;
    step_inside(&sw, &sh);
    // The band's row pointers start at the band's top row, so the step is found by its offset
    // inside the band.
    const uint32_t first_row = w.step.y0 - w.band.y0;
    const uint32_t bpp = e.pixel_bits / 8;
    uint8_t* ptrs[16];
    // ptrs holds 16 rows, and a taller step is refused before any pointer is written.
    if (sh > 16) return ERR_BAND;
    for (uint32_t i = 0; i < sh; ++i) ptrs[i] = rows[first_row + i] + size_t(w.step.x0 - w.band.x0) * bpp;
    // A step width of 64 and a slice width of 16 give 4 slices; near the right edge of the image,
    // left clips the last ones.
    const uint32_t slices = w.step_width / w.slice_width;
    uint32_t left = sw;
    for (uint32_t k = 0; k < slices; ++k) {
        // Every slice of an image whose tiles divide it (or of an untiled image) holds
        // pixels; an empty one would never be coded and its tile never closed.
        if (left == 0 || sh == 0) return ERR_BAND;
        // A slice reaching the image edge is narrowed: with 4 columns left and a slice width of
        // 16, it codes 4 pixels.
        uint16_t px = static_cast<uint16_t>(min32(left, w.slice_width));
        int16_t st = board_transfer_band(px, static_cast<uint16_t>(sh), ptrs);
        if (st) return st;
        left -= px;
        // Each pointer advances a full slice of bytes even after a clipped slice, so every slice
        // starts at its own column.
        for (uint32_t i = 0; i < sh; ++i) ptrs[i] += e.slice_row_bytes;
    }
    return 0;
}

// The image is complete: the last byte count, the trailer and the final flush.
int16_t finish_image() {
    JpegEncoder& e = jpeg_enc;
    // Idle is set first, so a new start is accepted even if the trailer or the flush below fails.
    codec_busy = CODEC_IDLE;
    if (codec_tiles.byte_counts && e.tile_index < codec_tiles.count)
        codec_tiles.byte_counts[e.tile_index] = enc_output.coded;
    int16_t st = 0;
    // The own format has no trailer, so for CODEC_ZOLT only the flush runs.
    if (e.work.mode == CODEC_JFIF)
        st = jfif_write_eoi();
    else if (e.work.mode == CODEC_JTIF)
        st = jtif_write_trailer(&e.work);
    if (st) return st;
    return jpeg_output_flush();
}

// A new tile: its offset, the last tile's byte count, and the board's output reopened.
int16_t next_tile() {
    JpegEncoder& e = jpeg_enc;
    if (codec_tiles.byte_counts && e.tile_index < codec_tiles.count)
        codec_tiles.byte_counts[e.tile_index] = enc_output.coded;
    // The new tile's offset is the output position before its data, and the coded count restarts
    // so it counts this tile alone.
    ++e.tile_index;
    if (codec_tiles.offsets && e.tile_index < codec_tiles.count)
        codec_tiles.offsets[e.tile_index] = jpeg_output_position();
    enc_output.coded = 0;
    return board_output_start();
}

}  // namespace

int16_t jpeg_start_compress(CodecParams* params) {
    JpegEncoder& e = jpeg_enc;
    // A failed earlier encode has reset codec_busy, so only a running encode blocks this start.
    if (codec_busy != CODEC_IDLE) return ERR_BUSY;
    jpeg_free_tile_arrays();
    codec_cleanup_hook = free_board_tables;
    // Every later change (default and scaled tables, cleared components, tile count and arrays)
    // goes to this copy; only the band size is written back to the caller.
    e.work = *params;
    CodecParams& p = e.work;
    if (!p.write_fn) return ERR_NO_CALLBACK;

    uint16_t mw = 0, mh = 0;
    int16_t st = jpeg_check_sampling(p.color_config, p.h_samp, p.v_samp, &mw, &mh);
    if (st) return st;
    st = jpeg_layout_bits(p.layout.kind, p.layout.channel_bits, p.layout.pad_bits, &e.pixel_bits);
    if (st) return st;
    uint16_t band_mcus = 0;
    st = jpeg_check_layout(p.layout.kind, p.layout.channel_bits, p.layout.pad_bits, p.color_config, p.h_samp, p.v_samp,
                           &band_mcus);
    if (st) return st;
    if (band_mcus == 0) return ERR_NO_BLOCKS;
    // The chosen layout's MCU size replaces the one from the sampling check, and pixel_bits
    // follows its bytes per pixel: the 4-byte layout gives 32.
    mw = enc_layout.mcu_width;
    mh = enc_layout.mcu_height;
    e.pixel_bits = static_cast<uint16_t>(8 * enc_layout.bytes_per_pixel);

    // Tiles must divide the image: a tile reaching past its right or bottom edge would hold
    // slices the walk never supplies, and its scan would never be closed.
    if (p.width != 0 && p.tile_width < p.width && (p.tile_width == 0 || p.width % p.tile_width != 0)) return ERR_TILE;
    if (p.height != 0 && p.tile_height < p.height && (p.tile_height == 0 || p.height % p.tile_height != 0))
        return ERR_TILE;

    e.walk = BandWalker{};
    e.walk.mcu_width = mw;
    e.walk.mcu_height = mh;
    e.walk.pixel_bits = e.pixel_bits;
    e.walk.widest_band = uint32_t(band_mcus) * mw;
    // The first step and band sizes below are the window's, clipped to the image.
    st = jpeg_setup_window(&p, &e.walk);
    if (st) return st;
    const BandWalker& w = e.walk;
    e.slice_row_bytes = w.slice_width * enc_layout.bytes_per_pixel;
    e.first_step_width = static_cast<uint16_t>(min32(w.step_width, w.image_width));
    e.first_step_height = static_cast<uint16_t>(min32(mh, w.image_height));
    e.first_band_width = static_cast<uint16_t>(min32(w.band_width, w.image_width));
    e.first_band_height = static_cast<uint16_t>(min32(w.band_height, w.image_height));

    CodecSetup& s = e.setup;
    s = CodecSetup{};
    s.mcus_per_slice = static_cast<uint16_t>(w.slice_width / mw);
    // A 64x32 tile with an MCU height of 8 and a slice width of 16 gives (32 / 8) * (64 / 16) = 16
    // slices.
    s.slices_per_tile = (w.tile_height / mh) * (w.tile_width / w.slice_width);
    s.restart_interval = p.restart_interval;
    s.layout_kind = p.layout.kind;
    s.channel_bits = p.layout.channel_bits;
    s.pad_bits = p.layout.pad_bits;
    s.color_config = p.color_config;
    s.h_samp = p.h_samp;
    s.v_samp = p.v_samp;

    // Tables: missing ones from the configuration's set; quantisation tables scaled by the
    // quality, one scaled copy per distinct base table.
    const ConfigTableSet& set = CONFIG_TABLE_SETS[p.color_config];
    const uint16_t n = set.components;
    for (uint16_t k = 0; k < n; ++k) {
        if (!p.quant_tables[k]) p.quant_tables[k] = set.quant[k];
        if (!p.dc_tables[k]) p.dc_tables[k] = set.dc[k];
        if (!p.ac_tables[k]) p.ac_tables[k] = set.ac[k];
    }
    uint16_t map[4] = {}, count = n;
    // A component with map[k] == k gets its own scaled copy in the next free slot of e.scaled; any
    // other shares the slot of component map[k]. For example, map {0,1,1} gives slots {0,1,1} and
    // two scaled tables.
    st = jpeg_tables_dedupe(&count, TABLE_QUANT, p.quant_tables, map);
    if (st) return st;
    uint16_t slot[4] = {}, next = 0;
    for (uint16_t k = 0; k < n; ++k) {
        if (map[k] == k) {
            st = jpeg_scale_qtable(p.quant_tables[k], p.quality, e.scaled[next]);
            if (st) return st;
            slot[k] = next++;
        } else {
            slot[k] = slot[map[k]];
        }
    }
    // Both the copy and the board setup point into e.scaled.
    for (uint16_t k = 0; k < n; ++k) s.quant_tables[k] = p.quant_tables[k] = e.scaled[slot[k]];
    const uint8_t** kinds[2] = {p.dc_tables, p.ac_tables};
    const uint8_t** outs[2] = {s.dc_tables, s.ac_tables};
    const int16_t too_many[2] = {ERR_DC_COUNT, ERR_AC_COUNT};
    for (int i = 0; i < 2; ++i) {
        count = n;
        st = jpeg_tables_dedupe(&count, static_cast<uint16_t>(TABLE_DC + i), kinds[i], map);
        if (st) return st;
        // At most two distinct DC tables and two distinct AC tables are accepted.
        if (count > 2) return too_many[i];
        for (uint16_t k = 0; k < n; ++k) outs[i][k] = kinds[i][k] = kinds[i][map[k]];
    }
    // Components past the configuration's count are cleared in both the copy and the setup.
    for (uint16_t k = n; k < 4; ++k) {
        p.h_samp[k] = p.v_samp[k] = 0;
        p.layout.channel_bits[k] = p.layout.pad_bits[k] = 0;
        p.quant_tables[k] = p.dc_tables[k] = p.ac_tables[k] = nullptr;
        s.quant_tables[k] = s.dc_tables[k] = s.ac_tables[k] = nullptr;
    }

    params->band_width = p.band_width;
    params->band_height = p.band_height;

    st = board_start_compress(&s);
    if (st) return st;
    jpeg_output_reset(p.write_fn);

    // Tiles across and down are rounded up: a width of 100 with a tile width of 50 gives 2.
    // tile_count is 16 bits, so more than 65535 tiles are refused.
    const uint32_t across = (uint32_t(p.width) + p.tile_width - 1) / p.tile_width;
    const uint32_t down = (uint32_t(p.height) + p.tile_height - 1) / p.tile_height;
    if (across * down > 0xFFFF) return ERR_TILE;
    p.tile_count = static_cast<uint16_t>(across * down);
    st = jpeg_alloc_tile_arrays(p.tile_count);
    if (st) return st;
    p.tile_byte_counts = codec_tiles.byte_counts;
    p.tile_offsets = codec_tiles.offsets;

    // The headers are written before the board's output opens and before tile 0's offset is taken;
    // CODEC_ZOLT writes none here.
    switch (p.mode) {
        case CODEC_ZOLT: break;
        case CODEC_JFIF: st = jfif_write_headers(&p); break;
        case CODEC_JTIF: st = jtif_write_header(&p); break;
        default: st = ERR_BAD_FORMAT; break;
    }
    if (st) return st;

    st = board_output_start();
    if (st) return st;
    enc_output.coded = 0;
    e.tile_index = 0;
    if (codec_tiles.offsets) codec_tiles.offsets[0] = jpeg_output_position();
    // Only now does jpeg_compress_band accept bands; every earlier return leaves the codec idle.
    codec_busy = CODEC_ENCODING;
    return 0;
}

int16_t jpeg_compress_band(uint8_t* const* rows, BandRect* rect) {
    JpegEncoder& e = jpeg_enc;
    if (codec_busy != CODEC_ENCODING) return ERR_NOT_STARTED;
    BandWalker& w = e.walk;
    // Steps are coded until the walk reaches one outside the supplied band, and the band holding
    // that step is then announced.
    for (;;) {
        int16_t st = code_step(rows);
        if (st) {
            codec_busy = CODEC_IDLE;
            return st;
        }
        uint16_t r;
        uint32_t sw, sh;
        do {
            // 2 ends the image and 1 opens a new tile; any other value only moves the step. Steps
            // with no pixels inside the image are passed over.
            r = jpeg_next_tile(&w);
            if (r == 2) {
                st = finish_image();
                *rect = BandRect{};
                return st;
            }
            if (r == 1) {
                st = next_tile();
                if (st) {
                    codec_busy = CODEC_IDLE;
                    return st;
                }
            }
            step_inside(&sw, &sh);
        } while (sw == 0 || sh == 0);
        // A step still inside the current band is coded at once from the same rows.
        if (!inside(w.step, w.band)) break;
    }
    // The band moves to hold the new step, and the rectangle returned is that band clipped to the
    // image's last column and row.
    jpeg_band_window(&w);
    const WalkRect& b = w.band;
    rect->x0 = static_cast<uint16_t>(b.x0);
    rect->y0 = static_cast<uint16_t>(b.y0);
    rect->x1 = static_cast<uint16_t>(min32(b.x1, w.image_width - 1));
    rect->y1 = static_cast<uint16_t>(min32(b.y1, w.image_height - 1));
    return 0;
}
