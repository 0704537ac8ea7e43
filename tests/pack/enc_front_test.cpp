// The encoder front end and the two header writers: the bytes of the JFIF segments and of the
// JPEG-in-TIFF directory as the worked examples give them, whole pictures coded through the
// front end and judged by libjpeg and by the project's own decoder, and the refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "apps/pack/board_regs.hpp"
#include "apps/pack/enc_front.hpp"
#include "apps/pack/enc_output.hpp"
#include "apps/pack/jfif_write.hpp"
#include "apps/pack/jtif_write.hpp"
#include "board_harness.hpp"
#include "lib/buffer/byte_order.hpp"
#include "lib/codec/jfif_parse.hpp"
#include "lib/codec/quality.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace {

using ct::Bytes;

// The defaults code a JFIF picture at quality 50 with no restart interval, a budget of 1 << 20
// bytes, zero densities and top-down rows; each test changes only the fields it is about.
struct FrontOptions {
    uint16_t mode = CODEC_JFIF;
    uint16_t quality = 50;
    uint16_t restart = 0;
    // Both at 0xFFFF is the default: the JTIF file made with it reads back with a tile count of 1,
    // while 80 x 0xFFFF on a 128-wide picture is refused with ERR_TILE.
    uint16_t tile_width = 0xFFFF, tile_height = 0xFFFF;
    uint32_t budget = 1u << 20;
    // Zero densities with unit 0 come out in APP0 as 1 and 1, as the first Front test checks.
    double x_density = 0, y_density = 0;
    uint16_t density_unit = 0;
    int16_t top_down = 1;
};

// start holds what jpeg_start_compress returned; status is the last band's result, left 0 when no
// band ran; bands counts the calls; params is copied right after start, so band_width and
// band_height can be read from it.
struct FrontResult {
    int16_t start = 0;
    int16_t status = 0;
    int bands = 0;
    Bytes file;
    CodecParams params;
};

// Codes a picture (rows top first) through jpeg_start_compress and jpeg_compress_band into a
// byte vector, supplying each band the front end announces.
FrontResult encode_front(const zt::Picture& pic, const FrontOptions& o) {
    FrontResult r;
    // The in-memory output is emptied first, so that file holds only this picture's bytes from
    // ph::mem_write.
    ph::mem_file_reset({4096});
    // encode_options is reset so settings from an earlier test or loop pass do not carry over;
    // only top_down is set from the options.
    encode_options = EncodeOptions{};
    encode_options.top_down = o.top_down;
    CodecParams p;
    jpeg_params_init(&p);
    p.width = static_cast<uint16_t>(pic.width);
    p.height = static_cast<uint16_t>(pic.height);
    p.mode = o.mode;
    p.quality = o.quality;
    p.restart_interval = o.restart;
    p.tile_width = o.tile_width;
    p.tile_height = o.tile_height;
    p.memory_budget = o.budget;
    p.write_fn = ph::mem_write;
    p.x_density = o.x_density;
    p.y_density = o.y_density;
    p.density_unit = o.density_unit;
    // B, G, R rows as the library keeps them
    std::vector<Bytes> rows(pic.height, Bytes(size_t(pic.width) * 3));
    // Each source pixel s[0..2] is stored reversed: byte 0 of the triple is s[2] and byte 2 is
    // s[0].
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const uint8_t* s = pic.at(x, y);
            rows[y][3 * x] = s[2], rows[y][3 * x + 1] = s[1], rows[y][3 * x + 2] = s[0];
        }
    r.start = jpeg_start_compress(&p);
    r.params = p;
    if (r.start == 0) {
        // The first band is the top-left band_width x band_height rectangle with inclusive
        // corners. jpeg_compress_band rewrites rect to the next band, and the loop ends when the
        // rectangle comes back empty or a call fails. For 640 x 100 with a 32-row band the calls
        // cover rows 0-31, 32-63, 64-95 and 96-99.
        BandRect rect{0, 0, static_cast<uint16_t>(p.band_width - 1), static_cast<uint16_t>(p.band_height - 1)};
        while (!band_rect_empty(rect) && r.status == 0) {
            std::vector<uint8_t*> ptrs;
            // One pointer per row of the band, each moved to column x0 at 3 bytes a pixel; rows
            // are indexed top first whatever top_down says.
            for (int y = rect.y0; y <= rect.y1; ++y) ptrs.push_back(rows[y].data() + size_t(rect.x0) * 3);
            r.status = jpeg_compress_band(ptrs.data(), &rect);
            ++r.bands;
        }
    }
    // A failed band leaves the codec busy; jpeg_finish ends the image in that case before
    // jpeg_cleanup.
    if (codec_busy != CODEC_IDLE) (void)jpeg_finish();  // tidy-up: the codec's status is not what is checked
    jpeg_cleanup();
    r.file = ph::mem_file().bytes;
    return r;
}

