// Hostile headers and data: every table id, count and selector is checked before it is used,
// and a stream that lies about itself ends in a status, never outside its buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "platform/dos/memory.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

using namespace ct;

namespace {

// A JFIF file of a few MCUs in which each segment can be found and changed.
struct Stream {
    Bytes bytes;
    size_t find(uint8_t marker, int nth = 0) const {
        size_t i = 2;
        while (i + 4 <= bytes.size() && bytes[i] == 0xFF) {
            if (bytes[i + 1] == marker && nth-- == 0) return i;
            if (bytes[i + 1] == 0xDA) break;
            i += 2 + ((size_t(bytes[i + 2]) << 8) | bytes[i + 3]);
        }
        return 0;
    }
    // replaces the body of a segment (length updated)
    Stream with_body(uint8_t marker, const Bytes& body, int nth = 0) const {
        size_t at = find(marker, nth);
        size_t len = (size_t(bytes[at + 2]) << 8) | bytes[at + 3];
        Stream s;
        s.bytes.assign(bytes.begin(), bytes.begin() + long(at) + 2);
        s.bytes.push_back(uint8_t((body.size() + 2) >> 8));
        s.bytes.push_back(uint8_t(body.size() + 2));
        s.bytes.insert(s.bytes.end(), body.begin(), body.end());
        s.bytes.insert(s.bytes.end(), bytes.begin() + long(at + 2 + len), bytes.end());
        return s;
    }
    Bytes body(uint8_t marker, int nth = 0) const {
        size_t at = find(marker, nth);
        size_t len = (size_t(bytes[at + 2]) << 8) | bytes[at + 3];
        return Bytes(bytes.begin() + long(at) + 4, bytes.begin() + long(at + 2 + len));
    }
    Stream with_segment_before(uint8_t before, uint8_t marker, const Bytes& body) const {
        size_t at = find(before);
        Stream s;
        s.bytes.assign(bytes.begin(), bytes.begin() + long(at));
        s.bytes.insert(s.bytes.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
        s.bytes.insert(s.bytes.end(), body.begin(), body.end());
        s.bytes.insert(s.bytes.end(), bytes.begin() + long(at), bytes.end());
        return s;
    }
};

Stream base() {
    static Bytes b = cjpeg(make_picture(40, 24, 3, 53), "-sample 2x1");
    return Stream{b};
}

int16_t status_of(const Stream& s) { return decode(s.bytes, CODEC_JFIF).status; }

}  // namespace

TEST(Hostile, QuantisationTables) {
    Stream s = base();
    ASSERT_EQ(status_of(s), 0);
    Bytes dqt = s.body(0xDB);
    Bytes bad = dqt;
    bad[0] = 0x04;  // table 4: there are four slots
    EXPECT_EQ(status_of(s.with_body(0xDB, bad)), ERR_BAD_FORMAT);
    bad[0] = 0x0F;
    EXPECT_EQ(status_of(s.with_body(0xDB, bad)), ERR_BAD_FORMAT);
    bad[0] = 0x10;  // 16-bit entries
    EXPECT_EQ(status_of(s.with_body(0xDB, bad)), ERR_BAD_FORMAT);
    bad = dqt;
    bad.pop_back();  // not a whole table
    EXPECT_EQ(status_of(s.with_body(0xDB, bad)), ERR_BAD_FORMAT);
    bad = dqt;
    bad[10] = 0;  // a zero quantiser
    EXPECT_EQ(status_of(s.with_body(0xDB, bad)), ERR_QTABLE);
    // a frame that selects a table the stream never defined
    Bytes sof = s.body(0xC0);
    sof[6 + 2] = 3;  // component 0 uses quantisation table 3
    EXPECT_EQ(status_of(s.with_body(0xC0, sof)), ERR_QTABLE);
    sof[6 + 2] = 4;  // beyond the slots
    EXPECT_EQ(status_of(s.with_body(0xC0, sof)), ERR_BAD_FORMAT);
}

TEST(Hostile, HuffmanTables) {
    Stream s = base();
    // cjpeg writes one segment per table: DC 0, AC 0, DC 1, AC 1
    Bytes dc = s.body(0xC4, 0);
    ASSERT_EQ(dc[0], 0x00);
    Bytes bad = dc;
    bad[0] = 0x02;  // table 2 does not exist in baseline data
    EXPECT_EQ(status_of(s.with_body(0xC4, bad)), ERR_BAD_FORMAT);
    bad[0] = 0x20;  // class 2
    EXPECT_EQ(status_of(s.with_body(0xC4, bad)), ERR_BAD_FORMAT);
    // counts whose sum is more than the table's room or more than the segment holds
    bad = dc;
    bad[16] = 200;
    EXPECT_EQ(status_of(s.with_body(0xC4, bad)), ERR_BAD_FORMAT);
    bad = dc;
    for (int i = 1; i <= 16; ++i) bad[size_t(i)] = 0;  // no symbols
    EXPECT_EQ(status_of(s.with_body(0xC4, bad)), ERR_BAD_FORMAT);
    bad = dc;
    for (int i = 1; i <= 16; ++i) bad[size_t(i)] = 0;
    bad[1] = 3;  // three codes of length 1 (and nine of length 2): no such code
    bad[2] = 9;
    EXPECT_EQ(status_of(s.with_body(0xC4, bad)), ERR_DCTABLE);
    bad = dc;
    bad[17] = 16;  // a DC difference of 16 bits
    EXPECT_EQ(status_of(s.with_body(0xC4, bad)), ERR_DCTABLE);
    Bytes ac = s.body(0xC4, 1);
    ASSERT_EQ(ac[0], 0x10);
    bad = ac;
    bad[1] = 2;  // two codes of length 1 use the whole code space; the rest do not fit
    bad[2] = 0;
    EXPECT_EQ(status_of(s.with_body(0xC4, bad, 1)), ERR_ACTABLE);
    bad = ac;
    bad.resize(17 + 10);  // the counts promise more values than follow
    EXPECT_EQ(status_of(s.with_body(0xC4, bad, 1)), ERR_BAD_FORMAT);
    // a scan that selects Huffman table 1 for a component when only 0 and 1 exist: fine; 2 is not
    Bytes sos = s.body(0xDA);
    sos[2] = 0x20;
    EXPECT_EQ(status_of(s.with_body(0xDA, sos)), ERR_BAD_FORMAT);
    sos[2] = 0x02;
    EXPECT_EQ(status_of(s.with_body(0xDA, sos)), ERR_BAD_FORMAT);
    // a segment longer than four tables can be
    EXPECT_EQ(status_of(s.with_body(0xC4, Bytes(417, 0))), ERR_BAD_FORMAT);
}

TEST(Hostile, FrameAndScanHeaders) {
    Stream s = base();
    Bytes sof = s.body(0xC0);
    Bytes bad = sof;
    bad[0] = 12;  // precision
    EXPECT_EQ(status_of(s.with_body(0xC0, bad)), ERR_BAD_FORMAT);
    bad = sof;
    bad[5] = 4;  // four components, three described
    EXPECT_EQ(status_of(s.with_body(0xC0, bad)), ERR_BAD_FORMAT);
    bad[5] = 2;
    EXPECT_EQ(status_of(s.with_body(0xC0, bad)), ERR_BAD_FORMAT);
    EXPECT_EQ(status_of(s.with_body(0xC0, Bytes(sof.begin(), sof.begin() + 5))), ERR_BAD_FORMAT);
    EXPECT_EQ(status_of(s.with_body(0xC0, Bytes(18, 1))), ERR_BAD_FORMAT);
    bad = sof;
    bad[1] = bad[2] = 0;  // height 0
    EXPECT_EQ(status_of(s.with_body(0xC0, bad)), ERR_SIZE);
    bad = sof;
    bad[6 + 1] = 0x31;  // horizontal factor 3
    EXPECT_EQ(status_of(s.with_body(0xC0, bad)), ERR_SAMPLING);
    Bytes sos = s.body(0xDA);
    bad = sos;
    bad[0] = 1;  // one component of three: a scan of several
    EXPECT_EQ(status_of(s.with_body(0xDA, bad)), ERR_BAD_FORMAT);
    EXPECT_EQ(status_of(s.with_body(0xDA, Bytes(13, 3))), ERR_BAD_FORMAT);
    EXPECT_EQ(status_of(s.with_body(0xDA, Bytes(sos.begin(), sos.begin() + 4))), ERR_BAD_FORMAT);
    // a scan header before any frame header
    Stream early = s.with_segment_before(0xDB, 0xDA, sos);
    EXPECT_EQ(status_of(early), ERR_BAD_FORMAT);
    // an end of image before the scan ends the parse; the start then finds no tables
    Bytes eoi_first = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_LT(decode(eoi_first, CODEC_JFIF).status, 0);
    // an unknown marker, and a stream that stops inside a segment
    Stream rst = s.with_segment_before(0xDB, 0xD0, {});
    EXPECT_EQ(status_of(rst), ERR_BAD_FORMAT);
    Bytes cut(s.bytes.begin(), s.bytes.begin() + long(s.find(0xC0) + 6));
    EXPECT_LT(decode(cut, CODEC_JFIF).status, 0);
}

TEST(Hostile, RestartIntervalAndLineCountSegments) {
    Stream s = base();
    Decoded ref = decode(s.bytes, CODEC_JFIF);
    // a DRI body longer than its two bytes: the rest is passed over
    Bytes dri(600, 0x77);
    dri[0] = dri[1] = 0x00;
    Stream long_dri = s.with_segment_before(0xC0, 0xDD, dri);
    Decoded d = decode(long_dri.bytes, CODEC_JFIF);
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(d.pixels == ref.pixels);
    EXPECT_EQ(status_of(s.with_segment_before(0xC0, 0xDD, {0x01})), ERR_SEGMENT);
    EXPECT_EQ(status_of(s.with_segment_before(0xC0, 0xDC, {})), ERR_SEGMENT);
    // a restart interval the data does not follow: still a picture, no overrun
    Stream wrong = s.with_segment_before(0xC0, 0xDD, {0x00, 0x01});
    EXPECT_EQ(status_of(wrong), 0);
}

TEST(Hostile, DataThatEndsOrLies) {
    Stream s = base();
    Decoded ref = decode(s.bytes, CODEC_JFIF);
    size_t sos = s.find(0xDA);
    size_t start = sos + 2 + ((size_t(s.bytes[sos + 2]) << 8) | s.bytes[sos + 3]);
    // the scan cut anywhere: zero bits from there, a full picture, no error
    for (size_t keep = start + 1; keep < s.bytes.size(); keep += 7) {
        Bytes cut(s.bytes.begin(), s.bytes.begin() + long(keep));
        for (uint16_t chunk : {uint16_t(1), uint16_t(5), uint16_t(4096)}) {
            DecodeOptions o;
            o.chunk = chunk;
            Decoded d = decode(cut, CODEC_JFIF, o);
            EXPECT_EQ(d.status, 0) << keep;
        }
    }
    // no scan data at all
    Bytes none(s.bytes.begin(), s.bytes.begin() + long(start));
    EXPECT_EQ(decode(none, CODEC_JFIF).status, ERR_DATA_END);
    // markers and stuffing in odd places of the scan
    Bytes odd = s.bytes;
    odd[start + 5] = 0xFF;
    odd[start + 6] = 0xD3;
    odd[start + 20] = 0xFF;
    odd[start + 21] = 0xFF;
    EXPECT_EQ(decode(odd, CODEC_JFIF).status, 0);
    // garbage data: every code decodes to something defined
    Bytes junk(s.bytes.begin(), s.bytes.begin() + long(start));
    for (int i = 0; i < 3000; ++i) junk.push_back(uint8_t(i * 97 + (i >> 3)));
    EXPECT_EQ(decode(junk, CODEC_JFIF).status, 0);
    Bytes ones(s.bytes.begin(), s.bytes.begin() + long(start));
    for (int i = 0; i < 100; ++i) ones.insert(ones.end(), {0xFF, 0x00});
    EXPECT_EQ(decode(ones, CODEC_JFIF).status, 0);
}

TEST(Hostile, HugeSizesWithLittleData) {
    // 65535 x 65535 from a few bytes: bands come out one at a time within the budget, and the
    // decoder's memory does not grow with the picture
    zt::fresh_machine();
    Stream s = base();
    Bytes sof = s.body(0xC0);
    sof[1] = sof[2] = sof[3] = sof[4] = 0xFF;
    DecodeOptions o;
    o.budget = 16 * 1024;
    o.window_x1 = 99;
    o.window_y1 = 40;
    o.max_bands = 3;
    Decoded d = decode(s.with_body(0xC0, sof).bytes, CODEC_JFIF, o);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.bands, 3);
    EXPECT_EQ(d.params.width, 65535);
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
}

