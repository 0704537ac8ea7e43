// The decode driver through ZOLTUNPK: half-height doubling, row order, ESC, and every way a
// file can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/buffer/byte_order.hpp"
#include "platform/dos/files.hpp"
#include "support/codec_test_support.hpp"
#include "support/picture.hpp"
#include "support/test_support.hpp"

namespace {

using ct::Bytes;

using zt::Tga;

// The expected average of two pixels' bytes: per byte, or per 5-bit channel for 5-5-5 words.
void average(const uint8_t* a, const uint8_t* b, uint8_t* out, int n, int bytes) {
    // For pixels of one, three or four bytes the expected value is each byte's mean rounded down,
    // e.g. 10 and 13 give 11.
    if (bytes != 2) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] + b[i]) / 2);
        return;
    }
    // Two-byte pixels are little-endian words with channels at bits 0, 5 and 10; each channel is
    // averaged on its own and only those fields are set, so bit 15 stays 0. For example, a channel
    // of 31 in one pixel and 0 in the other gives 15.
    for (int i = 0; i < n; i += 2) {
        uint16_t x = get_le16(a + i), y = get_le16(b + i), r = 0;
        for (int sh : {0, 5, 10}) r |= static_cast<uint16_t>(((((x >> sh) & 31) + ((y >> sh) & 31)) / 2) << sh);
        put_le16(out + i, r);
    }
}

// A half-height file decodes to its coded rows interleaved with their averages, the last
// coded row repeated once: exactly twice the coded height.
void check_half_height(int width, int height, const std::string& option,
                       const std::vector<std::string>& env = zt::kProgramEnv) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + option);
    zt::TempDir d;
    // One scan with the own tables at quality 70 is wrapped twice. Without ZH_HALF_HEIGHT it gives
    // the coded rows, and with the flag it gives the doubled picture those rows are checked
    // against.
    Bytes j = ct::cjpeg(ct::make_picture(width, height, 3, 9), ct::own_tables_options(70) + " -sample 2x1");
    Bytes scan = ct::scan_of(j);
    zt::write_file(d / "full.cmp", ct::own_file(scan, uint16_t(width), uint16_t(height), 70, 0));
    zt::write_file(d / "half.cmp", ct::own_file(scan, uint16_t(width), uint16_t(height), 70, ZH_HALF_HEIGHT));
    // The quoted wildcards convert both files in one run, naming the outputs full.tga and
    // half.tga.
    auto r = zt::zoltunpk("'*.cmp' '*.tga' " + option, d.path, env);
    ASSERT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    Tga coded = zt::read_tga_file(d / "full.tga"), half = zt::read_tga_file(d / "half.tga");
    ASSERT_EQ(coded.height, height);
    ASSERT_EQ(half.height, 2 * height);
    ASSERT_EQ(half.pixels.size(), size_t(2 * height) * width * half.bytes());
    int n = width * coded.bytes();
    std::vector<uint8_t> avg(static_cast<size_t>(n));
    // Even output row 2k must equal coded row k, and odd row 2k+1 the average of coded rows k and
    // k+1. With a height of 12, output rows 1 to 21 are averages.
    for (int k = 0; k < height; ++k) {
        ASSERT_EQ(0, memcmp(half.row(2 * k), coded.row(k), size_t(n))) << "row " << 2 * k;
        if (k + 1 < height) {
            average(coded.row(k), coded.row(k + 1), avg.data(), n, coded.bytes());
            ASSERT_EQ(0, memcmp(half.row(2 * k + 1), avg.data(), size_t(n))) << "row " << 2 * k + 1;
        }
    }
    // The final odd row, 2*height-1, has no coded row below it, so it repeats the last coded row
    // rather than averaging.
    ASSERT_EQ(0, memcmp(half.row(2 * height - 1), coded.row(height - 1), size_t(n)));
}

TEST(UnpackHalfHeight, RowsAveragedEverywhereAndTheLastRepeated) {
    check_half_height(40, 12, "/TGA24");   // a block of rows at a time
    check_half_height(40, 12, "/TGA16");   // averaged per 5-bit channel
    check_half_height(40, 45, "/TGA32");   // bands of several blocks
    check_half_height(2800, 5, "/TGA24");  // rows too wide for blocks: one by one
    check_half_height(300, 40, "/TGA24", {"ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_CONV_KB=160"});  // a small budget
}

Bytes with_comment(const Bytes& jpeg, const std::string& text) {
    // The length field counts its own two bytes, so the 28-character signature gives 30.
    Bytes com = {0xFF, 0xFE, 0, 0};
    put_be16(&com[2], static_cast<uint16_t>(text.size() + 2));
    com.insert(com.end(), text.begin(), text.end());
    Bytes out = jpeg;
    out.insert(out.begin() + 20, com.begin(), com.end());  // after SOI and the 16-byte APP0
    return out;
}

