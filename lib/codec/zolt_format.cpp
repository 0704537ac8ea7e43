/*
 * Converts between the 20 field bytes after the ZOLT magic and ZoltHeader, reads and writes the
 * header with its optional palette through file handles, XORs scan bytes with the scramble key,
 * and fills a codec record from a header. Reading starts past the magic while writing emits it, so
 * a reader must check and skip the four magic bytes before calling zolt_header_read.
 */
#include "lib/codec/zolt_format.hpp"

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/util.hpp"

void zolt_scramble(uint8_t* buffer, uint32_t count) {
    // Being a plain XOR, a second pass over the same bytes restores them.
    for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(buffer[i] ^ ZOLT_SCRAMBLE_KEY);
}

// b points just past the magic and must hold 20 bytes.
void zolt_header_decode(const uint8_t* b, ZoltHeader* h) {
    h->id_length = b[0];
    h->map_type = b[1];
    h->image_type = b[2];
    h->map_origin = get_le16(b + 3);
    h->map_length = get_le16(b + 5);
    h->map_entry_size = b[7];
    h->x_origin = get_le16(b + 8);
    h->y_origin = get_le16(b + 10);
    h->width = get_le16(b + 12);
    h->height = get_le16(b + 14);
    h->bits = b[16];
    h->descriptor = b[17];
    h->quality = get_le16(b + 18);
}

void zolt_header_encode(const ZoltHeader& h, uint8_t* b) {
    b[0] = h.id_length;
    b[1] = h.map_type;
    b[2] = h.image_type;
    put_le16(b + 3, h.map_origin);
    put_le16(b + 5, h.map_length);
    b[7] = h.map_entry_size;
    put_le16(b + 8, h.x_origin);
    put_le16(b + 10, h.y_origin);
    put_le16(b + 12, h.width);
    put_le16(b + 14, h.height);
    b[16] = h.bits;
    b[17] = h.descriptor;
    put_le16(b + 18, h.quality);
}

int16_t zolt_header_read(int16_t handle, ZoltHeader* header, uint8_t* palette, int16_t* has_palette) {
    *has_palette = 0;
    uint8_t b[ZOLT_HEADER_FIELD_BYTES];
    if (file_read(handle, b, sizeof b) != sizeof b) return ERR_READ;
    zolt_header_decode(b, header);
    // Only map type exactly 1 reads a palette; if that read fails, ERR_READ returns with the
    // header already decoded and *has_palette still 0.
    if (header->map_type == 1) {
        if (file_read(handle, palette, ZOLT_PALETTE_BYTES) != ZOLT_PALETTE_BYTES) return ERR_READ;
        *has_palette = 1;
    }
    return 0;
}

int16_t zolt_header_write(int16_t handle, const ZoltHeader& header, const uint8_t* palette) {
    uint8_t b[ZOLT_HEADER_BYTES];
    // The magic goes first, so the encoded fields land at b + 4 in the 24-byte buffer.
    for (int i = 0; i < 4; ++i) b[i] = ZOLT_MAGIC[i];
    zolt_header_encode(header, b + 4);
    if (file_write(handle, b, sizeof b) != sizeof b) return ERR_WRITE;
    if (header.map_type == 1 && file_write(handle, palette, ZOLT_PALETTE_BYTES) != ZOLT_PALETTE_BYTES) return ERR_WRITE;
    return 0;
}

// Masks descriptor bits 4-5: 0x20 or 0x30 gives 1, 0x00 or 0x10 gives 0 (0x28 masks to 0x20, so
// 1).
int16_t zolt_rows_top_down(const ZoltHeader& header) { return (header.descriptor & 0x30) > 0x10 ? 1 : 0; }

int16_t zolt_codec_setup(const ZoltHeader& header, CodecParams* params, uint8_t qtables[3][64]) {
    params->mode = CODEC_ZOLT;
    params->color_config = CC_YCBCR;
    params->width = header.width;
    params->height = header.height;
    params->quality = header.quality;
    if (header.image_type & ZH_FULL_CHROMA) params->h_samp[0] = 1;
    const uint8_t* const* q;
    const uint8_t* const* dc;
    const uint8_t* const* ac;
    // CC_YCBCR is a configuration that always has its tables
    (void)jpeg_config_tables(CC_YCBCR, &q, &dc, &ac);
    int16_t status = 0;
    for (int k = 0; k < 3; ++k) {
        // a refused quality leaves an all-zero table, which the decoder's table check refuses
        for (int i = 0; i < 64; ++i) qtables[k][i] = 0;
        status = jpeg_scale_qtable(q[k], header.quality, qtables[k]);
        // params keeps pointers into qtables, which must outlive its use.
        params->quant_tables[k] = qtables[k];
        params->dc_tables[k] = dc[k];
        params->ac_tables[k] = ac[k];
    }
    return status;
}
