/*
 * Parses a JFIF stream's marker segments from SOI up to SOS into a CodecParams record and the
 * shared table store. jfif_read_markers resets the global jfif_parser, then loops: it reads a
 * marker, passes over fill bytes and dispatches to one handler per segment type. Each handler
 * reads the 2-byte length through read_length and the body through read_bytes, read_body or
 * body_chunk, all drawing on jpeg_read_input. SOF0 and SOS record the component selectors in
 * jfif_parser, and DQT and DHT fill codec_tables. At SOS, jpeg_bind_tables points the params'
 * table pointers at the selected slots, once at least two table segments were seen. APPn and COM
 * bodies go to params->marker_fn in chunks when one is set.
 */
#include "lib/codec/jfif_parse.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/codec/container_tables.hpp"
#include "lib/codec/decode_state.hpp"
#include "lib/codec/jpeg_input.hpp"

// The two signatures differ only in their last character; each array holds 28 characters and the
// terminating NUL.
const char JFIF_SIGNATURE_BOTTOM_UP[29] = "ZOLT Graphicworks Inc. V1.00";
const char JFIF_SIGNATURE_TOP_DOWN[29] = "ZOLT Graphicworks Inc. V1.01";

// The single parser state, shared by every handler below and cleared at the start of each
// jfif_read_markers call.
JfifParser jfif_parser;

