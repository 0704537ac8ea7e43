// The three containers end to end: own-format and JPEG-in-TIFF files built from cjpeg scans
// decode exactly as the JFIF file they came from; restart variants, ImageMagick files, marker
// segments of every kind; and the refusals with their status codes.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include <unistd.h>

#include "lib/codec/decode_state.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

using namespace ct;

namespace {

// ASSERT here returns only from this helper, so the calling test goes on. Sizes are checked first,
// so a size mismatch is reported as such rather than as a pixel difference. The pixels are then
// compared byte for byte, with no tolerance.
void expect_same_pixels(const Decoded& a, const Decoded& b, const char* what) {
    ASSERT_EQ(a.status, 0) << what;
    ASSERT_EQ(b.status, 0) << what;
    ASSERT_EQ(a.width, b.width) << what;
    ASSERT_EQ(a.height, b.height) << what;
    EXPECT_TRUE(a.pixels == b.pixels) << what;
}

// Inserts a segment (marker, body) after the SOI.
Bytes with_segment(const Bytes& jpeg, uint8_t marker, const Bytes& body) {
    // Keeps the two SOI bytes, then writes FF, the marker and a big-endian length that counts its
    // own two bytes plus the body (a 6-byte body gives 00 08), then the body, then the rest of the
    // original stream.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(uint8_t((body.size() + 2) >> 8));
    out.push_back(uint8_t(body.size() + 2));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Offset of the first segment with this marker code, or 0.
size_t find_segment(const Bytes& j, uint8_t marker) {
    // Segments are walked from just after SOI while each starts with FF and a full 4-byte header
    // fits. The walk stops at SOS (DA) because what follows it has no length to skip. No segment
    // starts before offset 2, so 0 cannot be mistaken for a real hit.
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        if (j[i + 1] == marker) return i;
        if (j[i + 1] == 0xDA) return 0;
        // The step is the 2 marker bytes plus the length field, which already counts its own 2
        // bytes: a DQT with length 0x0043 moves i by 69.
        i += 2 + ((size_t(j[i + 2]) << 8) | j[i + 3]);
    }
    return 0;
}

// One own-format run. The quality goes both to cjpeg's table options and into the own header.
// full_chroma picks 1x1 or 2x1 sampling and the header flag together. bpp is the output bytes per
// pixel.
struct OwnCase {
    const char* name;
    int width, height;
    uint16_t quality;
    bool full_chroma;
    uint16_t bpp;
};

}  // namespace

class OwnFormat : public ::testing::TestWithParam<OwnCase> {};

// The own file carries only cjpeg's scan plus a header, so decoding it must match the JFIF file of
// that scan both in coefficients and in pixels.
TEST_P(OwnFormat, DecodesExactlyAsTheJfifFileOfTheSameScan) {
    const OwnCase& c = GetParam();
    Picture pic = make_picture(c.width, c.height, 3, 3);
    Bytes jpeg = cjpeg(pic, own_tables_options(c.quality) + (c.full_chroma ? " -sample 1x1" : " -sample 2x1"));
    Bytes scan = scan_of(jpeg);
    ASSERT_FALSE(scan.empty());
    // The own file has no SOF, so sampling reaches the decoder only through this flag; it must
    // agree with the -sample option above.
    uint8_t flags = c.full_chroma ? ZH_FULL_CHROMA : 0;
    Bytes own = own_file(scan, uint16_t(c.width), uint16_t(c.height), c.quality, flags);
    ZoltHeader h;
    // The header is read from byte 4 of the built file and handed to the decode through the
    // options.
    zolt_header_decode(own.data() + 4, &h);
    ct::DecodeOptions o;
    o.bytes_per_pixel = c.bpp;
    o.zolt = &h;
    Decoded mine = decode(own, CODEC_ZOLT, o);
    // Comparing coefficients with libjpeg's checks the entropy decode itself, apart from any later
    // pixel step.
    expect_coefficients_equal(own, CODEC_ZOLT, libjpeg_coefficients(jpeg), &h);
    ct::DecodeOptions j;
    j.bytes_per_pixel = c.bpp;
    Decoded ref = decode(jpeg, CODEC_JFIF, j);
    expect_same_pixels(mine, ref, c.name);
    // djpeg's output is compared only for the 3-byte case, within 3 per sample.
    if (c.bpp == 3) {
        EXPECT_LE(compare(mine, djpeg(jpeg)).max_abs, 3);
    }

    // the coprocessor's FF FF FF FF after the scan changes nothing
    Bytes padded = own;
    // Each byte is stored XORed with the key, so after the read unscrambles it the decoder sees
    // FF.
    for (int i = 0; i < 4; ++i) padded.push_back(0xFF ^ ZOLT_SCRAMBLE_KEY);
    expect_same_pixels(decode(padded, CODEC_ZOLT, o), ref, "padded");

    // left unscrambled, the scan is corrupt: the picture differs (or the decode fails)
    Bytes plain(own.begin(), own.begin() + 24);
    plain.insert(plain.end(), scan.begin(), scan.end());
    Decoded wrong = decode(plain, CODEC_ZOLT, o);
    // Garbage input may fail or may decode to something, so either outcome counts as a difference.
    EXPECT_TRUE(wrong.status != 0 || wrong.pixels != ref.pixels);
}

