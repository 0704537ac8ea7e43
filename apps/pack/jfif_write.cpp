/*
 * Builds the JFIF headers from the encoder's working record and appends them through the output
 * writer's copy mode at the current position, each segment assembled in a byte vector first.
 * jfif_write_headers emits a fixed order: SOI, APP0, the signature comment, DQT, an optional DRI,
 * the marker callback's E1 and FE segments, DHT, SOF0 and SOS. Table numbers come from
 * number_tables, so the frame and scan headers name the same numbers the table segments carry.
 * jfif_write_eoi closes the stream after the coded data.
 */
#include "apps/pack/jfif_write.hpp"

#include <cstring>
#include <vector>

#include "apps/pack/enc_output.hpp"
#include "lib/codec/jfif_parse.hpp"
#include "lib/codec/quality.hpp"

namespace {

// The writer's count is 16-bit, so the bytes go in pieces of at most 32768; each goes to the
// current position, which moves past it, so calls append one after another.
int16_t put(const uint8_t* bytes, size_t n) {
    while (n) {
        uint16_t piece = n > 0x8000 ? 0x8000 : static_cast<uint16_t>(n);
        uint16_t count = piece;
        int16_t st = jpeg_write_output(const_cast<uint8_t*>(bytes), CODEC_NO_POSITION, &count, ENC_OUT_COPY);
        if (st) return st;
        bytes += piece;
        n -= piece;
    }
    return 0;
}

int16_t put(const std::vector<uint8_t>& v) { return put(v.data(), v.size()); }

// High byte first, as JPEG lengths and sizes are; only the low 16 bits of x reach the vector.
void be16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// A segment head: FF, marker, length (high byte first).
std::vector<uint8_t> head(uint8_t marker, uint32_t length) {
    std::vector<uint8_t> v{0xFF, marker};
    be16(v, length);
    return v;
}

uint16_t density(double d) {
    // The negated test also catches NaN, since NaN >= 0 is false. Example: 71.9 gives 71, 1e6
    // gives 65535.
    if (!(d >= 0.0)) return 0;  // negative or not a number
    if (d >= 65535.0) return 65535;
    return static_cast<uint16_t>(d);
}

// A Huffman table here is 16 counts of codes per length followed by the values; the counts' sum is
// the number of values.
uint32_t huff_values(const uint8_t* t) {
    uint32_t n = 0;
    for (int k = 0; k < 16; ++k) n += t[k];
    return n;
}

// Numbers of the distinct tables of one kind, in order of first use. count out: distinct tables.
int16_t number_tables(uint16_t kind, const uint8_t* const* tables, uint16_t n, uint8_t* number, uint16_t* distinct) {
    uint16_t map[4] = {};
    uint16_t count = n;
    int16_t st = jpeg_tables_dedupe(&count, kind, tables, map);
    if (st) return st;
    uint16_t next = 0;
    // map[k] == k marks a table not seen before; otherwise component k reuses the number of
    // component map[k], which must already be set. Example: tables A, B, A give numbers 0, 1, 0
    // and distinct 2.
    for (uint16_t k = 0; k < n; ++k) number[k] = map[k] == k ? static_cast<uint8_t>(next++) : number[map[k]];
    *distinct = next;
    return 0;
}

// A segment whose body the marker callback supplies; a length value of 0 writes nothing.
int16_t callback_segment(CodecEncMarkerFn fn, uint8_t marker) {
    uint16_t length = 0, available = 0;
    const uint8_t* data = nullptr;
    int16_t st = fn(marker, &length, &available, &data);
    if (st) return st;
    // A length counts its own two bytes, so 1 can never be valid, while 0 means the callback
    // offers no segment.
    if (length == 0) return 0;
    if (length < 2) return ERR_BAD_FORMAT;
    uint16_t body = static_cast<uint16_t>(length - 2);
    // A segment without the body its length announces would break the stream.
    if (body && (available < body || !data)) return ERR_INPUT;
    st = put(head(marker, length));
    if (st == 0 && body) st = put(data, body);
    return st;
}

}  // namespace