namespace {

// Copies exactly n bytes into dest. read_length and read_body turn its ERR_INPUT status into
// ERR_BAD_FORMAT and ERR_SEGMENT; other callers pass it on unchanged.
int16_t read_bytes(uint8_t* dest, uint16_t n) {
    uint16_t count = n;
    return jpeg_read_input(dest, CODEC_NO_POSITION, &count, READ_COPY, nullptr);
}

// The 2-byte length of a segment; n = the body length.
int16_t read_length(uint16_t* n) {
    JfifParser& ps = jfif_parser;
    int16_t status = read_bytes(ps.segment, 2);
    if (status == ERR_INPUT) return ERR_BAD_FORMAT;
    if (status != 0) return status;
    uint16_t length = get_be16(ps.segment);
    // The length counts its own two bytes, so a value below 2 cannot be valid; for example 0011h
    // gives a body of 15 bytes.
    if (length < 2) return ERR_BAD_FORMAT;
    *n = static_cast<uint16_t>(length - 2);
    return 0;
}

// A body that ends before its length says is a short segment.
int16_t read_body(uint8_t* dest, uint16_t n) {
    int16_t status = read_bytes(dest, n);
    return status == ERR_INPUT ? int16_t(ERR_SEGMENT) : status;
}

// Zero returns at once, so no READ_SKIP request is made for an empty remainder.
int16_t skip(uint32_t n) {
    if (n == 0) return 0;
    uint16_t count = 0;
    return jpeg_read_input(nullptr, n, &count, READ_SKIP, nullptr);
}

int16_t sof0() {
    JfifParser& ps = jfif_parser;
    CodecParams* p = ps.params;
    uint16_t n = 0;
    int16_t status = read_length(&n);
    if (status != 0) return status;
    // Bounds the body before reading it into the 32-byte segment buffer; the exact size is checked
    // against the component count once that count is known.
    if (n > 17 || n < 6) return ERR_BAD_FORMAT;
    status = read_body(ps.segment, n);
    if (status != 0) return status;
    const uint8_t* b = ps.segment;
    // baseline data is 8 bits per sample
    if (b[0] != 8) return ERR_BAD_FORMAT;
    uint16_t count = b[5];
    // Only one or three components are accepted; one needs 6 + 3 = 9 body bytes, and three need 6
    // + 9 = 15.
    if ((count != 1 && count != 3) || n < 6 + 3 * count) return ERR_BAD_FORMAT;
    p->height = get_be16(b + 1);
    p->width = get_be16(b + 3);
    // Selectors of absent components are zeroed, because jpeg_bind_tables always binds three
    // components and so points these at slot 0.
    for (uint16_t k = 0; k < 3; ++k) ps.quant_selector[k] = 0;
    for (uint16_t k = 0; k < count; ++k) {
        const uint8_t* c = b + 6 + 3 * k;
        // The high nibble is the horizontal sampling factor and the low nibble the vertical one;
        // for example 22h gives 2 and 2.
        p->h_samp[k] = c[1] >> 4;
        p->v_samp[k] = c[1] & 0x0F;
        // The selector indexes codec_tables.quant, which has slots 0..3.
        if (c[2] > 3) return ERR_BAD_FORMAT;
        ps.quant_selector[k] = c[2];
    }
    ps.components = count;
    // Body bytes 6, 9 and 12 are the id bytes that open each 3-byte component entry.
    ps.rgb_ids = count == 3 && b[6] == 'R' && b[9] == 'G' && b[12] == 'B';
    decode_state.frame_components = static_cast<int16_t>(count);
    // Set only when the horizontal factors of components 0, 1 and 2 are all 1.
    ps.full_chroma = (p->h_samp[0] == 1 && p->h_samp[1] == 1 && p->h_samp[2] == 1) ? 1 : 0;
    return 0;
}

int16_t sos() {
    JfifParser& ps = jfif_parser;
    uint16_t n = 0;
    int16_t status = read_length(&n);
    if (status != 0) return status;
    // The body is a count byte, two bytes per component and three closing bytes; three components
    // give 1 + 6 + 3 = 10, within the 12 allowed.
    if (n > 12 || n < 1) return ERR_BAD_FORMAT;
    status = read_body(ps.segment, n);
    if (status != 0) return status;
    const uint8_t* b = ps.segment;
    uint16_t count = b[0];
    // The scan must name exactly the frame's component count, so an SOS before any SOF0
    // (components still 0) is refused.
    if (ps.components == 0 || count != ps.components || n < 1 + 2 * count + 3) return ERR_BAD_FORMAT;
    for (uint16_t k = 0; k < 3; ++k) ps.dc_selector[k] = ps.ac_selector[k] = 0;
    for (uint16_t k = 0; k < count; ++k) {
        // Each entry is an id byte followed by this table byte: the DC selector in the high nibble
        // and the AC selector in the low nibble.
        uint8_t sel = b[2 + 2 * k];
        // only DC and AC tables 0 and 1 exist in baseline data
        if ((sel >> 4) > 1 || (sel & 0x0F) > 1) return ERR_BAD_FORMAT;
        ps.dc_selector[k] = sel >> 4;
        ps.ac_selector[k] = sel & 0x0F;
    }
    return 0;
}

int16_t dqt() {
    CodecTableStore& st = codec_tables;
    uint16_t n = 0;
    int16_t status = read_length(&n);
    if (status != 0) return status;
    // Each table takes one precision-and-slot byte plus 64 one-byte values, 65 bytes, and at most
    // four fit; for example n = 130 gives two tables.
    if (n > 260 || n % 65 != 0) return ERR_BAD_FORMAT;
    uint16_t tables = n / 65;
    for (uint16_t i = 0; i < tables; ++i) {
        uint8_t pq = 0;
        status = read_bytes(&pq, 1);
        if (status != 0) return status;
        if ((pq >> 4) != 0) return ERR_BAD_FORMAT;  // 16-bit precision
        uint8_t t = pq & 0x0F;
        if (t > 3) return ERR_BAD_FORMAT;
        status = read_bytes(st.quant[t], 64);
        if (status != 0) return status;
        st.quant_defined[t] = 1;
        // A lone table also serves slot 1 until the stream defines slot 1 itself.
        if (tables == 1 && t != 1 && !st.quant_defined[1]) std::memcpy(st.quant[1], st.quant[t], 64);
    }
    return 0;
}

int16_t dht() {
    CodecTableStore& st = codec_tables;
    uint16_t n = 0;
    int16_t status = read_length(&n);
    if (status != 0) return status;
    // 416 bytes is all four tables at full size: two DC tables of 17 + 12 bytes and two AC tables
    // of 17 + 162 bytes.
    if (n > 416) return ERR_BAD_FORMAT;
    while (n > 0) {
        if (n < 17) return ERR_BAD_FORMAT;
        uint8_t head[17];
        status = read_bytes(head, 17);
        if (status != 0) return status;
        n = static_cast<uint16_t>(n - 17);
        uint8_t id = head[0];
        // The high nibble is the class (0 DC, 1 AC) and the low bit the slot; only slots 0 and 1
        // exist.
        if (id != 0x00 && id != 0x01 && id != 0x10 && id != 0x11) return ERR_BAD_FORMAT;
        bool dc = id < 0x10;
        uint8_t slot = id & 1;
        uint16_t sum = 0;
        // The 16 counts of codes per length add up to the number of symbol bytes that follow; for
        // example counts 0,1,5,1,1,1,1,1,1 give 12 DC symbols.
        for (int i = 1; i <= 16; ++i) sum = static_cast<uint16_t>(sum + head[i]);
        uint16_t room = dc ? 12 : 162;
        // A table needs at least one symbol, no more than its class holds (12 DC, 162 AC) and no
        // more than the segment has left.
        if (sum == 0 || sum > room || sum > n) return ERR_BAD_FORMAT;
        uint8_t* table = dc ? st.dc[slot] : st.ac[slot];
        uint16_t size = dc ? DC_TABLE_BYTES : AC_TABLE_BYTES;
        // The slot is cleared first, so nothing from an earlier and longer table remains after the
        // new symbols.
        std::memset(table, 0, size);
        std::memcpy(table, head + 1, 16);
        status = read_bytes(table + 16, sum);
        if (status != 0) return status;
        n = static_cast<uint16_t>(n - sum);
        uint8_t* defined = dc ? st.dc_defined : st.ac_defined;
        defined[slot] = 1;
        // table 0 also serves slot 1 until the stream defines slot 1 itself
        if (slot == 0 && !defined[1]) std::memcpy(dc ? st.dc[1] : st.ac[1], table, size);
    }
    return 0;
}

// DNL (dri false) replaces the frame height and DRI sets the restart interval; both carry one
// 16-bit value, and any further body bytes are skipped.
int16_t dri_or_dnl(bool dri) {
    JfifParser& ps = jfif_parser;
    uint16_t n = 0;
    int16_t status = read_length(&n);
    if (status != 0) return status;
    // A body too short for its 16-bit value is a short segment.
    if (n < 2) return ERR_SEGMENT;
    status = read_body(ps.segment, 2);
    if (status != 0) return status;
    uint16_t v = get_be16(ps.segment);
    if (dri)
        ps.params->restart_interval = v;
    else
        ps.params->height = v;
    // Running out of input while skipping the rest also means the body ended early.
    status = skip(n - 2u);
    return status == ERR_INPUT ? int16_t(ERR_SEGMENT) : status;
}

// Takes the next chunk of a body of `left` bytes; data that ends inside the body is a failure.
int16_t body_chunk(uint16_t left, uint8_t** chunk, uint16_t* size) {
    uint16_t count = left;
    uint16_t end = 0;
    // READ_LIMIT caps the chunk at count bytes, and the chunk may come back shorter, so a body can
    // arrive in several pieces.
    int16_t status = jpeg_read_input(chunk, CODEC_NO_POSITION, &count, READ_LIMIT, &end);
    if (status != 0) return status;
    // No bytes while body bytes are still due means the data ended inside the body.
    if (count == 0) return ERR_INPUT;
    *size = count;
    return 0;
}

int16_t appn(uint16_t marker) {
    JfifParser& ps = jfif_parser;
    CodecParams* p = ps.params;
    uint16_t n = 0;
    int16_t status = read_length(&n);
    // A length of exactly 2 leaves an empty body, with nothing to read or pass on.
    if (status != 0 || n == 0) return status;
    uint8_t* chunk = nullptr;
    uint16_t size = 0;
    status = body_chunk(n, &chunk, &size);
    if (status != 0) return status;
    uint16_t left = static_cast<uint16_t>(n - size);
    // The JFIF header is only the first APP0 whose first chunk exceeds 16 bytes and begins with
    // "JFIF" and its NUL, in a stream whose second marker was APP0 or DQT.
    bool jfif =
        marker == 0xE0 && size > 16 && !ps.no_jfif_header && !ps.jfif_header_seen && std::memcmp(chunk, "JFIF", 5) == 0;
    // The Adobe colour transform is body byte 11; it is checked when SOS is reached.
    if (marker == 0xEE && size >= 12 && std::memcmp(chunk, "Adobe", 5) == 0) ps.adobe_transform = chunk[11];
    uint16_t thumb = 0;
    if (jfif) {
        ps.jfif_header_seen = 1;
        // Bytes 5 and 6 are the version; only major version 1 with minor 0 or 1 passes.
        if (chunk[5] != 1 || chunk[6] > 1) return ERR_BAD_FORMAT;
        p->density_unit = chunk[7];
        p->x_density = get_be16(chunk + 8);
        p->y_density = get_be16(chunk + 10);
        // Bytes 12 and 13 are combined big-endian; the result is the length reported to the
        // callback when the body spans several chunks.
        thumb = static_cast<uint16_t>(chunk[12] * 256 + chunk[13]);
    }
    // Without a callback the body is only consumed: a JFIF body by one skip, any other body chunk
    // by chunk.
    if (!ps.have_callback) {
        if (jfif) return skip(left);
        while (left > 0) {
            status = body_chunk(left, &chunk, &size);
            if (status != 0) return status;
            left = static_cast<uint16_t>(left - size);
        }
        return 0;
    }
    // With a callback every chunk is handed on; a body of several chunks ends with a call of
    // no bytes. After a JFIF header its 14 bytes are not passed on.
    bool several = left > 0;
    // The 14 header bytes are dropped from the first chunk only; that chunk holds more than 16
    // bytes here.
    if (jfif) {
        chunk += 14;
        size = static_cast<uint16_t>(size - 14);
    }
    // Other segments report the whole body n. A JFIF body read in one chunk reports its bytes
    // after the header; for example n = 20 gives 20 - 14 + 0 = 6.
    uint16_t length = jfif ? (several ? thumb : static_cast<uint16_t>(size + left)) : n;
    p->marker_fn(marker, length, size, &chunk);
    while (left > 0) {
        status = body_chunk(left, &chunk, &size);
        if (status != 0) return status;
        left = static_cast<uint16_t>(left - size);
        p->marker_fn(marker, length, size, &chunk);
    }
    // The closing call with no bytes marks the end of a body that came in several chunks.
    if (several) p->marker_fn(marker, length, 0, &chunk);
    return 0;
}

int16_t com() {
    JfifParser& ps = jfif_parser;
    CodecParams* p = ps.params;
    uint16_t n = 0;
    int16_t status = read_length(&n);
    if (status != 0 || n == 0) return status;
    uint16_t left = n;
    bool several = false;
    bool first = true;
    uint8_t* chunk = nullptr;
    while (left > 0) {
        uint16_t size = 0;
        status = body_chunk(left, &chunk, &size);
        if (status != 0) return status;
        left = static_cast<uint16_t>(left - size);
        // Only the first chunk decides: if it did not cover the whole body, a closing call with no
        // bytes follows.
        if (first && left > 0) several = true;
        first = false;
        if (ps.have_callback) {
            // A non-zero callback result ends parsing with that status.
            int16_t r = p->marker_fn(0xFE, n, size, &chunk);
            if (r != 0) return r;
        }
    }
    if (ps.have_callback && several) {
        int16_t r = p->marker_fn(0xFE, n, 0, &chunk);
        if (r != 0) return r;
    }
    return 0;
}

}  // namespace

