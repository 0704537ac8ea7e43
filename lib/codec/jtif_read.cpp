/*
 * Reads a JPEG-in-TIFF header through the JPEG input reader into the decoder's parameters. It
 * checks the 10-byte start, then reads each 12-byte directory entry and matches it in order
 * against a working copy of the fixed template. Values held in an entry go straight into params,
 * while values stored elsewhere in the file become records of offset and kind. Once the tile
 * arrays are allocated, the records are sorted by offset and read in that order; the table offsets
 * they yield join the list as new records. Last, equal DC and AC tables of the components are made
 * to share one copy.
 */
#include "lib/codec/jtif_read.hpp"

#include <bit>
#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/codec/container_tables.hpp"
#include "lib/codec/decode_state.hpp"
#include "lib/codec/jpeg_input.hpp"

// The reader can match only the first 21 entries, indices 0 to 20. Indices 13 and 14 are the 324
// and 325 entries whose counts size the tile tables. The 528, 530 and 532 entries after the end
// mark reach the reader only as other entries.
const JtifTag JTIF_TAGS[25] = {
    {254, 4, 1, 0},
    {256, 4, 1, JTIF_FROM_IMAGE},
    {257, 4, 1, JTIF_FROM_IMAGE},
    {258, 3, JTIF_FROM_IMAGE, JTIF_FROM_IMAGE},
    {259, 4, 1, 6},
    {262, 3, 1, JTIF_FROM_IMAGE},
    {277, 3, 1, JTIF_FROM_IMAGE},
    {282, 5, 1, JTIF_FROM_IMAGE},
    {283, 5, 1, JTIF_FROM_IMAGE},
    {284, 3, 1, 1},
    {296, 3, 1, JTIF_FROM_IMAGE},
    {322, 3, 1, JTIF_FROM_IMAGE},
    {323, 3, 1, JTIF_FROM_IMAGE},
    {324, 4, JTIF_FROM_IMAGE, JTIF_FROM_IMAGE},
    {325, 4, JTIF_FROM_IMAGE, JTIF_FROM_IMAGE},
    {512, 3, 1, 0},
    {515, 3, 1, JTIF_FROM_IMAGE},
    {519, 4, JTIF_FROM_IMAGE, JTIF_FROM_IMAGE},
    {520, 4, JTIF_FROM_IMAGE, JTIF_FROM_IMAGE},
    {521, 4, JTIF_FROM_IMAGE, JTIF_FROM_IMAGE},
    {274, 3, 1, JTIF_FROM_IMAGE},
    {65535, 65535, JTIF_FROM_IMAGE, JTIF_FROM_IMAGE},
    {528, 3, 1, 2},
    {530, 3, 2, JTIF_FROM_IMAGE},
    {532, 4, 6, JTIF_FROM_IMAGE},
};

// Pairs are swapped only when compare is positive, so records with equal offsets keep their order.
// For example, offsets 300, 100, 300 become 100, 300, 300, with the two 300s still in their first
// order.
void sort_records(void* base, uint16_t count, uint16_t size, int (*compare)(const void*, const void*)) {
    if (count < 2) return;
    auto* b = static_cast<uint8_t*>(base);
    // insertion sort, records exchanged byte by byte (the lists are short)
    for (uint16_t i = 1; i < count; ++i)
        for (uint16_t j = i; j > 0 && compare(b + (j - 1) * size, b + j * size) > 0; --j)
            for (uint16_t k = 0; k < size; ++k) {
                uint8_t t = b[(j - 1) * size + k];
                b[(j - 1) * size + k] = b[j * size + k];
                b[j * size + k] = t;
            }
}

// The offset is copied out with memcpy, so records need no particular alignment. Comparing rather
// than subtracting keeps a difference of two 32-bit values out of an int.
int jtif_record_compare(const void* a, const void* b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x > y ? 1 : x < y ? -1 : 0;
}