// The cases cover sizes that are not MCU multiples (37x21, 17x30), both ends of the quality range
// (1 and 255), and 2- and 4-byte output. Each name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Scans, OwnFormat,
                         ::testing::Values(OwnCase{"q51_h2", 64, 48, 51, false, 3},
                                           OwnCase{"q5_odd", 37, 21, 5, false, 3},
                                           OwnCase{"q120_full", 40, 24, 120, true, 3},
                                           OwnCase{"q255_555", 33, 9, 255, false, 2},
                                           OwnCase{"q1_32bit", 17, 30, 1, true, 4}),
                         [](const ::testing::TestParamInfo<OwnCase>& i) { return std::string(i.param.name); });

TEST(OwnFormat, GreyFilesDecodeAsOneComponent) {
    Picture pic = make_picture(45, 19, 1, 5);
    Bytes jpeg = cjpeg(pic, own_tables_options(40) + " -grayscale");
    Bytes own = own_file(scan_of(jpeg), 45, 19, 40, ZH_GREY);
    ZoltHeader h;
    zolt_header_decode(own.data() + 4, &h);
    ct::DecodeOptions o;
    o.zolt = &h;
    // Without this the decode would assume three components for the grey scan.
    o.frame_components = 1;  // the decode driver's reading of ZH_GREY
    Decoded mine = decode(own, CODEC_ZOLT, o);
    Decoded ref = decode(jpeg, CODEC_JFIF);
    expect_same_pixels(mine, ref, "grey");
    // Grey output may run up to 2 below djpeg's and 1 above, the same bounds used for ImageMagick
    // grey files.
    Diff d = compare(mine, djpeg(jpeg));
    EXPECT_GE(d.min, -2);
    EXPECT_LE(d.max, 1);
    // decode_state is global and shared by the tests, so the component count is put back to 3 for
    // those that follow.
    decode_state.frame_components = 3;
}

TEST(OwnFormat, QualityOutsideTheRangeIsRefused) {
    Picture pic = make_picture(16, 8);
    // A quality of 0 in the header is outside 1..255, where jpeg_scale_qtable refuses with
    // ERR_QFACTOR.
    Bytes own = own_file(scan_of(cjpeg(pic, own_tables_options(50))), 16, 8, 0, 0);
    ZoltHeader h;
    zolt_header_decode(own.data() + 4, &h);
    ct::DecodeOptions o;
    o.zolt = &h;
    EXPECT_EQ(decode(own, CODEC_ZOLT, o).status, ERR_QFACTOR);
    // the codec itself refuses the all-zero tables a failed scaling leaves
    CodecParams p;
    jpeg_params_init(&p);
    uint8_t q[3][64];
    (void)zolt_codec_setup(h, &p, q);  // a quality in 1..255: it cannot fail
    // The input is 100 bytes of 0x55, not a JPEG at all. Yet the expected status is ERR_QTABLE, so
    // the tables are checked before any input is parsed.
    p.read_fn = mem_read;
    p.memory_budget = 100000;
    mem = MemStream{};
    mem.data = Bytes(100, 0x55);
    EXPECT_EQ(jpeg_start_decompress(&p), ERR_QTABLE);
    // The cleanup follows a failed start too, so the next test starts with the codec idle.
    jpeg_cleanup();
}

// jpegtran adds restart markers per MCU row ("1") or per 1 and 5 MCUs ("B"). The result must match
// the plain file in pixels and coefficients for each sampling.
TEST(Restarts, RestartVariantsDecodeIdentically) {
    Picture pic = make_picture(70, 45, 3, 11);
    for (const char* sampling : {"-sample 2x1", "-sample 2x2", "-sample 1x1", "-grayscale"}) {
        Bytes plain = cjpeg(pic, sampling);
        Decoded ref = decode(plain, CODEC_JFIF);
        for (const char* restart : {"-restart 1", "-restart 1B", "-restart 5B"}) {
            Bytes rst = jpegtran(plain, restart);
            // DRI (DD) must be present, so a run in which jpegtran added no restarts cannot pass
            // unnoticed.
            ASSERT_NE(find_segment(rst, 0xDD), 0u) << restart;
            expect_same_pixels(decode(rst, CODEC_JFIF), ref, restart);
            // sampling[1] is 'g' only for "-grayscale", which selects one component; "-sample" has
            // 's' there.
            expect_coefficients_equal(rst, CODEC_JFIF, libjpeg_coefficients(rst), nullptr, sampling[1] == 'g' ? 1 : 3);
            ct::DecodeOptions small;
            // With 7-byte reads, markers and their FF prefixes are cut across buffer boundaries.
            small.chunk = 7;  // markers straddling the callback's buffers
            expect_same_pixels(decode(rst, CODEC_JFIF, small), ref, "small chunks");
        }
    }
}