// Must run after sof0 and sos have set the selectors. Each selector indexes a codec_tables slot,
// and all three components are bound even for a one-component frame.
void jpeg_bind_tables() {
    JfifParser& ps = jfif_parser;
    CodecTableStore& st = codec_tables;
    for (int k = 0; k < 3; ++k) {
        ps.params->quant_tables[k] = st.quant[ps.quant_selector[k]];
        ps.params->dc_tables[k] = st.dc[ps.dc_selector[k]];
        ps.params->ac_tables[k] = st.ac[ps.ac_selector[k]];
    }
}

int16_t jfif_read_markers(CodecParams* params) {
    JfifParser& ps = jfif_parser;
    // Clearing the whole record also resets adobe_transform to FFFFh and every flag left by an
    // earlier stream.
    ps = JfifParser{};
    ps.params = params;
    ps.have_callback = params->marker_fn != nullptr;
    if (!params->read_fn) return ERR_NO_CALLBACK;
    uint8_t m[2];
    int16_t status = read_bytes(m, 2);
    if (status != 0) return status;
    // After SOI the next marker is read here, so the loop starts on it. A stream may also open
    // directly with COM, and then no JFIF header is recognised.
    if (m[0] == 0xFF && m[1] == 0xD8) {
        status = read_bytes(m, 2);
        if (status != 0) return status;
        // A JFIF header is looked for only when APP0 or DQT follows SOI.
        if (m[1] != 0xE0 && m[1] != 0xDB) ps.no_jfif_header = 1;
    } else if (m[0] == 0xFF && m[1] == 0xFE) {
        ps.no_jfif_header = 1;
    } else {
        return ERR_BAD_FORMAT;
    }
    for (;;) {
        // Each segment must be followed directly by FFh; any other byte between segments is
        // refused.
        if (m[0] != 0xFF) return ERR_BAD_FORMAT;
        // fill bytes FFh may stand before any marker
        while (m[1] == 0xFF) {
            status = read_bytes(m + 1, 1);
            if (status != 0) return status;
        }
        uint8_t code = m[1];
        if (code >= 0xE0 && code <= 0xEF) {
            status = appn(code);
        } else {
            switch (code) {
                case 0xC0: status = sof0(); break;
                case 0xC4:
                    // table_segments counts both DHT and DQT segments; tables are bound at SOS
                    // only once two or more were seen.
                    ++ps.table_segments;
                    status = dht();
                    break;
                // A repeated SOI is passed over.
                case 0xD8: status = 0; break;
                // An EOI before any scan ends parsing without error.
                case 0xD9: return 0;
                case 0xDA:
                    // Three components are taken as Y, Cb, Cr: a file that says they are R, G, B
                    // (an Adobe transform of 0, or the ids R, G, B without a JFIF header) would
                    // come out in wrong colours, and is refused like a CMYK file.
                    if (ps.components == 3 && (ps.adobe_transform == 0 || (ps.rgb_ids && !ps.jfif_header_seen)))
                        return ERR_BAD_FORMAT;
                    status = sos();
                    if (status != 0) return status;
                    if (ps.table_segments >= 2) jpeg_bind_tables();
                    return 0;
                case 0xDB:
                    ++ps.table_segments;
                    status = dqt();
                    break;
                case 0xDC: status = dri_or_dnl(false); break;
                case 0xDD: status = dri_or_dnl(true); break;
                case 0xFE: status = com(); break;
                // Any other marker, such as another frame type, is refused.
                default: return ERR_BAD_FORMAT;
            }
        }
        if (status != 0) return status;
        status = read_bytes(m, 2);
        if (status != 0) return status;
    }
}