void jfif_app0_densities(double x, double y, uint16_t* x_out, uint16_t* y_out) {
    *x_out = density(x);
    *y_out = density(y);
    if (*x_out == 0 && *y_out == 0) *x_out = *y_out = 1;
}

int16_t jfif_write_headers(const CodecParams* p) {
    if (p->color_config > CC_CMYK) return ERR_CONFIG;
    // Only configurations up to CC_CMYK index CONFIG_TABLE_SETS, and only 1- or 3-component ones
    // are written.
    const uint16_t n = CONFIG_TABLE_SETS[p->color_config].components;
    if (n != 1 && n != 3) return ERR_CONFIG;

    static const uint8_t soi[2] = {0xFF, 0xD8};
    int16_t st = put(soi, 2);
    if (st) return st;

    // APP0: the 14-byte body, with the callback's thumbnail when it offers one.
    uint16_t tw = 0, th = 0;
    const uint8_t* thumb = nullptr;
    if (p->enc_marker_fn) {
        uint16_t length = 0, available = 0;
        st = p->enc_marker_fn(0xE0, &length, &available, &thumb);
        if (st) return st;
        if (length) {
            // The callback's APP0 length packs the thumbnail size, width in the high byte and
            // height in the low; 0x1008 gives 16 x 8 pixels, 384 RGB bytes.
            tw = length >> 8;
            th = length & 0xFF;
            if (available < 3u * tw * th || !thumb) return ERR_INPUT;
        }
    }
    const uint32_t thumb_bytes = 3u * tw * th;
    uint16_t xd, yd;
    jfif_app0_densities(p->x_density, p->y_density, &xd, &yd);
    // 16 counts the 2 length bytes, the 7 identifier and version bytes, the unit byte, two 2-byte
    // densities and the two thumbnail size bytes.
    std::vector<uint8_t> app0 = head(0xE0, 16 + thumb_bytes);
    const uint8_t ident[7] = {'J', 'F', 'I', 'F', 0, 1, 0};
    app0.insert(app0.end(), ident, ident + 7);
    app0.push_back(static_cast<uint8_t>(p->density_unit));
    be16(app0, xd);
    be16(app0, yd);
    app0.push_back(static_cast<uint8_t>(tw));
    app0.push_back(static_cast<uint8_t>(th));
    if (thumb_bytes) app0.insert(app0.end(), thumb, thumb + thumb_bytes);
    st = put(app0);
    if (st) return st;

    // The signature comment: its last digit tells the row order.
    std::vector<uint8_t> com = head(0xFE, 2 + JFIF_SIGNATURE_LENGTH + 1);
    const char* sig = encode_options.top_down ? JFIF_SIGNATURE_TOP_DOWN : JFIF_SIGNATURE_BOTTOM_UP;
    com.insert(com.end(), sig, sig + JFIF_SIGNATURE_LENGTH);
    com.push_back(0);
    st = put(com);
    if (st) return st;

    uint8_t qnum[4] = {}, dcnum[4] = {}, acnum[4] = {};
    uint16_t nq = 0, ndc = 0, nac = 0;
    st = number_tables(TABLE_QUANT, p->quant_tables, n, qnum, &nq);
    if (st == 0) st = number_tables(TABLE_DC, p->dc_tables, n, dcnum, &ndc);
    if (st == 0) st = number_tables(TABLE_AC, p->ac_tables, n, acnum, &nac);
    if (st) return st;

    // Each table takes a byte whose high four bits 0 mark 8-bit entries and whose low bits hold
    // its number, then 64 bytes: 65 a table.
    std::vector<uint8_t> dqt = head(0xDB, 2 + 65u * nq);
    // Tables go out in number order, each taken from the first component that carries that number.
    for (uint16_t want = 0; want < nq; ++want)
        for (uint16_t k = 0; k < n; ++k)
            if (qnum[k] == want) {
                dqt.push_back(static_cast<uint8_t>(want));
                dqt.insert(dqt.end(), p->quant_tables[k], p->quant_tables[k] + 64);
                break;
            }
    st = put(dqt);
    if (st) return st;

    if (p->restart_interval) {
        std::vector<uint8_t> dri = head(0xDD, 4);
        be16(dri, p->restart_interval);
        st = put(dri);
        if (st) return st;
    }

    if (p->enc_marker_fn) {
        st = callback_segment(p->enc_marker_fn, 0xE1);
        if (st == 0) st = callback_segment(p->enc_marker_fn, 0xFE);
        if (st) return st;
    }

    // At most two tables a class are accepted; the check comes after DQT, DRI and the callback
    // segments are already written.
    if (nac > 2) return ERR_ACTABLE;
    if (ndc > 2) return ERR_DCTABLE;
    // 17 a table for its class-and-number byte and 16 counts; each table's values are added as it
    // is met below.
    uint32_t length = 2 + 17u * (ndc + nac);
    std::vector<uint8_t> tables;
    for (int cls = 0; cls < 2; ++cls) {
        const uint8_t* const* t = cls == 0 ? p->dc_tables : p->ac_tables;
        const uint8_t* num = cls == 0 ? dcnum : acnum;
        uint16_t distinct = cls == 0 ? ndc : nac;
        for (uint16_t want = 0; want < distinct; ++want)
            for (uint16_t k = 0; k < n; ++k)
                if (num[k] == want) {
                    uint32_t values = huff_values(t[k]);
                    length += values;
                    // Class in the high nibble (0 DC, 1 AC), table number in the low.
                    tables.push_back(static_cast<uint8_t>(cls * 16 + want));
                    tables.insert(tables.end(), t[k], t[k] + 16 + values);
                    break;
                }
    }
    std::vector<uint8_t> dht = head(0xC4, length);
    dht.insert(dht.end(), tables.begin(), tables.end());
    st = put(dht);
    if (st) return st;

    if (6u + 3u * n > 100) return ERR_BAD_FORMAT;
    // 8 + 3 a component: length, precision, height, width and component count, then each
    // component's id, sampling and quantisation table number; 3 components give 17.
    std::vector<uint8_t> sof = head(0xC0, 8 + 3u * n);
    sof.push_back(8);
    be16(sof, p->height);
    be16(sof, p->width);
    sof.push_back(static_cast<uint8_t>(n));
    for (uint16_t k = 0; k < n; ++k) {
        sof.push_back(static_cast<uint8_t>(k + 1));
        // Horizontal factor in the high nibble, vertical in the low; Y at 2 x 1 gives 0x21.
        sof.push_back(static_cast<uint8_t>(p->h_samp[k] * 16 + p->v_samp[k]));
        sof.push_back(qnum[k]);
    }
    st = put(sof);
    if (st) return st;

    if (4u + 2u * n > 50) return ERR_BAD_FORMAT;
    // Component ids 1..n match the ones SOF0 declared; each is paired with its DC and AC table
    // numbers.
    std::vector<uint8_t> sos = head(0xDA, 6 + 2u * n);
    sos.push_back(static_cast<uint8_t>(n));
    for (uint16_t k = 0; k < n; ++k) {
        sos.push_back(static_cast<uint8_t>(k + 1));
        sos.push_back(static_cast<uint8_t>(dcnum[k] * 16 + acnum[k]));
    }
    // Spectral selection 0 to 63 and successive approximation 0: one sequential scan over all
    // coefficients.
    sos.push_back(0);
    sos.push_back(63);
    sos.push_back(0);
    return put(sos);
}

int16_t jfif_write_eoi() {
    static const uint8_t eoi[2] = {0xFF, 0xD9};
    return put(eoi, 2);
}
