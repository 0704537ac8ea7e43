// File-type detection on files that outside tools wrote, checked against ImageMagick's
// identify, and on small hand-made headers for the refusals and edge cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/detect.hpp"
#include "lib/formats/tiff_dir.hpp"
#include "platform/dos/files.hpp"
#include "support/test_support.hpp"

namespace {

class Detect : public ::testing::Test {
protected:
    static zt::TempDir* dir;
    static void SetUpTestSuite() {
        dir = new zt::TempDir;
        std::string im = zt::im_convert();
        // One photograph-like picture of an odd size, 8 bits a channel, for every tool.
        std::string script = im + " -size 37x23 -seed 5 plasma: -depth 8 x.ppm && " + im +
                             " x.ppm -colors 200 -depth 8 p200.ppm && " + im +
                             " x.ppm -colors 16 -depth 8 p16.ppm && "
                             "cjpeg -outfile base.jpg x.ppm && cjpeg -progressive -outfile prog.jpg x.ppm && "
                             "cjpeg -grayscale -sample 1x1 -outfile grey.jpg x.ppm && " +
                             im + " x.ppm -set comment \"$(head -c 1500 /dev/zero | tr '\\0' c)\" comment.jpg && " +
                             "pnmtotiff x.ppm > plain.tif 2>/dev/null && tiffcp -B plain.tif bigend.tif && "
                             "tiffcp -c packbits plain.tif packbits.tif && tiffcp -c lzw plain.tif lzw.tif && "
                             "tiffcp -c jpeg plain.tif jpeg7.tif && " +
                             im + " p16.ppm -type palette -depth 4 -compress none pal4.tif && " + im +
                             " x.ppm -depth 16 ppm:- | pnmtotiff -truecolor > deep16.tif 2>/dev/null && "
                             "ppmtobmp x.ppm > win.bmp 2>/dev/null && ppmtobmp -os2 x.ppm > os2.bmp 2>/dev/null && " +
                             im +
                             " x.ppm v5.bmp && ppmtopcx x.ppm > rgb.pcx 2>/dev/null && "
                             "ppmtopcx p200.ppm > pal.pcx 2>/dev/null && pamtogif p200.ppm > a.gif 2>/dev/null && " +
                             im +
                             " p200.ppm im.gif && pamtotga x.ppm > rle.tga 2>/dev/null && "
                             "pamtotga -norle x.ppm > raw.tga 2>/dev/null && " +
                             im + " x.ppm -colorspace gray -depth 8 grey.tga";
        auto r = zt::run(script, dir->path);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string path(const std::string& n) { return *dir / n; }
};
zt::TempDir* Detect::dir = nullptr;

TEST_F(Detect, OutsideFilesAgreeWithIdentify) {
    struct Case {
        const char* file;
        int format;
        int bits;
        int16_t probe;
    } cases[] = {
        {"base.jpg", FMT_JFIF, 24, PROBE_JFIF},    {"grey.jpg", FMT_JFIF, 24, PROBE_JFIF},
        {"comment.jpg", FMT_JFIF, 24, PROBE_JFIF}, {"plain.tif", FMT_TIF, 24, PROBE_TIF},
        {"bigend.tif", FMT_TIF, 24, PROBE_TIF},    {"packbits.tif", FMT_TIF, 24, PROBE_TIF},
        {"pal4.tif", FMT_TIF, 4, PROBE_TIF},       {"win.bmp", FMT_BMP, 24, PROBE_BMP},
        {"os2.bmp", FMT_BMP, 24, PROBE_BMP},       {"v5.bmp", FMT_BMP, 24, PROBE_BMP},
        {"rgb.pcx", FMT_PCX, 24, PROBE_PCX},       {"pal.pcx", FMT_PCX, 8, PROBE_PCX},
        {"a.gif", FMT_GIF, 8, PROBE_GIF},          {"rle.tga", FMT_TGA, 24, PROBE_TGA},
        {"raw.tga", FMT_TGA, 24, PROBE_TGA},       {"grey.tga", FMT_TGA, 8, PROBE_TGA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ImageInfo info;
        ASSERT_EQ(read_image_info(path(c.file), &info), 1);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.bits, c.bits);
        auto r = zt::run(zt::im_identify() + " -format '%w %h' " + zt::sh_quote(path(c.file)) + "[0]");
        std::istringstream is(r.out);
        int w = -1, h = -1;
        is >> w >> h;
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.height, h);
        EXPECT_EQ(info.length, zt::read_file(path(c.file)).size());
        EXPECT_EQ(probe_file_type(path(c.file)), c.probe);
        if (c.probe != PROBE_JFIF && c.probe != PROBE_TGA) {
            EXPECT_EQ(probe_bits, c.bits);
        }
    }
}

TEST_F(Detect, RefusalsAndFilesWithoutASize) {
    ImageInfo info;
    // A progressive JPEG is a JFIF with no size: only SOF0 gives one.
    ASSERT_EQ(read_image_info(path("prog.jpg"), &info), 1);
    EXPECT_EQ(info.format, FMT_JFIF);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    // LZW TIFFs and 16 bits a sample are not ours to read.
    for (const char* f : {"lzw.tif", "deep16.tif"}) EXPECT_EQ(read_image_info(path(f), &info), ERR_BAD_FORMAT) << f;
    // Nor is a TIFF of the newer JPEG kind (compression 7); when its JPEG data start within the
    // first 1000 bytes the JPEG test takes it, as for any file with a JPEG stream near its start.
    int16_t rc = read_image_info(path("jpeg7.tif"), &info);
    EXPECT_TRUE(rc == ERR_BAD_FORMAT || (rc == 1 && info.format == FMT_JFIF));
    EXPECT_EQ(probe_file_type(path("lzw.tif")), PROBE_NONE);
    // A GIF89a whose first block is an extension is no GIF to the detection, and the probe,
    // which checks with it, gives up too.
    auto gif = zt::read_file(path("im.gif"));
    size_t after = 13 + ((gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0);
    if (gif[after] == '!') {
        EXPECT_EQ(read_image_info(path("im.gif"), &info), ERR_BAD_FORMAT);
        EXPECT_EQ(probe_file_type(path("im.gif")), PROBE_NONE);
    }
    EXPECT_EQ(read_image_info(path("missing"), &info), ERR_OPEN);
    zt::write_file(path("empty"), std::string());
    EXPECT_EQ(read_image_info(path("empty"), &info), ERR_READ);
    zt::write_file(path("text"), std::string("hello, world\n"));
    EXPECT_EQ(read_image_info(path("text"), &info), ERR_BAD_FORMAT);
    EXPECT_EQ(probe_file_type(path("text")), PROBE_NONE);
}

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

TEST_F(Detect, HandMadeHeaders) {
    ImageInfo info;
    // Ten bytes that read as a 0 x 0 TGA to the detection, and as nothing to the probe.
    zt::write_file(path("tiny.tga"), bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(read_image_info(path("tiny.tga"), &info), 1);
    EXPECT_EQ(info.format, FMT_TGA);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(probe_file_type(path("tiny.tga")), PROBE_NONE);

    // Own-format header: half height and grey flags double the height and give 8 bits.
    std::vector<uint8_t> z(4 + 18 + 2, 0);
    z[0] = 'Z', z[1] = 'O', z[2] = 'L', z[3] = 'T';
    z[5] = 1;
    z[6] = 0xC0;
    put_le16(&z[16], 320);
    put_le16(&z[18], 100);
    zt::write_file(path("own.cmp"), z);
    ASSERT_EQ(read_image_info(path("own.cmp"), &info), 1);
    EXPECT_EQ(info.format, FMT_ZOLT);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(info.bits, 8);
    probe_globals_reset();
    EXPECT_EQ(probe_file_type(path("own.cmp")), PROBE_ZOLT);
    EXPECT_EQ(zolt_image_type, 0xC0);
    EXPECT_EQ(zolt_map_type, 1);
    z[6] = 0x02;
    zt::write_file(path("own24.cmp"), z);
    ASSERT_EQ(read_image_info(path("own24.cmp"), &info), 1);
    EXPECT_EQ(info.bits, 24);
    EXPECT_EQ(info.height, 100);

    // A little-endian TIFF with compression 6 and its directory at 8: JPEG-in-TIFF.
    std::vector<uint8_t> t(8 + 2 + 4 * 12 + 4, 0);
    t[0] = t[1] = 'I';
    t[2] = 42;
    t[4] = 8;
    t[8] = 4;
    auto entry = [&](int i, int tag, int type, uint32_t count, uint32_t value) {
        uint8_t* e = &t[10 + 12 * i];
        put_le16(e, static_cast<uint16_t>(tag));
        put_le16(e + 2, static_cast<uint16_t>(type));
        put_le32(e + 4, count);
        if (type == 3 && count == 1)
            put_le16(e + 8, static_cast<uint16_t>(value));
        else
            put_le32(e + 8, value);
    };
    entry(0, 256, 4, 1, 64);
    entry(1, 257, 4, 1, 48);
    entry(2, 258, 3, 1, 8);
    entry(3, 259, 4, 1, 6);
    zt::write_file(path("jtif.tif"), t);
    ASSERT_EQ(read_image_info(path("jtif.tif"), &info), 1);
    EXPECT_EQ(info.format, FMT_JTIF);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(probe_file_type(path("jtif.tif")), PROBE_JTIF);

    // A JPEG shorter than 1000 bytes, its SOI not at the start.
    std::vector<uint8_t> j =
        bytes({0, 0, 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 7, 0, 9, 1, 1, 0x11, 0});
    zt::write_file(path("small.jpg"), j);
    ASSERT_EQ(read_image_info(path("small.jpg"), &info), 1);
    EXPECT_EQ(info.format, FMT_JFIF);
    EXPECT_EQ(info.width, 9);
    EXPECT_EQ(info.height, 7);
    EXPECT_EQ(probe_file_type(path("small.jpg")), PROBE_JFIF);

    // An OS/2 BMP header with 0 or 33 bits is no BMP.
    std::vector<uint8_t> b(40, 0);
    b[0] = 'B', b[1] = 'M';
    b[14] = 12;
    put_le16(&b[18], 5);
    put_le16(&b[20], 5);
    put_le16(&b[24], 33);
    zt::write_file(path("bad.bmp"), b);
    EXPECT_EQ(read_image_info(path("bad.bmp"), &info), ERR_BAD_FORMAT);
}

// A JPEG signature that does not start the file counts for the probe only when a frame header
// follows it: TGA pixels may hold the bytes, a JPEG file may come after a few others.
TEST_F(Detect, JpegSignatureAfterTheStart) {
    // A 64 x 64 true-colour TGA whose pixels hold FF D8 FF at byte 300.
    auto r = zt::run(zt::im_convert() + " -size 64x64 -seed 9 plasma: -depth 8 -compress none sig.tga", dir->path);
    ASSERT_EQ(r.status, 0) << r.err;
    auto tga = zt::read_file(path("sig.tga"));
    ASSERT_EQ(tga.size(), 18u + 64 * 64 * 3);
    tga[300] = 0xFF, tga[301] = 0xD8, tga[302] = 0xFF;
    zt::write_file(path("sig.tga"), tga);
    // A baseline JFIF after 100 bytes of junk that would pass the probe's TGA test (a 64 x 64
    // picture of 24 bits) but not the detection's (image type 0).
    std::vector<uint8_t> junk(100, 0x4A);
    junk[1] = junk[2] = 0;
    put_le16(&junk[12], 64);
    put_le16(&junk[14], 64);
    junk[16] = 24;
    auto jpeg = zt::read_file(path("base.jpg"));
    junk.insert(junk.end(), jpeg.begin(), jpeg.end());
    zt::write_file(path("junk.jpg"), junk);
    struct Case {
        const char* file;
        int format;
        int16_t probe;
    } cases[] = {{"sig.tga", FMT_TGA, PROBE_TGA}, {"junk.jpg", FMT_JFIF, PROBE_JFIF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ImageInfo info;
        ASSERT_EQ(read_image_info(path(c.file), &info), 1);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.width, c.format == FMT_TGA ? 64 : 37);
        EXPECT_EQ(probe_file_type(path(c.file)), c.probe);
    }
}

// Sizes from hostile headers are taken without arithmetic that can overflow.
TEST(DetectSizes, ExtremeHeightsAndStripLengths) {
    zt::TempDir d;
    // A Windows BMP whose height is 80000000h has no positive counterpart; FFFFFF00h is a
    // top-down file of 256 rows.
    struct BmpCase {
        uint32_t height;
        int16_t status;
        uint16_t rows;
    } bmps[] = {{0x80000000u, ERR_BAD_FORMAT, 0}, {0xFFFFFF00u, 1, 256}, {300, 1, 300}};
    for (const auto& c : bmps) {
        std::vector<uint8_t> b(54, 0);
        b[0] = 'B', b[1] = 'M';
        put_le32(&b[14], 40);
        put_le32(&b[18], 7);
        put_le32(&b[22], c.height);
        put_le16(&b[26], 1);
        put_le16(&b[28], 24);
        zt::write_file(d / "h.bmp", b);
        ImageInfo info;
        EXPECT_EQ(read_image_info(d / "h.bmp", &info), c.status) << std::hex << c.height;
        if (c.status == 1) {
            EXPECT_EQ(info.height, c.rows);
        }
    }
    // A TIFF without StripByteCounts: its one strip is the whole picture, which for 65535 x
    // 65535 pixels of 24 bits is more than a 32-bit count holds.
    struct TifCase {
        uint16_t width, height;
        int16_t status;
        uint32_t strip;
    } tifs[] = {{65535, 65535, 0, 0}, {1000, 1000, 1, 3000000}, {40000, 35000, 1, 4200000000u}};
    for (const auto& c : tifs) {
        std::vector<uint8_t> t(10 + 5 * 12 + 4 + 6, 0);
        t[0] = t[1] = 'I';
        t[2] = 42;
        t[4] = 8;
        t[8] = 5;
        int i = 0;
        auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
            uint8_t* e = &t[10 + 12 * i++];
            put_le16(e, tag);
            put_le16(e + 2, type);
            put_le32(e + 4, count);
            put_le32(e + 8, value);
        };
        entry(256, 4, 1, c.width);
        entry(257, 4, 1, c.height);
        entry(258, 3, 3, 74);  // three 8s at 74
        entry(273, 4, 1, 80);
        entry(277, 3, 1, 3);
        put_le16(&t[74], 8), put_le16(&t[76], 8), put_le16(&t[78], 8);
        zt::write_file(d / "s.tif", t);
        int16_t h = dos_open(d / "s.tif", DOS_RDONLY);
        ASSERT_GT(h, 0);
        TiffHeader hdr;
        ASSERT_EQ(tif_read_header(h, &hdr), 1);
        TiffInfo info;
        EXPECT_EQ(tif_read_ifd(h, &hdr, &info), c.status) << c.width << "x" << c.height;
        if (c.status == 1) {
            EXPECT_EQ(info.strip_counts[0], c.strip);
        }
        tif_info_free(&info);
        (void)dos_close(h);  // done with the file: its close is not what is checked
    }
}

}  // namespace