TEST(Hostile, DeferredBlocksOfJpegInTiffAreBounded) {
    Picture pic = make_picture(32, 16, 3, 59);
    Bytes jpeg = cjpeg(pic, own_tables_options(60) + " -sample 2x1");
    JfifTables t = tables_of(jpeg);
    JtifPieces s = jtif_pieces(t, 32, 16, 32, 16);
    s.tiles.push_back(scan_of(jpeg));
    Bytes good = jtif_file(s);
    ASSERT_EQ(decode(good, CODEC_JTIF).status, 0);
    // many ReferenceBlackWhite entries after the template: the list of blocks to read fills up
    Bytes many = good;
    uint16_t n = get_le16(&many[8]);
    size_t end_of_entries = 10 + 12 * size_t(n);
    Bytes extra;
    for (int i = 0; i < 30; ++i) {
        Bytes e(12);
        put_le16(&e[0], 532);
        put_le16(&e[2], 4);
        put_le32(&e[4], 6);
        put_le32(&e[8], get_le32(&good[10 + 12 * 23 + 8]));
        extra.insert(extra.end(), e.begin(), e.end());
    }
    many.insert(many.begin() + long(end_of_entries), extra.begin(), extra.end());
    put_le16(&many[8], uint16_t(n + 30));
    EXPECT_EQ(decode(many, CODEC_JTIF).status, ERR_BAD_FORMAT);
    // a Huffman table block whose counts promise more values than a table holds
    Bytes big = good;
    uint32_t dc_list = get_le32(&good[10 + 12 * 18 + 8]);
    uint32_t dc0 = get_le32(&good[dc_list]);
    big[dc0 + 15] = 40;
    EXPECT_EQ(decode(big, CODEC_JTIF).status, ERR_BAD_FORMAT);
    // tile data beyond the end of the file
    Bytes far = good;
    uint32_t offsets = get_le32(&good[10 + 12 * 13 + 8]);
    put_le32(&far[offsets], 0x00FFFFFF);
    EXPECT_LT(decode(far, CODEC_JTIF).status, 0);
}