TEST(Restarts, SmallMcusBeforeAMarkerKeepTheirData) {
    // In a flat picture an MCU takes a few bits, so the bit reader meets the next restart
    // marker while the last MCUs of an interval are still in its window.
    Picture flat = make_picture(64, 32, 3, 41);
    // Pixel i/3 lies in row i/3/64, and dividing by 8 gives its 8-row band. The value is 90 + 20 x
    // band + 30 x channel. In band 0 that gives 90, 120 and 150; in band 3 at most 90+60+60 = 210,
    // within a byte.
    for (size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = uint8_t(90 + (i / 3 / 64 / 8) * 20 + (i % 3) * 30);
    for (const char* sampling : {"-sample 2x1", "-grayscale"}) {
        Bytes plain = cjpeg(flat, sampling);
        Decoded ref = decode(plain, CODEC_JFIF);
        for (const char* restart : {"-restart 2B", "-restart 3B", "-restart 7B"}) {
            Bytes rst = jpegtran(plain, restart);
            expect_same_pixels(decode(rst, CODEC_JFIF), ref, restart);
            expect_coefficients_equal(rst, CODEC_JFIF, libjpeg_coefficients(rst), nullptr, sampling[1] == 'g' ? 1 : 3);
            // This decode is compared with djpeg within 3 per sample.
            Decoded d = decode(rst, CODEC_JFIF);
            EXPECT_LE(compare(d, djpeg(rst)).max_abs, 3) << restart;
        }
    }
}

// "-quality 75" without a sampling factor is the 4:2:0 case. The last case adds restarts every 2
// MCUs.
TEST(ImageMagick, FilesAreCloseToDjpeg) {
    Picture pic = make_picture(83, 51, 3, 13);
    struct {
        const char* options;
        bool grey;
    } cases[] = {{"-sampling-factor 2x1 -quality 85", false},
                 {"-quality 75", false},  // 4:2:0
                 {"-sampling-factor 1x1 -quality 95", false},
                 {"-colorspace Gray -quality 60", true},
                 {"-sampling-factor 2x2 -quality 30 -define jpeg:restart-interval=2", false}};
    // Colour cases allow 3 per sample against djpeg; grey uses the asymmetric -2..1 bounds.
    for (auto& c : cases) {
        Bytes jpeg = im_jpeg(pic, c.options);
        Decoded ours = decode(jpeg, CODEC_JFIF);
        ASSERT_EQ(ours.status, 0) << c.options;
        Diff d = compare(ours, djpeg(jpeg));
        if (c.grey) {
            EXPECT_GE(d.min, -2) << c.options;
            EXPECT_LE(d.max, 1) << c.options;
        } else {
            EXPECT_LE(d.max_abs, 3) << c.options;
        }
    }
}

TEST(Markers, LongCommentsExifAndFillBytes) {
    Picture pic = make_picture(40, 30, 3, 17);
    Bytes jpeg = cjpeg(pic, "-sample 2x1");
    Decoded ref = decode(jpeg, CODEC_JFIF);
    ASSERT_EQ(ref.status, 0);
    // The "Exif\0\0" header plus 60000 bytes makes a 60006-byte body, so the length field of 60008
    // still fits in 16 bits.
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
    for (int i = 0; i < 60000; ++i) exif.push_back(uint8_t(i * 13));
    exif[100] = 0xFF;
    exif[101] = 0xD9;  // marker-like bytes inside a body are only data
    Bytes comment(2000, 'c');
    Bytes big = with_segment(with_segment(jpeg, 0xFE, comment), 0xE1, exif);
    expect_same_pixels(decode(big, CODEC_JFIF), ref, "exif and comment");
    ct::DecodeOptions small;
    // 333-byte reads split the 60 KB body over many callback buffers.
    small.chunk = 333;
    expect_same_pixels(decode(big, CODEC_JFIF, small), ref, "in small chunks");
    // fill bytes before a marker
    size_t dqt = find_segment(jpeg, 0xDB);
    ASSERT_NE(dqt, 0u);
    // Three FF fill bytes are placed just before the DQT's own FF, so the decoder has to skip a
    // run of FFs to find the marker.
    Bytes filled(jpeg.begin(), jpeg.begin() + long(dqt));
    filled.insert(filled.end(), {0xFF, 0xFF, 0xFF});
    filled.insert(filled.end(), jpeg.begin() + long(dqt), jpeg.end());
    expect_same_pixels(decode(filled, CODEC_JFIF), ref, "fill bytes");
    // a stream that begins with a comment
    Bytes com_first = {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'};
    com_first.insert(com_first.end(), jpeg.begin() + 2, jpeg.end());
    expect_same_pixels(decode(com_first, CODEC_JFIF), ref, "comment first");
    // an APP0 with a thumbnail (body over 16 bytes): its densities are read
    Bytes app0 = {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 150, 0, 75, 1, 1, 9, 9, 9};
    Bytes rebuilt = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, uint8_t(app0.size() + 2)};
    rebuilt.insert(rebuilt.end(), app0.begin(), app0.end());
    // cjpeg's own APP0 is dropped by restarting at the first DQT.
    rebuilt.insert(rebuilt.end(), jpeg.begin() + long(find_segment(jpeg, 0xDB)), jpeg.end());
    Decoded d = decode(rebuilt, CODEC_JFIF);
    expect_same_pixels(d, ref, "thumbnail app0");
    EXPECT_EQ(d.params.density_unit, 1);
    EXPECT_EQ(d.params.x_density, 150.0);
    EXPECT_EQ(d.params.y_density, 75.0);
    // Bytes 0..5 are SOI, the APP0 marker and its length, and 6..10 are "JFIF\0", so index 12 is
    // the minor version byte.
    rebuilt[6 + 6] = 3;  // version 1.03
    EXPECT_EQ(decode(rebuilt, CODEC_JFIF).status, ERR_BAD_FORMAT);
}

TEST(Markers, TableSlots) {
    Picture pic = make_picture(48, 32, 3, 19);
    // three quantisation tables in three segments: Cb and Cr keep their own
    zt::TempDir dir;
    // The file holds the quality-30 text followed by the quality-90 text after its first blank
    // line. With -qslots 0,1,2 the three components then use three tables.
    std::string q90 = scaled_qtables(90);
    zt::write_file(dir / "q3.txt", scaled_qtables(30) + q90.substr(q90.find("\n\n") + 2));
    Bytes three = cjpeg(pic, "-quality 50 -baseline -qtables " + dir / "q3.txt" + " -qslots 0,1,2 -sample 2x1");
    // The third table is scaled by 90/50 from the chroma table's first entry of 17: 17 x 90 / 50 =
    // 30. -quality 50 leaves the file's values as they are. "0 +" makes the comparison an int one.
    ASSERT_EQ(tables_of(three).quant[2][0], 0 + std::min(255, 90 * 17 / 50)) << "a third table";
    Decoded d3 = decode(three, CODEC_JFIF);
    ASSERT_EQ(d3.status, 0);
    EXPECT_LE(compare(d3, djpeg(three)).max_abs, 3);
    // table 1 defined before table 0
    Bytes two = cjpeg(pic, "-quality 60 -sample 2x1");
    size_t a = find_segment(two, 0xDB);
    ASSERT_NE(a, 0u);
    // The segment's full size is the 2 marker bytes plus its length field.
    size_t alen = 2 + ((size_t(two[a + 2]) << 8) | two[a + 3]);
    size_t b = a + alen;
    // The swap is done only when the next segment is a second DQT. Otherwise the test records a
    // failure rather than passing without testing anything.
    if (two[b + 1] == 0xDB) {
        size_t blen = 2 + ((size_t(two[b + 2]) << 8) | two[b + 3]);
        // The file is rebuilt as: the bytes before the first DQT, the second DQT, the first DQT,
        // then the rest.
        Bytes swapped(two.begin(), two.begin() + long(a));
        swapped.insert(swapped.end(), two.begin() + long(b), two.begin() + long(b + blen));
        swapped.insert(swapped.end(), two.begin() + long(a), two.begin() + long(b));
        swapped.insert(swapped.end(), two.begin() + long(b + blen), two.end());
        Decoded ds = decode(swapped, CODEC_JFIF);
        expect_same_pixels(ds, decode(two, CODEC_JFIF), "swapped tables");
    } else {
        ADD_FAILURE() << "expected two DQT segments";
    }
}

// An empty file gives ERR_INPUT, kept apart from ERR_BAD_FORMAT, which is given for input that is
// present but not decodable.
TEST(Refusals, EachWithItsStatus) {
    Picture pic = make_picture(32, 16, 3, 23);
    struct {
        const char* what;
        Bytes file;
        int16_t status;
    } cases[] = {
        {"progressive", cjpeg(pic, "-progressive"), ERR_BAD_FORMAT},
        {"arithmetic", cjpeg(pic, "-arithmetic"), ERR_BAD_FORMAT},
        {"16-bit tables", Bytes(), ERR_BAD_FORMAT},
        {"cmyk", im_jpeg(pic, "-colorspace CMYK"), ERR_BAD_FORMAT},
        {"multi-scan", Bytes(), ERR_BAD_FORMAT},
        {"4x1", cjpeg(pic, "-sample 4x1"), ERR_SAMPLING},
        {"1x2", cjpeg(pic, "-sample 1x2"), ERR_SAMPLING},
        {"not a jpeg", Bytes(100, 0x42), ERR_BAD_FORMAT},
        {"empty", Bytes(), ERR_INPUT},
    };
    // 16-bit quantisation tables: values above 255 without the baseline limit
    zt::TempDir scratch;
    {
        std::string f = scratch / "q16.txt";
        std::string t;
        // The first value, 300, does not fit a byte, so cjpeg has to write the table at 16-bit
        // precision.
        for (int i = 0; i < 64; ++i) t += (i == 0 ? "300 " : "16 ");
        zt::write_file(f, t);
        cases[2].file = cjpeg(pic, "-qtables " + f + " -quality 50");
        std::remove(f.c_str());
    }
    {
        std::string f = scratch / "scans.txt";
        // One component per scan gives three scans, which the decoder refuses.
        zt::write_file(f, std::string("0;\n1;\n2;\n"));
        cases[4].file = cjpeg(pic, "-scans " + f);
        std::remove(f.c_str());
    }
    for (auto& c : cases) {
        Decoded d = decode(c.file, CODEC_JFIF);
        EXPECT_EQ(d.status, c.status) << c.what;
    }
    // the layout and mode checks
    Bytes ok = cjpeg(pic, "-sample 2x1");
    CodecParams p;
    jpeg_params_init(&p);
    p.read_fn = mem_read;
    p.memory_budget = 1 << 20;
    mem = MemStream{};
    mem.data = ok;
    // Mode 3 is none of the codec modes and is refused before anything is read.
    p.mode = 3;
    EXPECT_EQ(jpeg_start_decompress(&p), ERR_BAD_FORMAT);
    p.mode = CODEC_JFIF;
    // The mode is made valid again first, so only the missing callback is wrong.
    p.read_fn = nullptr;
    EXPECT_EQ(jpeg_start_decompress(&p), ERR_NO_CALLBACK);
    // kind 1 with one 8-bit channel is refused at the start, although jpeg_layout_bits accepts it.
    // The padding in the fourth slot is refused here, though jpeg_layout_bits counts that layout
    // as 24 bits.
    struct {
        uint16_t kind;
        uint16_t bits[4], pad[4];
        int16_t status;
    } layouts[] = {{1, {8, 0, 0, 0}, {0, 0, 0, 0}, ERR_LAYOUT_KIND},
                   {0, {8, 0, 0, 0}, {0, 0, 0, 0}, ERR_LAYOUT},  // one byte per pixel has no converter
                   {0, {8, 8, 8, 0}, {0, 0, 0, 8}, ERR_LAYOUT},
                   {0, {0, 0, 0, 0}, {0, 0, 0, 0}, ERR_LAYOUT},
                   {3, {8, 8, 8, 0}, {0, 0, 0, 0}, ERR_LAYOUT_KIND}};
    for (auto& l : layouts) {
        jpeg_params_init(&p);
        p.read_fn = mem_read;
        p.memory_budget = 1 << 20;
        p.layout.kind = l.kind;
        // 8 bytes copy the four uint16_t entries of each array.
        std::memcpy(p.layout.channel_bits, l.bits, 8);
        std::memcpy(p.layout.pad_bits, l.pad, 8);
        mem = MemStream{};
        mem.data = ok;
        EXPECT_EQ(jpeg_start_decompress(&p), l.status) << l.kind << " " << l.bits[0];
        jpeg_cleanup();
    }
    // busy: a second start while decoding
    jpeg_params_init(&p);
    p.read_fn = mem_read;
    p.memory_budget = 1 << 20;
    mem = MemStream{};
    mem.data = ok;
    ASSERT_EQ(jpeg_start_decompress(&p), 0);
    // q is a copy of the active p, so the only thing that refuses the second start is the busy
    // state.
    CodecParams q = p;
    EXPECT_EQ(jpeg_start_decompress(&q), ERR_BUSY);
    // finish succeeds once; a second call finds the codec idle.
    EXPECT_EQ(jpeg_finish(), 0);
    EXPECT_EQ(jpeg_finish(), ERR_NOT_BUSY);
    BandRect r;
    uint8_t* rows[1] = {nullptr};
    // When idle, a band request returns 0 with an empty rectangle rather than an error.
    EXPECT_EQ(jpeg_decode_band(rows, &r), 0);
    EXPECT_TRUE(band_rect_empty(r)) << "idle: nothing";
    jpeg_cleanup();
    // a window that starts outside the picture
    jpeg_params_init(&p);
    p.read_fn = mem_read;
    p.memory_budget = 1 << 20;
    // The picture is 32 pixels wide, so x0 = 32 lies one past the last column.
    p.window_x0 = 32;
    mem = MemStream{};
    mem.data = ok;
    EXPECT_EQ(jpeg_start_decompress(&p), ERR_WINDOW);
    jpeg_cleanup();
}

namespace {

// The picture of a JFIF file as a JPEG-in-TIFF file of one tile.
Bytes one_tile_jtif(const Bytes& jpeg, uint16_t w, uint16_t h, uint16_t orientation, uint16_t hs, uint16_t vs,
                    uint16_t restart = 0) {
    // The tile is as large as the picture, so the single JFIF scan fills it. hs and vs must name
    // the sampling cjpeg actually used.
    JfifTables t = tables_of(jpeg);
    JtifPieces s = jtif_pieces(t, w, h, w, h);
    s.orientation = orientation;
    s.h = hs;
    s.v = vs;
    s.restart_interval = restart;
    s.tiles.push_back(scan_of(jpeg));
    return jtif_file(s);
}

}  // namespace

TEST(JpegInTiff, OneTileDecodesAsTheJfifFile) {
    Picture pic = make_picture(50, 26, 3, 29);
    for (auto [sampling, hs, vs] :
         {std::tuple{"-sample 2x1", 2, 1}, std::tuple{"-sample 1x1", 1, 1}, std::tuple{"-sample 2x2", 2, 2}}) {
        Bytes jpeg = cjpeg(pic, own_tables_options(60) + " " + sampling);
        Bytes tif = one_tile_jtif(jpeg, 50, 26, 3, uint16_t(hs), uint16_t(vs));
        decode_options.rows_top_down = 0;
        Decoded d = decode(tif, CODEC_JTIF);
        expect_same_pixels(d, decode(jpeg, CODEC_JFIF), sampling);
        // Orientation 3 sets top-down rows even though the caller asked for bottom-up.
        EXPECT_EQ(decode_options.rows_top_down, 1) << "orientation 3: top-down";
        EXPECT_EQ(d.params.tile_count, 1);
        EXPECT_EQ(d.params.x_density, 72.0);
        EXPECT_EQ(d.params.density_unit, 1);
    }
    // orientation 1: bottom-up; without the entry the caller's order stays
    Bytes jpeg = cjpeg(pic, own_tables_options(60) + " -sample 2x1 -restart 1");
    // "-restart 1" is one MCU row. At 2x1 an MCU is 16 wide, so 50 pixels need 4 MCUs, which is
    // why the TIFF records an interval of 4.
    Bytes tif = one_tile_jtif(jpeg, 50, 26, 1, 2, 1, 4);
    decode_options.rows_top_down = 1;
    Decoded d = decode(tif, CODEC_JTIF);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(decode_options.rows_top_down, 0);
    EXPECT_EQ(d.params.restart_interval, 4);
    expect_same_pixels(d, decode(jpeg, CODEC_JFIF), "restarts in a tile");
}

TEST(JpegInTiff, TilesAnywhereInTheFile) {
    // 80 x 40 in tiles of 32 x 16: 3 x 3 tiles, the last row and column padded
    const int W = 80, H = 40, TW = 32, TH = 16;
    // The source is 96x48, so full 32x16 tiles can be cut for the third column and row, which the
    // 80x40 picture only partly covers.
    Picture pic = make_picture(96, 48, 3, 31);
    std::string opts = own_tables_options(70) + " -sample 2x1";
    Bytes first;
    std::vector<Bytes> scans;
    std::vector<Decoded> tiles;
    for (int ty = 0; ty < 3; ++ty)
        for (int tx = 0; tx < 3; ++tx) {
            Picture tile;
            tile.width = TW;
            tile.height = TH;
            tile.pixels.resize(size_t(TW) * TH * 3);
            for (int y = 0; y < TH; ++y) std::memcpy(tile.at(0, y), pic.at(tx * TW, ty * TH + y), size_t(TW) * 3);
            Bytes jpeg = cjpeg(tile, opts);
            // All tiles use the same options, so the first file's tables serve every tile.
            if (first.empty()) first = jpeg;
            scans.push_back(scan_of(jpeg));
            tiles.push_back(decode(jpeg, CODEC_JFIF));
        }
    JfifTables t = tables_of(first);
    JtifPieces s = jtif_pieces(t, W, H, TW, TH);
    s.tiles = std::move(scans);
    // expected: each tile's own decode, clipped to the picture
    Bytes expected(size_t(W) * H * 3);
    for (int ty = 0; ty < 3; ++ty)
        for (int tx = 0; tx < 3; ++tx)
            for (int y = 0; y < TH && ty * TH + y < H; ++y) {
                // For tx = 2 this is 80 - 64 = 16 columns. For ty = 2 the row test keeps 8 of the
                // 16 rows.
                int w = std::min(TW, W - tx * TW);
                std::memcpy(&expected[(size_t(ty * TH + y) * W + tx * TW) * 3],
                            &tiles[size_t(ty * 3 + tx)].pixels[size_t(y) * TW * 3], size_t(w) * 3);
            }
    struct {
        const char* what;
        std::vector<int> order;
        uint32_t gap;
        uint32_t budget;
        uint16_t chunk;
    } layouts[] = {{"back to back", {}, 0, 1 << 20, 4096},
                   {"gaps", {}, 700, 1 << 20, 4096},
                   {"reversed", {8, 7, 6, 5, 4, 3, 2, 1, 0}, 3, 1 << 20, 4096},
                   {"shuffled, small budget", {4, 0, 8, 2, 6, 1, 3, 5, 7}, 0, 3000, 100},
                   {"tile-row bands", {}, 10, 80 * 3 * 16, 512}};
    for (auto& l : layouts) {
        s.file_order = l.order;
        s.gap = l.gap;
        ct::DecodeOptions o;
        o.budget = l.budget;
        o.chunk = l.chunk;
        Decoded d = decode(jtif_file(s), CODEC_JTIF, o);
        ASSERT_EQ(d.status, 0) << l.what;
        EXPECT_EQ(d.params.tile_count, 9);
        EXPECT_TRUE(d.pixels == expected) << l.what;
    }
}

TEST(JpegInTiff, BrokenHeadersAreRefused) {
    Picture pic = make_picture(32, 16, 3, 37);
    Bytes jpeg = cjpeg(pic, own_tables_options(60) + " -sample 2x1");
    Bytes good = one_tile_jtif(jpeg, 32, 16, 3, 2, 1);
    ASSERT_EQ(decode(good, CODEC_JTIF).status, 0);
    // Overwrites bytes in a copy of the good file. The IFD count is at 8, entries start at 10, and
    // the type, count and value of an entry are at +2, +4 and +8.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        size_t i = at;
        for (uint8_t v : bytes) b[i++] = v;
        return b;
    };
    // entry i's fields: 10 + 12 i (tag, type, count, value)
    struct {
        const char* what;
        Bytes file;
        int16_t status;
    } cases[] = {
        {"big-endian", patched(0, {'M', 'M'}), ERR_BAD_FORMAT},
        {"IFD not at 8", patched(4, {9}), ERR_BAD_FORMAT},
        {"few entries", patched(8, {19, 0}), ERR_BAD_FORMAT},
        {"compression 1", patched(10 + 12 * 4 + 8, {1}), ERR_BAD_FORMAT},
        {"width beyond 16 bits", patched(10 + 12 * 1 + 8, {1, 0, 1, 0}), ERR_BAD_FORMAT},
        {"wrong type", patched(10 + 12 * 2 + 2, {3}), ERR_BAD_FORMAT},
        {"photometric 3", patched(10 + 12 * 5 + 8, {3}), ERR_BAD_FORMAT},
        {"photometric grey", patched(10 + 12 * 5 + 8, {1}), ERR_CONFIG},
        {"samples 2", patched(10 + 12 * 6 + 8, {2}), ERR_BAD_FORMAT},
        {"tile counts differ", patched(10 + 12 * 13 + 4, {2}), ERR_BAD_FORMAT},
        {"tiles not the grid", patched(10 + 12 * 11 + 8, {16}), ERR_BAD_FORMAT},
        {"table offset past the end", patched(10 + 12 * 17 + 8, {0xFF, 0xFF, 0, 1}), ERR_READ},
        {"entry 529", patched(10 + 12 * 21, {0x11, 0x02}), ERR_BAD_FORMAT},
        {"subsampling 3", patched(10 + 12 * 22 + 8, {3}), ERR_BAD_FORMAT},
        {"truncated", Bytes(good.begin(), good.begin() + 200), ERR_INPUT},
    };
    for (auto& c : cases) EXPECT_EQ(decode(c.file, CODEC_JTIF).status, c.status) << c.what;
}

