/*
 * Writes a little-endian TIFF whose single directory describes JPEG-coded tiles, in two passes
 * through the output writer. jtif_compute_layout fixes the file offset of every block after the
 * directory from the component count, the Huffman table sizes and the tile count.
 * jtif_write_header stores that layout in jtif_layout, builds the whole header in one vector with
 * directory values pointing at those offsets, and appends it with the tile tables zeroed. Once the
 * tiles are coded, jtif_write_trailer writes offsets and byte counts at the positions kept in
 * jtif_layout, so it must follow jtif_write_header for the same record.
 */
#include "apps/pack/jtif_write.hpp"

#include <bit>
#include <cstddef>
#include <vector>

#include "apps/pack/enc_output.hpp"
#include "lib/codec/jtif_read.hpp"
#include "lib/codec/quality.hpp"

JtifLayout jtif_layout;

namespace {

// Layout kind 1 has one sample, kind 2 four, any other three.
uint16_t sample_count(uint16_t kind) { return kind == 1 ? 1 : kind == 2 ? 4 : 3; }

// The bytes a Huffman table takes: its 16 counts plus the values they count.
uint32_t huff_size(const uint8_t* t) {
    uint32_t n = 16;
    for (int k = 0; k < 16; ++k) n += t[k];
    return n;
}

void le16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void le32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// A double as its eight IEEE bytes, little-endian, whatever the host.
void le_double(std::vector<uint8_t>& v, double d) {
    uint64_t bits = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// With CODEC_NO_POSITION each piece is appended; otherwise the position advances by each piece, so
// a long block lands in one run.
int16_t put_at(uint32_t position, const std::vector<uint8_t>& v) {
    const uint8_t* p = v.data();
    size_t n = v.size();
    while (n) {
        uint16_t piece = n > 0x8000 ? 0x8000 : static_cast<uint16_t>(n);
        uint16_t count = piece;
        int16_t st = jpeg_write_output(const_cast<uint8_t*>(p), position, &count, ENC_OUT_COPY);
        if (st) return st;
        p += piece;
        n -= piece;
        if (position != CODEC_NO_POSITION) position += piece;
    }
    return 0;
}

uint16_t photometric(uint16_t config) {
    switch (config) {
        case CC_YCBCR: return 6;
        case CC_GREY: return 0;
        case CC_RGB: return 2;
        default: return 5;
    }
}

}  // namespace

int16_t jtif_compute_layout(const CodecParams* p, JtifLayout* L) {
    const uint16_t n = sample_count(p->layout.kind);
    const bool ycbcr = p->color_config == CC_YCBCR;
    for (uint16_t k = 0; k < n; ++k) {
        if (!p->quant_tables[k]) return ERR_QTABLE;
        if (!p->dc_tables[k]) return ERR_DCTABLE;
        if (!p->ac_tables[k]) return ERR_ACTABLE;
    }
    *L = JtifLayout{};
    L->samples = n;
    L->tile_count = p->tile_count;
    // The directory starts at 8, after the header, with a 2-byte entry count, 12 bytes an entry
    // and a 4-byte link; with YCbCr, 8 + 2 + 288 + 4 = 302.
    L->ifd_end = 8 + 2 + 12u * (ycbcr ? 24 : 21) + 4;
    // Then come a 2-byte value per sample, 24 bytes of six values for YCbCr, two 8-byte
    // resolutions, the quantisation offset list and tables (68 bytes a component), the DC and AC
    // lists and tables, and 8 bytes a tile; YCbCr with 3 samples puts R at 332 and Q at 348.
    uint32_t at = L->ifd_end + 2u * n;
    if (ycbcr) {
        L->ref_black_white = at;
        at += 24;
    }
    L->x_resolution = at;
    L->qtables = at + 16;
    L->dctables = L->qtables + 68u * n;
    uint32_t dc = 0, ac = 0;
    for (uint16_t k = 0; k < n; ++k) {
        dc += huff_size(p->dc_tables[k]);
        ac += huff_size(p->ac_tables[k]);
    }
    L->actables = L->dctables + 4u * n + dc;
    L->tile_offsets = L->actables + 4u * n + ac;
    L->data = L->tile_offsets + 8u * p->tile_count;
    return 0;
}

int16_t jtif_write_header(const CodecParams* p) {
    JtifLayout& L = jtif_layout;
    int16_t st = jtif_compute_layout(p, &L);
    if (st) return st;
    const uint16_t n = L.samples;
    const bool ycbcr = p->color_config == CC_YCBCR;

    std::vector<uint8_t> out;
    out.reserve(L.data);
    out.push_back('I');
    out.push_back('I');
    le16(out, 42);
    le32(out, 8);
    le16(out, ycbcr ? 24 : 21);
    // Each entry holds tag, type, count and a 4-byte value or offset.
    auto entry = [&](const JtifTag& t, uint32_t count, uint32_t value) {
        le16(out, t.tag);
        le16(out, t.type);
        le32(out, count);
        le32(out, value);
    };
    for (int i = 0; i < JTIF_TEMPLATE_ENTRIES; ++i) {
        const JtifTag& t = JTIF_TAGS[i];
        uint32_t count = t.count, value = t.value;
        // Fields that depend on the record or the layout replace the template's count and value;
        // the rest are written as JTIF_TAGS gives them.
        switch (t.tag) {
            case 256: value = p->width; break;
            case 257: value = p->height; break;
            case 258:
                count = n;
                value = L.ifd_end;
                break;
            case 262: value = photometric(p->color_config); break;
            case 277: value = n; break;
            case 282: value = L.x_resolution; break;
            case 283: value = L.x_resolution + 8; break;
            case 296: value = static_cast<uint16_t>(p->density_unit + 1); break;
            case 322: value = p->tile_width; break;
            case 323: value = p->tile_height; break;
            case 324:
                count = p->tile_count;
                value = L.tile_offsets;
                break;
            case 325:
                count = p->tile_count;
                value = L.tile_offsets + 4u * p->tile_count;
                break;
            case 515: value = p->restart_interval; break;
            case 519:
                count = n;
                value = L.qtables;
                break;
            case 520:
                count = n;
                value = L.dctables;
                break;
            case 521:
                count = n;
                value = L.actables;
                break;
            case 274: value = encode_options.top_down ? 3 : 1; break;
            default: break;
        }
        entry(t, count, value);
    }
    if (ycbcr) {
        const JtifTag* extra = &JTIF_TAGS[JTIF_TEMPLATE_ENTRIES + 1];
        entry(extra[0], extra[0].count, extra[0].value);
        // Luma sampling packed into one value, horizontal in the low 16 bits and vertical in the
        // high; 2 x 1 gives 0x00010002.
        entry(extra[1], extra[1].count, uint32_t(p->h_samp[0]) | (uint32_t(p->v_samp[0]) << 16));
        entry(extra[2], extra[2].count, L.ref_black_white);
    }
    // A zero link ends the chain, so the file holds one directory.
    le32(out, 0);
    for (uint16_t k = 0; k < n; ++k) le16(out, 8);
    if (ycbcr)
        for (uint32_t v : {0u, 255u, 128u, 255u, 128u, 255u}) le32(out, v);
    le_double(out, p->x_density);
    le_double(out, p->y_density);
    // Table k lies past the 4n-byte offset list at Q + 4n + 64k; with n 3 and Q 348 the tables
    // start at 360, 424 and 488.
    for (uint16_t k = 0; k < n; ++k) le32(out, L.qtables + 4u * n + 64u * k);
    for (uint16_t k = 0; k < n; ++k) out.insert(out.end(), p->quant_tables[k], p->quant_tables[k] + 64);
    for (int cls = 0; cls < 2; ++cls) {
        const uint8_t* const* t = cls == 0 ? p->dc_tables : p->ac_tables;
        // Each class's tables start after its own 4n-byte offset list and follow one another at
        // their huff_size.
        uint32_t at = (cls == 0 ? L.dctables : L.actables) + 4u * n;
        for (uint16_t k = 0; k < n; ++k) {
            le32(out, at);
            at += huff_size(t[k]);
        }
        for (uint16_t k = 0; k < n; ++k) out.insert(out.end(), t[k], t[k] + huff_size(t[k]));
    }
    // The tile tables are reserved here and written by the trailer.
    out.resize(out.size() + 8u * p->tile_count, 0);
    return put_at(CODEC_NO_POSITION, out);
}

int16_t jtif_write_trailer(const CodecParams* p) {
    const JtifLayout& L = jtif_layout;
    std::vector<uint8_t> offsets, counts;
    // A missing offsets or counts array writes zeros for every tile.
    for (uint16_t i = 0; i < p->tile_count; ++i) {
        le32(offsets, p->tile_offsets ? p->tile_offsets[i] : 0);
        le32(counts, p->tile_byte_counts ? p->tile_byte_counts[i] : 0);
    }
    // Positioned writes, so the output's current position may be anywhere when the trailer runs.
    int16_t st = put_at(L.tile_offsets, offsets);
    if (st == 0) st = put_at(L.tile_offsets + 4u * p->tile_count, counts);
    return st;
}