namespace {

// Reads at CODEC_NO_POSITION carry on from the previous read, as the directory loop uses them. The
// count goes to jpeg_read_input by address, and its status is the result.
int16_t read_at(uint32_t position, uint8_t* dest, uint16_t n) {
    uint16_t count = n;
    return jpeg_read_input(dest, position, &count, READ_COPY, nullptr);
}

struct DeferredList {
    JtifRecord records[JTIF_MAX_RECORDS];
    uint16_t used = 0;
    // Once JTIF_MAX_RECORDS records are held, each further record fails the read with
    // ERR_BAD_FORMAT rather than being dropped.
    int16_t add(uint32_t offset, uint16_t kind, uint16_t component) {
        if (used >= JTIF_MAX_RECORDS) return ERR_BAD_FORMAT;
        records[used++] = {offset, kind, component};
        return 0;
    }
};

// A table block: 16 counts at the offset, then their sum of values.
int16_t read_huffman(uint32_t offset, uint8_t* table, uint16_t room) {
    uint8_t counts[16];
    int16_t status = read_at(offset, counts, 16);
    if (status != 0) return status;
    uint16_t sum = 0;
    for (uint8_t c : counts) sum = static_cast<uint16_t>(sum + c);
    // A sum of 0, or one above room, fails, so the values always fit: room is 12 for DC tables and
    // 162 for AC tables.
    if (sum == 0 || sum > room) return ERR_BAD_FORMAT;
    // All 16 + room bytes are cleared first, so a table with fewer values than room has zeros
    // after them. For example, counts summing to 10 in a DC table leave bytes 26 and 27 zero.
    std::memset(table, 0, 16u + room);
    std::memcpy(table, counts, 16);
    // The values follow the counts directly in the file, so they are read on from where the counts
    // ended.
    return read_at(CODEC_NO_POSITION, table + 16, sum);
}

// Component tables that are equal point at the first of them; more than two distinct tables
// of a kind cannot be decoded.
int16_t share_tables(uint16_t kind, const uint8_t** tables, uint16_t components) {
    uint16_t count = components;
    uint16_t map[4];
    // count comes back as the number of distinct tables, and map gives, for each component, the
    // index of the table it equals.
    int16_t status = jpeg_tables_dedupe(&count, kind, tables, map, TABLE_CHECK_DECODE);
    if (status != 0) return status;
    if (count > 2) return ERR_BAD_FORMAT;
    // For example, with three components and a map of 0, 1, 1, component 2 then points at
    // component 1's table.
    for (uint16_t k = 0; k < components; ++k) tables[k] = tables[map[k]];
    return 0;
}

// What the header's reading gathers on its way: the template as the file fills its counts in,
// the records of the values stored elsewhere in the file, and the counts they are read with.
struct JtifHeaderRead {
    // Counts marked JTIF_FROM_IMAGE are replaced by the file's counts, and the sample count
    // rewrites the counts of the per-sample entries.
    JtifTag tmpl[25];
    DeferredList list;
    uint16_t matched = 0;  // template entries met so far
    uint16_t samples = 0;  // samples per pixel
    // Set by size_tile_tables, this bounds the reads of the tile offsets and byte counts.
    uint32_t tiles = 0;
};

// The file's first 10 bytes: the signature with the directory at offset 8, and the number of
// its entries (at least 20).
int16_t read_directory_start(uint16_t* entries) {
    uint8_t head[10];
    int16_t status = read_at(CODEC_NO_POSITION, head, 10);
    if (status != 0) return status;
    // Only this little-endian signature, with the first directory at offset 8, is accepted, so the
    // entry count sits right after it.
    const uint8_t sig[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    if (std::memcmp(head, sig, 8) != 0) return ERR_BAD_FORMAT;
    *entries = get_le16(head + 8);
    if (*entries < 20) return ERR_BAD_FORMAT;
    return 0;
}

// An entry that is the template's next one: its type and count checked, its value taken into
// the record or, when it lies elsewhere in the file, kept for later.
int16_t take_template_entry(JtifHeaderRead& r, CodecParams* p, uint16_t tag, uint16_t type, uint32_t count,
                            uint32_t value, uint16_t short_value) {
    // The caller matched tag against this entry, so r.matched indexes it.
    JtifTag& t = r.tmpl[r.matched];
    if (type != t.type) return ERR_BAD_FORMAT;
    // A count taken from the file here is the count that later checks rely on, such as the two
    // tile entries in size_tile_tables.
    if (t.count == JTIF_FROM_IMAGE)
        t.count = count;
    else if (t.count != count)
        return ERR_BAD_FORMAT;
    // For SHORT values only the low 16 bits of the value field count.
    uint32_t v = type == 3 ? short_value : value;
    switch (tag) {
        case 254:
        case 512:
            if (v != 0) return ERR_BAD_FORMAT;
            break;
        case 259:
            if (v != 6) return ERR_BAD_FORMAT;
            break;
        case 284:
            if (v != 1) return ERR_BAD_FORMAT;
            break;
        case 256:
        case 257:
            // sizes beyond 16 bits are not cut down to their low bits
            if (v > 0xFFFF) return ERR_BAD_FORMAT;
            (tag == 256 ? p->width : p->height) = static_cast<uint16_t>(v);
            break;
        case 322: p->tile_width = static_cast<uint16_t>(v); break;
        case 323: p->tile_height = static_cast<uint16_t>(v); break;
        case 515: p->restart_interval = static_cast<uint16_t>(v); break;
        case 262:
            if (v == 0 || v == 1)
                p->color_config = CC_GREY;
            else if (v == 2)
                p->color_config = CC_RGB;
            else if (v == 5)
                p->color_config = CC_CMYK;
            else if (v == 6)
                p->color_config = CC_YCBCR;
            else
                return ERR_BAD_FORMAT;
            break;
        case 296:
            if (v > 3) return ERR_BAD_FORMAT;
            // 0 maps to 65535 and 1..3 map to 0..2; for example, a value of 2 gives density unit
            // 1.
            p->density_unit = static_cast<uint16_t>(v == 0 ? 65535 : v - 1);
            break;
        case 277:
            if (v == 1)
                p->layout.kind = 1;
            else if (v == 3)
                p->layout.kind = 0;
            else if (v == 4)
                p->layout.kind = 2;
            else
                return ERR_BAD_FORMAT;
            // The sample count fixes the counts of the entries with one value per sample, so any
            // later one of them must carry exactly that count. For example, 3 samples make the
            // 519, 520 and 521 entries need count 3.
            r.samples = static_cast<uint16_t>(v);
            for (JtifTag& x : r.tmpl)
                if (x.tag == 258 || x.tag == 519 || x.tag == 520 || x.tag == 521) x.count = v;
            break;
        // Values 1, 2, 5 and 6 clear rows_top_down; any other value, 0 included, sets it.
        case 274: decode_options.rows_top_down = (v == 1 || v == 2 || v == 5 || v == 6) ? 0 : 1; break;
        case 258:
        case 282:
        case 283:
        case 324:
        case 325:
        case 519:
        case 520:
        case 521: {
            // The value field is an offset to data elsewhere in the file, kept with the tag as its
            // kind for read_deferred_values.
            int16_t status = r.list.add(value, tag, 0);
            if (status != 0) return status;
            break;
        }
        default: break;
    }
    return 0;
}

// An entry outside the template: the JPEG entries after it (process, sampling, reference
// values) are checked and taken; any other is passed over.
int16_t take_other_entry(JtifHeaderRead& r, CodecParams* p, const uint8_t* head, uint16_t tag, uint16_t type,
                         uint32_t count, uint32_t value, uint16_t short_value) {
    switch (tag) {
        case 528:
            // Only a single SHORT equal to 2 is accepted.
            if (type != 3 || count != 1 || short_value != 2) return ERR_BAD_FORMAT;
            break;
        // Any 529 entry fails the whole read.
        case 529: return ERR_BAD_FORMAT;
        case 530: {
            // The second SHORT sits in bytes 10-11, the upper half of the value field.
            uint16_t h = short_value, v = get_le16(head + 10);
            auto ok = [](uint16_t f) { return f == 1 || f == 2 || f == 4; };
            if (type != 3 || count != 2 || !ok(h) || !ok(v)) return ERR_BAD_FORMAT;
            p->h_samp[0] = h;
            p->v_samp[0] = v;
            // Only the first component takes the file's factors; the other two are fixed at 1.
            p->h_samp[1] = p->h_samp[2] = 1;
            p->v_samp[1] = p->v_samp[2] = 1;
            break;
        }
        case 532: {
            if (type != 4 || count != 6) return ERR_BAD_FORMAT;
            // The six LONGs lie at the offset in value, and read_deferred_values compares them
            // with fixed numbers.
            int16_t status = r.list.add(value, tag, 0);
            if (status != 0) return status;
            break;
        }
        default: break;
    }
    return 0;
}

// The directory's entries in turn; at least 20 of them must be the template's.
int16_t read_entries(JtifHeaderRead& r, CodecParams* p, uint16_t entries) {
    uint8_t head[12];
    for (uint16_t e = 0; e < entries; ++e) {
        int16_t status = read_at(CODEC_NO_POSITION, head, 12);
        if (status != 0) return status;
        uint16_t tag = get_le16(head), type = get_le16(head + 2);
        uint32_t count = get_le32(head + 4), value = get_le32(head + 8);
        uint16_t short_value = get_le16(head + 8);
        // An entry counts as a template entry only when it carries the next template tag. A
        // template tag met out of order goes to take_other_entry and is passed over there.
        if (r.matched < JTIF_TEMPLATE_ENTRIES && tag == r.tmpl[r.matched].tag) {
            status = take_template_entry(r, p, tag, type, count, value, short_value);
            if (status != 0) return status;
            ++r.matched;
            continue;
        }
        status = take_other_entry(r, p, head, tag, type, count, value, short_value);
        if (status != 0) return status;
    }
    // Requiring 20 rather than 21 lets the last template entry, 274, be absent.
    if (r.matched < 20) return ERR_BAD_FORMAT;
    return 0;
}

// The tile tables: both lists the same length, sized from it.
int16_t size_tile_tables(JtifHeaderRead& r, CodecParams* p) {
    // Indices 14 and 13 are the 325 and 324 entries, whose counts came from the file.
    r.tiles = r.tmpl[14].count;
    if (r.tiles != r.tmpl[13].count || r.tiles == 0 || r.tiles > 0xFFFF) return ERR_BAD_FORMAT;
    // The arrays must exist before read_deferred_values fills them through codec_tiles.
    int16_t status = jpeg_alloc_tile_arrays(static_cast<uint16_t>(r.tiles));
    if (status != 0) return status;
    p->tile_count = static_cast<uint16_t>(r.tiles);
    p->tile_byte_counts = codec_tiles.byte_counts;
    p->tile_offsets = codec_tiles.offsets;
    return 0;
}

// The values kept for later, in the order of their places in the file: the table offsets they
// lead to join the list as they are read.
int16_t read_deferred_values(JtifHeaderRead& r, CodecParams* p) {
    CodecTableStore& st = codec_tables;
    DeferredList& list = r.list;
    const uint16_t samples = r.samples;
    int16_t status = 0;
    // list.used can grow inside this loop, because the 519, 520 and 521 records append table
    // records that the same loop then reads.
    for (uint16_t i = 0; i < list.used; ++i) {
        JtifRecord rec = list.records[i];
        uint8_t buf[64];
        switch (rec.kind) {
            // These 2 bytes per sample are read but not kept; with 4 samples that is 8 bytes of
            // buf.
            case 258: status = read_at(rec.offset, buf, static_cast<uint16_t>(2 * samples)); break;
            case 282:
            case 283: {
                status = read_at(rec.offset, buf, 8);
                uint64_t raw = 0;
                // The 8 bytes are put together little-endian, so byte 7 ends up most significant,
                // and the result is reinterpreted as a double.
                for (int k = 7; k >= 0; --k) raw = (raw << 8) | buf[k];
                (rec.kind == 282 ? p->x_density : p->y_density) = std::bit_cast<double>(raw);
                break;
            }
            case 324:
            case 325: {
                uint32_t* table = rec.kind == 324 ? codec_tiles.offsets : codec_tiles.byte_counts;
                // The first value is read at the record's offset and the rest follow it; the loop
                // stops at the first failed read.
                for (uint32_t t = 0; t < r.tiles && status == 0; ++t) {
                    status = read_at(t == 0 ? rec.offset : CODEC_NO_POSITION, buf, 4);
                    table[t] = get_le32(buf);
                }
                break;
            }
            case 519:
            case 520:
            case 521:
                status = read_at(rec.offset, buf, static_cast<uint16_t>(4 * samples));
                for (uint16_t k = 0; k < samples && status == 0; ++k)
                    status = list.add(get_le32(buf + 4 * k), static_cast<uint16_t>(100 + (rec.kind - 519)), k);
                // Only the records after i are re-sorted, so the new table records are read in
                // file order with the remaining ones, while those already read keep their places.
                if (status == 0)
                    sort_records(list.records + i + 1, static_cast<uint16_t>(list.used - i - 1), sizeof(JtifRecord),
                                 jtif_record_compare);
                break;
            case 532: {
                status = read_at(rec.offset, buf, 24);
                // The 24 bytes must equal these six LONGs exactly; any other value fails the read.
                const uint32_t want[6] = {0, 255, 128, 255, 128, 255};
                for (int k = 0; k < 6 && status == 0; ++k)
                    if (get_le32(buf + 4 * k) != want[k]) status = ERR_BAD_FORMAT;
                break;
            }
            // A quantisation table is 64 bytes read straight into the component's slot of
            // codec_tables.
            case 100: status = read_at(rec.offset, st.quant[rec.component], 64); break;
            case 101: status = read_huffman(rec.offset, st.dc[rec.component], 12); break;
            case 102: status = read_huffman(rec.offset, st.ac[rec.component], 162); break;
            default: break;
        }
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace

// The steps depend on their order: entries gather records, sorting puts them in file order, the
// tile arrays exist before the deferred reads fill them, and tables are shared only after all are
// read.
int16_t jtif_read_header(CodecParams* params) {
    CodecParams* p = params;
    JtifHeaderRead r;
    // The template is copied because reading rewrites its counts, which leaves JTIF_TAGS
    // unchanged.
    std::memcpy(r.tmpl, JTIF_TAGS, sizeof r.tmpl);

    uint16_t entries = 0;
    int16_t status = read_directory_start(&entries);
    if (status != 0) return status;
    if ((status = read_entries(r, p, entries)) != 0) return status;
    sort_records(r.list.records, r.list.used, sizeof(JtifRecord), jtif_record_compare);
    if ((status = size_tile_tables(r, p)) != 0) return status;
    if ((status = read_deferred_values(r, p)) != 0) return status;

    // With a single sample there is nothing to share.
    if (r.samples > 1) {
        status = share_tables(TABLE_DC, p->dc_tables, r.samples);
        if (status != 0) return status;
        status = share_tables(TABLE_AC, p->ac_tables, r.samples);
        if (status != 0) return status;
    }
    return 0;
}