TEST(JpegInTiff, TilesOfAFewBytesDecode) {
    // a flat tile codes in under four bytes
    Picture flat;
    flat.width = 16;
    flat.height = 8;
    flat.pixels.assign(16 * 8 * 3, 128);
    Bytes jpeg = cjpeg(flat, own_tables_options(40) + " -sample 2x1");
    Bytes scan = scan_of(jpeg);
    // Under 4 bytes a tile is shorter than one 4-byte read, so the reader must handle tiles that
    // end early.
    ASSERT_LT(scan.size(), 4u);
    JfifTables t = tables_of(jpeg);
    JtifPieces s = jtif_pieces(t, 48, 8, 16, 8);
    s.tiles = {scan, scan, scan};
    Decoded d = decode(jtif_file(s), CODEC_JTIF);
    ASSERT_EQ(d.status, 0);
    Decoded one = decode(jpeg, CODEC_JFIF);
    // The three tiles hold the same scan, so each output pixel matches the single decode at x mod
    // 16.
    for (int x = 0; x < 48; ++x)
        for (int y = 0; y < 8; ++y)
            ASSERT_EQ(0,
                      std::memcmp(&d.pixels[(size_t(y) * 48 + x) * 3], &one.pixels[(size_t(y) * 16 + x % 16) * 3], 3));
    // a tile with no bytes at all cannot be decoded
    s.tiles = {scan, Bytes(), scan};
    // A zero-length tile gives ERR_DATA_END rather than being skipped.
    EXPECT_EQ(decode(jtif_file(s), CODEC_JTIF).status, ERR_DATA_END);
}