// The segments of a JFIF stream up to SOS: marker and body.
std::vector<std::pair<uint8_t, Bytes>> segments(const Bytes& f) {
    std::vector<std::pair<uint8_t, Bytes>> out;
    // Scanning starts at 2, past SOI. A segment's length counts its own two length bytes, so the
    // body is len - 2 bytes from i + 4 and the next marker sits at i + 2 + len: APP0 with length
    // 16 gives a 14-byte body. The loop also stops at a byte that is not FFh or when fewer than 4
    // bytes remain.
    size_t i = 2;
    while (i + 4 <= f.size() && f[i] == 0xFF) {
        uint8_t m = f[i + 1];
        size_t len = get_be16(&f[i + 2]);
        out.push_back({m, Bytes(f.begin() + long(i + 4), f.begin() + long(i + 2 + len))});
        i += 2 + len;
        // Entropy-coded data follows SOS, so no further markers are parsed.
        if (m == 0xDA) break;
    }
    return out;
}

// Position i of the result takes natural[ZIGZAG_ORDER[i]], the order in which DQT stores a table
// and jpeg_enc.scaled holds it.
Bytes zigzag(const uint8_t* natural) {
    Bytes z(64);
    for (int i = 0; i < 64; ++i) z[i] = natural[ZIGZAG_ORDER[i]];
    return z;
}

class Front : public ::testing::Test {
protected:
    // Every Front test starts on a fresh machine with JPEG_STRICT set to 1.
    void SetUp() override { zt::fresh_machine({{"JPEG_STRICT", "1"}}); }
};