TEST(UnpackRowOrder, SignatureDigitOrStandardTopDown) {
    zt::TempDir d;
    Bytes j = ct::cjpeg(ct::make_picture(24, 16, 3, 2), "-sample 2x1");
    zt::write_file(d / "plain.jpg", j);
    zt::write_file(d / "v100.jpg", with_comment(j, "ZOLT Graphicworks Inc. V1.00"));
    zt::write_file(d / "v101.jpg", with_comment(j, "ZOLT Graphicworks Inc. V1.01"));
    // Junk before the SOI: the decoder is positioned at it.
    Bytes junk(7 + j.size(), 0x55);
    // Seven 0x55 bytes go before an unchanged JPEG, so its decoded pixels must equal plain.jpg's.
    std::copy(j.begin(), j.end(), junk.begin() + 7);
    zt::write_file(d / "junk.jpg", junk);
    auto r = zt::zoltunpk("'*.jpg' '*.tga'", d.path);
    ASSERT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    // Descriptor 0x20 marks a top-down TGA. Only the V1.00 comment gives 0x00; V1.01 is read like
    // a file without a comment.
    EXPECT_EQ(zt::read_tga_file(d / "plain.tga").descriptor, 0x20);
    EXPECT_EQ(zt::read_tga_file(d / "v101.tga").descriptor, 0x20);
    EXPECT_EQ(zt::read_tga_file(d / "v100.tga").descriptor, 0x00);  // this system's bottom-up files
    EXPECT_EQ(zt::read_tga_file(d / "junk.tga").pixels, zt::read_tga_file(d / "plain.tga").pixels);
    // The V1.00 rows are written in the order the scan holds them and marked bottom-up, so the
    // pixel bytes match the plain file's.
    EXPECT_EQ(zt::read_tga_file(d / "v100.tga").pixels, zt::read_tga_file(d / "plain.tga").pixels);
}

TEST(UnpackEsc, EscEndsOnlyTheFileBeingDecoded) {
    zt::TempDir d;
    Bytes j = ct::cjpeg(ct::make_picture(64, 64, 3, 3), "-sample 2x1");
    zt::write_file(d / "a.jpg", j);
    zt::write_file(d / "b.jpg", j);
    // On the virtual clock, ESC is pressed during the first file: a.jpg ends with -29, while b.jpg
    // is still decoded to its 64 rows.
    auto r = zt::zoltunpk("'*.jpg' '*.tga'", d.path, {"ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_KEYS=ESC@1"});
    EXPECT_NE(r.out.find("\nERROR -29 DECOMPRESSING IMAGE FILE a.jpg\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ERROR -29 DECOMPRESSING IMAGE FILE b.jpg"), std::string::npos);
    EXPECT_EQ(zt::read_tga_file(d / "b.tga").height, 64);
    // The run's exit status is DOSERR_NO_MORE even though one file failed.
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
}

TEST(UnpackFailures, EachEndsWithItsErrorLine) {
    zt::TempDir d;
    Bytes j = ct::cjpeg(ct::make_picture(48, 32, 3, 8), "-sample 2x1");
    zt::write_file(d / "good.jpg", j);
    // The first 300 bytes stop before the scan, which gives -34.
    zt::write_file(d / "cut.jpg", Bytes(j.begin(), j.begin() + 300));  // ends inside the tables
    Bytes jq = ct::cjpeg(ct::make_picture(48, 32, 3, 8), ct::own_tables_options(60) + " -sample 2x1");
    // A quality of 0 in the own header, over a valid scan, is refused with -36.
    zt::write_file(d / "badq.cmp", ct::own_file(ct::scan_of(jq), 48, 32, 0, 0));
    // A seven-byte own file with no room for a full header gives -7.
    zt::write_file(d / "head.cmp", Bytes{'Z', 'O', 'L', 'T', 0, 0, 2});
    struct Case {
        std::string args;
        std::vector<std::string> env;
        int code;
        std::string name;
    } cases[] = {
        {"cut.jpg out.tga", zt::kProgramEnv, -34, "cut.jpg"},
        {"badq.cmp out.tga", zt::kProgramEnv, -36, "badq.cmp"},
        {"head.cmp out.tga", zt::kProgramEnv, -7, "head.cmp"},
        {"good.jpg nodir/out.tga", zt::kProgramEnv, -43, "good.jpg"},
        {"good.jpg full.tga", {"ZOLT_EMU_DISK_FULL=100"}, -5, "good.jpg"},
        {"good.jpg small.tga", {"ZOLT_EMU_CONV_KB=19"}, -1, "good.jpg"},
        {"good.jpg src.tga", {"ZOLT_EMU_FAIL_OPEN=1"}, 0, "good.jpg"},  // the detection cannot open it
    };
    // Each case runs alone with its own environment, and every run is expected to exit with
    // DOSERR_NO_MORE whatever the file's fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = zt::zoltunpk(c.args, d.path, c.env);
        EXPECT_EQ(r.status, DOSERR_NO_MORE);
        // When the source cannot be opened for detection, the run prints the opening error instead
        // of an ERROR line.
        if (c.code == 0 && c.args.find("src") != std::string::npos) {
            EXPECT_NE(r.out.find("zoltpack: error opening file good.jpg"), std::string::npos) << r.out;
            continue;
        }
        // Only the code is matched at first. The name is then searched from that point on, so it
        // must follow the code in the same message.
        std::string line = "\nERROR " + (c.code ? std::to_string(c.code) : std::string("-"));
        size_t at = r.out.find(line);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" DECOMPRESSING IMAGE FILE " + c.name + "\n", at), std::string::npos);
    }
    // No swap files are left behind.
    auto left = zt::run("ls ZQ* 2>/dev/null | wc -l", d.path);
    // After every failure, no file whose name starts with ZQ may remain in the directory.
    EXPECT_EQ(left.out, "0\n");
}

}  // namespace