namespace {

// length is the segment's whole body and bytes the part given in this call; data copies those
// bytes, since the chunk is only lent for the call.
struct MarkerCall {
    uint16_t marker, length, bytes;
    Bytes data;
};
// The callback takes no context argument, so the record and the COM result live in globals.
std::vector<MarkerCall> marker_calls;
int16_t com_result = 0;

// Only COM calls return com_result, so a nonzero value there can stop the parse while APPn calls
// always continue.
int16_t record_marker(uint16_t marker, uint16_t length, uint16_t bytes, uint8_t** chunk) {
    marker_calls.push_back({marker, length, bytes, Bytes(*chunk, *chunk + bytes)});
    return marker == 0xFE ? com_result : 0;
}

// The calls are cleared before the start, so each run records only its own segments. jpeg_finish
// runs only after a successful start, while cleanup always runs.
int16_t start_with_callback(const Bytes& jpeg, uint16_t chunk) {
    mem = MemStream{};
    mem.data = jpeg;
    mem.chunk = chunk;
    CodecParams p;
    jpeg_params_init(&p);
    p.read_fn = mem_read;
    p.marker_fn = record_marker;
    p.memory_budget = 1 << 20;
    marker_calls.clear();
    int16_t status = jpeg_start_decompress(&p);
    if (status == 0) (void)jpeg_finish();  // tidy-up: the codec's status is not what is checked
    jpeg_cleanup();
    return status;
}

}  // namespace