TEST_F(Front, JfifSegmentsOfTheStandardTablesAtQualityFifty) {
    zt::Picture pic = ct::make_picture(64, 16);
    for (int16_t top_down : {0, 1}) {
        FrontOptions o;
        o.top_down = top_down;
        FrontResult r = encode_front(pic, o);
        ASSERT_EQ(r.start, 0);
        ASSERT_EQ(r.status, 0);
        const Bytes& f = r.file;
        ASSERT_GT(f.size(), 700u);
        EXPECT_EQ(f[0], 0xFF);
        EXPECT_EQ(f[1], 0xD8);
        // file byte 51: the last digit of the signature gives the row order
        EXPECT_EQ(f[51], top_down ? '1' : '0');
        auto segs = segments(f);
        std::vector<uint8_t> markers;
        for (auto& s : segs) markers.push_back(s.first);
        EXPECT_EQ(markers, (std::vector<uint8_t>{0xE0, 0xFE, 0xDB, 0xC4, 0xC0, 0xDA}));
        // APP0 of length 16 with densities 0 and 0 written as 1 and 1
        EXPECT_EQ(segs[0].second, (Bytes{'J', 'F', 'I', 'F', 0, 1, 0, 0, 0, 1, 0, 1, 0, 0}));
        const char* sig = top_down ? JFIF_SIGNATURE_TOP_DOWN : JFIF_SIGNATURE_BOTTOM_UP;
        EXPECT_EQ(segs[1].second, Bytes(sig, sig + 29));
        // DQT of length 132: the Annex K tables themselves at quality 50, zig-zag order
        Bytes dqt{0};
        Bytes l = zigzag(STD_LUMA_QUANT), c = zigzag(STD_CHROMA_QUANT);
        dqt.insert(dqt.end(), l.begin(), l.end());
        dqt.push_back(1);
        dqt.insert(dqt.end(), c.begin(), c.end());
        EXPECT_EQ(segs[2].second, dqt);
        // DHT length 418 is 416 body bytes: four tables of one class/id byte and 16 counts (68),
        // plus 12 + 162 + 12 + 162 values. Byte 29 is the second table's class/id byte, right
        // after the 12 values of the first.
        EXPECT_EQ(segs[3].second.size() + 2, 418u);
        EXPECT_EQ(segs[3].second[0], 0x00);
        EXPECT_EQ(segs[3].second[17 + 12], 0x01);
        // SOF0 body: 8-bit precision, height 16, width 64 and 3 components. Component 1 has
        // sampling 0x21 (2 across, 1 down) and table 0; components 2 and 3 have 0x11 and table 1.
        EXPECT_EQ(segs[4].second, (Bytes{8, 0, 16, 0, 64, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}));
        // SOS body: 3 components, the first on DC/AC tables 0/0 and the others on 1/1, spectral
        // range 0..63 and approximation 0.
        EXPECT_EQ(segs[5].second, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
        EXPECT_EQ(f[f.size() - 2], 0xFF);
        EXPECT_EQ(f[f.size() - 1], 0xD9);
    }
}

TEST_F(Front, RestartIntervalAndDensities) {
    zt::Picture pic = ct::make_picture(48, 24);
    FrontOptions o;
    o.restart = 4;
    o.density_unit = 1;
    o.x_density = 72.9;
    o.y_density = 300;
    FrontResult r = encode_front(pic, o);
    ASSERT_EQ(r.status, 0);
    auto segs = segments(r.file);
    ASSERT_GE(segs.size(), 4u);
    // 72.9 is written as 72 and 300 as 01h 2Ch, with unit 1.
    EXPECT_EQ(segs[0].second, (Bytes{'J', 'F', 'I', 'F', 0, 1, 0, 1, 0, 72, 0x01, 0x2C, 0, 0}));
    // With a restart interval, DRI follows DQT, so DHT moves to index 4.
    EXPECT_EQ(segs[3].first, 0xDD);
    EXPECT_EQ(segs[3].second, (Bytes{0, 4}));
    EXPECT_EQ(segs[4].first, 0xC4);
    // the stream with its restart markers passes libjpeg's strict decoder
    zt::TempDir d;
    zt::write_file(d / "r.jpg", std::vector<unsigned char>(r.file.begin(), r.file.end()));
    auto run = zt::run("djpeg -strict -outfile r.ppm r.jpg", d.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// Each case traced: 0.5 and 0.25 truncate to 0 and, both being zero, become 1 and 1; -5 clamps to
// 0 and 1e12 to 65535; NaN gives 0, which stays 0 because the other density is 96.
TEST(JfifDensities, ClampedAndNeverBothZero) {
    struct Case {
        double x, y;
        uint16_t ex, ey;
    } cases[] = {
        {0, 0, 1, 1},
        {0.5, 0.25, 1, 1},
        {72.9, 300, 72, 300},
        {-5, 1e12, 0, 65535},
        {std::numeric_limits<double>::quiet_NaN(), 96, 0, 96},
    };
    for (const Case& c : cases) {
        uint16_t x, y;
        jfif_app0_densities(c.x, c.y, &x, &y);
        EXPECT_EQ(x, c.ex) << c.x;
        EXPECT_EQ(y, c.ey) << c.y;
    }
}

TEST_F(Front, CodedPicturesMatchTheBoardHarnessAndPassDjpeg) {
    zt::TempDir d;
    for (auto [w, h] : {std::pair{70, 46}, std::pair{160, 120}}) {
        zt::Picture pic = ct::make_picture(w, h);
        FrontOptions o;
        FrontResult r = encode_front(pic, o);
        ASSERT_EQ(r.status, 0);
        zt::write_file(d / "f.jpg", std::vector<unsigned char>(r.file.begin(), r.file.end()));
        auto run = zt::run("djpeg -strict -outfile f.ppm f.jpg && jpegtran -strict -outfile t.jpg f.jpg", d.path);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // the same scan as the slice loop of the board's own tests
        zt::fresh_machine({{"JPEG_STRICT", "1"}});
        ph::mem_file_reset();
        ph::EncodeResult ref = ph::encode(pic, 50);
        ASSERT_EQ(ref.status, 0);
        Bytes scan = ct::scan_of(r.file);
        EXPECT_EQ(scan, Bytes(ref.scan.begin(), ref.scan.end()));
    }
}

TEST_F(Front, JtifLayoutOfTheWorkedExample) {
    CodecParams p;
    jpeg_params_init(&p);
    p.width = 640;
    p.height = 480;
    p.tile_count = 1;
    p.quant_tables[0] = STD_LUMA_QUANT;
    p.quant_tables[1] = p.quant_tables[2] = STD_CHROMA_QUANT;
    p.dc_tables[0] = STD_LUMA_DC;
    p.dc_tables[1] = p.dc_tables[2] = STD_CHROMA_DC;
    p.ac_tables[0] = STD_LUMA_AC;
    p.ac_tables[1] = p.ac_tables[2] = STD_CHROMA_AC;
    JtifLayout L;
    ASSERT_EQ(jtif_compute_layout(&p, &L), 0);
    // 302 is 8 header bytes, a 2-byte entry count, 24 entries of 12 bytes and a 4-byte
    // next-directory offset.
    EXPECT_EQ(L.ifd_end, 302u);
    EXPECT_EQ(L.ref_black_white, 308u);
    EXPECT_EQ(L.x_resolution, 332u);
    EXPECT_EQ(L.qtables, 348u);
    EXPECT_EQ(L.dctables, 552u);
    EXPECT_EQ(L.actables, 648u);
    // The 8 bytes from 1194 hold the tile offset word and the byte count word, so the data starts
    // at 1202.
    EXPECT_EQ(L.tile_offsets, 1194u);
    EXPECT_EQ(L.data, 1202u);
}

TEST_F(Front, JtifFileReadsBackAndDecodes) {
    zt::Picture pic = ct::make_picture(640, 480);
    FrontOptions o;
    o.mode = CODEC_JTIF;
    o.density_unit = 1;
    o.x_density = 72.9;
    o.y_density = 1.0 / 3.0;
    o.top_down = 1;
    FrontResult r = encode_front(pic, o);
    ASSERT_EQ(r.status, 0);
    const Bytes& f = r.file;
    ASSERT_GT(f.size(), 1202u);
    // Little-endian TIFF header with magic 42 and the directory at offset 8; its entries begin at
    // 10, 12 bytes each.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}));
    EXPECT_EQ(get_le16(&f[8]), 24);
    // entries: 324 and 325 hold the offsets of their one-word blocks
    auto entry = [&](int i) { return &f[10 + 12 * i]; };
    EXPECT_EQ(get_le16(entry(13)), 324);
    // Entry 13 points to 1194, whose word holds the data offset 1202; entry 14 points to 1198,
    // whose word holds the count of bytes after 1202.
    EXPECT_EQ(get_le32(entry(13) + 8), 1194u);
    EXPECT_EQ(get_le32(entry(14) + 8), 1198u);
    EXPECT_EQ(get_le16(entry(20)), 274);
    EXPECT_EQ(get_le32(entry(20) + 8), 3u);
    EXPECT_EQ(get_le32(&f[1194]), 1202u);
    EXPECT_EQ(get_le32(&f[1198]), f.size() - 1202);
    // the densities as IEEE bytes
    EXPECT_EQ(std::bit_cast<double>(uint64_t(get_le32(&f[332])) | (uint64_t(get_le32(&f[336])) << 32)), 72.9);
    // the reader gives the record back, densities bit for bit, and the picture decodes
    ct::Decoded dec = ct::decode(f, CODEC_JTIF);
    ASSERT_EQ(dec.status, 0);
    EXPECT_EQ(dec.params.width, 640);
    EXPECT_EQ(dec.params.height, 480);
    EXPECT_EQ(dec.params.density_unit, 1);
    EXPECT_EQ(std::bit_cast<uint64_t>(dec.params.x_density), std::bit_cast<uint64_t>(72.9));
    EXPECT_EQ(std::bit_cast<uint64_t>(dec.params.y_density), std::bit_cast<uint64_t>(1.0 / 3.0));
    EXPECT_EQ(dec.params.restart_interval, 0);
    EXPECT_EQ(dec.params.tile_count, 1);
    ct::Diff diff = ct::compare(dec, pic);
    EXPECT_LT(std::abs(diff.mean), 2.0);
    if (zt::have_tool("tiffdump")) {
        zt::TempDir d;
        zt::write_file(d / "f.tif", std::vector<unsigned char>(f.begin(), f.end()));
        auto run = zt::run("tiffdump f.tif", d.path);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("TileOffsets (324) LONG (4) 1<1194>"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Orientation (274) SHORT (3) 1<3>"), std::string::npos) << run.out;
    }
}

// 64 x 32 tiles split 128 x 64 into 4 and decode to the same pixels as the untiled file. Widths 48
// and 80 do not divide 128, and height 24 does not divide 64, so start returns ERR_TILE before any
// byte is written.
TEST_F(Front, TilesThatDivideThePictureDecodeAndEdgeTilesAreRefused) {
    zt::Picture pic = ct::make_picture(128, 64);
    FrontOptions o;
    o.mode = CODEC_JTIF;
    FrontResult whole = encode_front(pic, o);
    ASSERT_EQ(whole.status, 0);
    o.tile_width = 64;
    o.tile_height = 32;
    FrontResult tiled = encode_front(pic, o);
    ASSERT_EQ(tiled.start, 0);
    ASSERT_EQ(tiled.status, 0);
    ct::Decoded a = ct::decode(whole.file, CODEC_JTIF), b = ct::decode(tiled.file, CODEC_JTIF);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.params.tile_count, 4);
    // the same blocks coded either way: the same pixels
    EXPECT_EQ(a.pixels, b.pixels);

    for (auto [tw, th] : {std::pair{48, 32}, std::pair{64, 24}, std::pair{80, 0xFFFF}}) {
        o.tile_width = static_cast<uint16_t>(tw);
        o.tile_height = static_cast<uint16_t>(th);
        FrontResult r = encode_front(pic, o);
        EXPECT_EQ(r.start, ERR_TILE) << tw << "x" << th;
        EXPECT_TRUE(r.file.empty());
    }
}

TEST_F(Front, RefusalsAndTheStateAfterTheImage) {
    zt::Picture pic = ct::make_picture(32, 16);
    BandRect rect;
    uint8_t* none[1] = {nullptr};
    // A band call before any start is refused.
    EXPECT_EQ(jpeg_compress_band(none, &rect), ERR_NOT_STARTED);

    CodecParams p;
    jpeg_params_init(&p);
    p.width = 32;
    p.height = 16;
    p.memory_budget = 1 << 20;
    // Refusals come in the order shown: no write function, then horizontal sampling 1 for the
    // first component, then zero bits for channels 1 and 2; none of them leaves the codec busy.
    EXPECT_EQ(jpeg_start_compress(&p), ERR_NO_CALLBACK);
    p.write_fn = ph::mem_write;
    p.h_samp[0] = 1;
    EXPECT_EQ(jpeg_start_compress(&p), ERR_SAMPLING);
    p.h_samp[0] = 2;
    p.layout.channel_bits[1] = p.layout.channel_bits[2] = 0;
    EXPECT_EQ(jpeg_start_compress(&p), ERR_LAYOUT);
    EXPECT_EQ(codec_busy, CODEC_IDLE);

    // Quality 50 scales the standard tables to themselves; after the image nothing is running.
    FrontResult r = encode_front(pic, FrontOptions{});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Bytes(jpeg_enc.scaled[0], jpeg_enc.scaled[0] + 64), zigzag(STD_LUMA_QUANT));
    EXPECT_EQ(Bytes(jpeg_enc.scaled[1], jpeg_enc.scaled[1] + 64), zigzag(STD_CHROMA_QUANT));
    EXPECT_EQ(codec_busy, CODEC_IDLE);
    // Once the image is finished, a band call is refused again.
    EXPECT_EQ(jpeg_compress_band(none, &rect), ERR_NOT_STARTED);

    // With no JPEG board the start fails with ERR_MODE and nothing is written.
    zt::fresh_machine({{"JPEG", "none"}});
    FrontResult nob = encode_front(pic, FrontOptions{});
    EXPECT_EQ(nob.start, ERR_MODE);
    EXPECT_TRUE(nob.file.empty());
}

TEST_F(Front, BandsOfAWidePictureFromASmallBudget) {
    zt::Picture pic = ct::make_picture(640, 100);
    FrontOptions o;
    o.budget = 65536;
    FrontResult r = encode_front(pic, o);
    ASSERT_EQ(r.status, 0);
    // 640 x 3 bytes x 8 rows a step: 32 rows a band
    EXPECT_EQ(r.params.band_width, 640);
    EXPECT_EQ(r.params.band_height, 32);
    // 640 x 3 x 8 is 15360 bytes a step; 65536 holds 4 steps, so bands are 32 rows and the 100
    // rows take 4 calls.
    EXPECT_EQ(r.bands, 4);
    ct::Decoded dec = ct::decode(r.file, CODEC_JFIF);
    ASSERT_EQ(dec.status, 0);
    ct::Diff diff = ct::compare(dec, pic);
    EXPECT_LT(std::abs(diff.mean), 2.0);
}

}  // namespace