TEST(Markers, CallbackSeesApplicationAndCommentBodies) {
    Picture pic = make_picture(16, 8, 3, 67);
    Bytes jpeg = cjpeg(pic, "-sample 2x1");
    Bytes comment(300, 'x');
    for (size_t i = 0; i < comment.size(); ++i) comment[i] = uint8_t('a' + i % 26);
    Bytes app5 = {1, 2, 3, 4, 5};
    // The inner call puts COM after SOI and the outer puts APP5 in front of it, so the order is
    // APP5, COM, then cjpeg's APP0.
    Bytes with = with_segment(with_segment(jpeg, 0xFE, comment), 0xE5, app5);
    // in one piece: one call per segment; the standard 16-byte APP0 goes to the callback whole
    ASSERT_EQ(start_with_callback(with, 4096), 0);
    ASSERT_GE(marker_calls.size(), 3u);
    EXPECT_EQ(marker_calls[0].marker, 0xE5);
    EXPECT_EQ(marker_calls[0].data, app5);
    EXPECT_EQ(marker_calls[1].marker, 0xFE);
    EXPECT_EQ(marker_calls[1].length, 300);
    EXPECT_EQ(marker_calls[1].data, comment);
    EXPECT_EQ(marker_calls[2].marker, 0xE0);
    // cjpeg's APP0 has a length field of 16, which leaves a 14-byte body.
    EXPECT_EQ(marker_calls[2].bytes, 14);
    // in small pieces: the bodies arrive in chunks, each closed by a call of no bytes
    ASSERT_EQ(start_with_callback(with, 64), 0);
    Bytes joined;
    int closing = 0;
    for (auto& c : marker_calls)
        if (c.marker == 0xFE) {
            joined.insert(joined.end(), c.data.begin(), c.data.end());
            closing += c.bytes == 0;
        }
    EXPECT_EQ(joined, comment);
    EXPECT_EQ(closing, 1);
    // a comment callback that objects ends the parse with its result
    com_result = -77;
    // The callback's -77 is passed through unchanged as the start's status.
    EXPECT_EQ(start_with_callback(with, 4096), -77);
    com_result = 0;
    // an APP0 with a thumbnail: the 14 header bytes are kept from the callback
    Bytes app0 = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 2, 1, 10, 11, 12, 13, 14, 15};
    Bytes thumb = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, uint8_t(app0.size() + 2)};
    thumb.insert(thumb.end(), app0.begin(), app0.end());
    // 2 + 18 skips SOI and cjpeg's APP0 (its marker plus a length of 16).
    thumb.insert(thumb.end(), jpeg.begin() + 2 + 18, jpeg.end());  // after cjpeg's own APP0
    ASSERT_EQ(start_with_callback(thumb, 4096), 0);
    ASSERT_FALSE(marker_calls.empty());
    EXPECT_EQ(marker_calls[0].marker, 0xE0);
    // The callback receives only the thumbnail bytes.
    EXPECT_EQ(marker_calls[0].data, Bytes({10, 11, 12, 13, 14, 15}));
}
