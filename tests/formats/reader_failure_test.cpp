// Failure paths of every reader: files cut at each part, the n-th read, seek or allocation
// failing, the buffers' fall-backs and a refused image buffer. Every failure ends with a
// negative status and leaves nothing behind (handles, memory, swap files); a read that
// succeeds despite a fault still gives the right pixels.
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdlib>

#include "formats/reader_support.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/gif_read.hpp"
#include "lib/formats/pcx_read.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tif_read.hpp"
#include "lib/formats/tiff_dir.hpp"

namespace {

using Loader = int16_t (*)(const std::string&, VBuf*, uint16_t, uint16_t, int16_t, int16_t);

struct Fixture {
    const char* name;
    const char* make;  // makes f
    Loader load;
    uint32_t header;  // bytes of header (a cut just after it falls in the palette or the data)
    uint32_t tail;    // bytes after the last pixel byte (TIFF: found from its strips)
};

const Fixture kFixtures[] = {
    {"tga_rle_24", "pamtotga x.ppm > f", tga_load, 18, 1},
    {"tga_mapped", "pamtotga -cmap -norle c200.ppm > f", tga_load, 18, 1},
    {"tif_packbits", "pnmtotiff -truecolor x.ppm > a && tiffcp -c packbits -r 4 a f", tif_load, 8, 1},
    {"tif_strips", "pnmtotiff -rowsperstrip 5 c200.ppm > f", tif_load, 8, 1},
    {"gif", "pamtogif -interlace c200.ppm > f", gif_load, 13, 3},
    {"pcx_8", "ppmtopcx -8bit c200.ppm > f", pcx_load, 128, 1},
    {"pcx_planes", "ppmtopcx c16.ppm > f", pcx_load, 128, 1},
    {"bmp_rle8", "$IM c200.ppm -type palette BMP3:f", bmp_load, 54, 3},  // the last EOL and the EOB
    {"bmp_24", "ppmtobmp -bpp 24 x.ppm > f", bmp_load, 54, 1},
};

// The end of a TIFF file's pixel data: the end of its last strip.
uint32_t tiff_data_end(const std::string& path) {
    int16_t h = dos_open(path, DOS_RDONLY);
    TiffHeader hdr;
    TiffInfo info;
    uint32_t end = 0;
    if (h > 0 && tif_read_header(h, &hdr) == 1 && tif_read_ifd(h, &hdr, &info) == 1) {
        for (uint16_t k = 0; k < info.strip_count; ++k)
            end = std::max(end, info.strip_offsets[k] + info.strip_counts[k]);
        tif_info_free(&info);
    }
    if (h > 0) (void)dos_close(h);  // done with the file: its close is not what is checked
    return end;
}

// Swap files the image buffers left in the folder.
int swap_files(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("ZQ", 0) == 0) ++n;
        closedir(d);
    }
    return n;
}

class ReaderFailures : public ::testing::TestWithParam<Fixture> {
protected:
    zt::TempDir d;
    // The image buffers go to swap files in the test's folder.
    zt::ScopedEnv tmp{"TMP", d.path.c_str()};
    std::vector<uint32_t> want;
    void SetUp() override {
        zt::make_from_base(d, GetParam().make);
        zt::fresh_machine({{"EMS", "off"}, {"XMS", "off"}});
        VBuf v{};
        ASSERT_EQ(GetParam().load(d / "f", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
        want = zt::vbuf_colours(&v);
        vbuf_free(&v);
    }
    // One read: a negative status holding nothing, or success with the right pixels.
    int16_t read_once(const std::string& file, const std::string& what, bool must_fail) {
        zt::Held held;
        VBuf v{};
        int16_t r = GetParam().load(file, &v, READ_TO_VBUF, VBUF_ALLOC_NO_CONV, 0, 0);
        if (r == 1) {
            EXPECT_FALSE(must_fail) << what;
            dos_file_faults() = DosFileFaults{};
            dos_mem_faults().fail_at = 0;
            dos_mem_faults().fail_above = -1;
            EXPECT_EQ(zt::vbuf_colours(&v), want) << what;
            vbuf_free(&v);
        } else {
            EXPECT_LT(r, 0) << what;
            EXPECT_EQ(v.flags & VBUF_STORAGE, 0) << what;
        }
        zt::expect_nothing_held(held, what.c_str());
        EXPECT_EQ(swap_files(d.path), 0) << what;
        return r;
    }
};

TEST_P(ReaderFailures, CutFilesEndInANegativeStatus) {
    const auto& c = GetParam();
    auto bytes = zt::read_file(d / "f");
    const uint32_t size = uint32_t(bytes.size());
    const uint32_t data_end = c.load == tif_load ? tiff_data_end(d / "f") : size - c.tail + 1;
    ASSERT_GT(data_end, 0u);
    for (uint32_t cut : {0u, 5u, c.header + 2, size / 2, data_end - 1}) {
        std::vector<unsigned char> part(bytes.begin(), bytes.begin() + cut);
        zt::write_file(d / "cut", part);
        int16_t r = read_once(d / "cut", std::string(c.name) + " cut at " + std::to_string(cut), true);
        if (cut > c.header + 2) {
            EXPECT_EQ(r, ERR_READ) << c.name << " cut at " << cut;
        }
    }
}

TEST_P(ReaderFailures, TheNthReadSeekOrAllocationFailing) {
    const auto& c = GetParam();
    for (int kind = 0; kind < 3; ++kind) {
        bool reached_end = false;
        for (int64_t n = 1; n < 400 && !reached_end; ++n) {
            dos_file_faults() = DosFileFaults{};
            DosMemFaults& m = dos_mem_faults();
            m.fail_at = 0;
            if (kind == 0) dos_file_faults().read_fail_at = n;
            if (kind == 1) dos_file_faults().seek_fail_at = n;
            if (kind == 2) m.fail_at = m.allocs + n;
            int16_t r = read_once(
                d / "f", std::string(c.name) + " kind " + std::to_string(kind) + " n " + std::to_string(n), false);
            // Past the last call of the kind the read succeeds untouched.
            const DosFileFaults& f = dos_file_faults();
            if (r == 1 && (kind != 0 || f.reads < n) && (kind != 1 || f.seeks < n)) reached_end = kind != 2 || n > 60;
        }
        dos_file_faults() = DosFileFaults{};
        dos_mem_faults().fail_at = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderFailures, ::testing::ValuesIn(kFixtures),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ReaderBuffers, FallBacksAndRefusedStorage) {
    zt::TempDir d;
    zt::make_from_base(
        d,
        "$IM x.ppm -resize 5x3! -depth 8 s.ppm && pamtotga s.ppm > rle.tga && pamtotga -norle s.ppm > raw.tga && "
        "ppmtobmp -bpp 24 s.ppm > s.bmp && ppmtopcx -8bit c200.ppm > s.pcx && ppmmake red 1200 1000 > big.ppm && "
        "pamtotga -norle big.ppm > big.tga");
    zt::fresh_machine();
    VBuf v{};
    ASSERT_EQ(tga_load(d / "raw.tga", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    auto raw = zt::vbuf_colours(&v);
    vbuf_free(&v);
    // Nothing above 100 bytes: the read buffer falls back to direct reads, the PCX run decoder
    // to a byte at a time; the TGA run buffer (under 128 bytes) fails.
    dos_mem_faults().fail_above = 100;
    zt::Held held;
    EXPECT_EQ(tga_load(d / "raw.tga", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(zt::vbuf_colours(&v), raw);
    vbuf_free(&v);
    EXPECT_EQ(bmp_load(d / "s.bmp", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), 1);
    EXPECT_EQ(zt::vbuf_colours(&v), raw);
    vbuf_free(&v);
    EXPECT_EQ(tga_load(d / "rle.tga", &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0), ERR_NO_MEMORY);
    zt::expect_nothing_held(held, "fall-backs");
    dos_mem_faults().fail_above = -1;
    // An image buffer over the machine's limit is refused by the storage.
    zt::fresh_machine({{"VBUF_MAX_MB", "1"}});
    zt::Held held2;
    EXPECT_EQ(tga_load(d / "big.tga", &v, READ_TO_VBUF, VBUF_ALLOC_NO_CONV, 0, 0), ERR_NO_MEMORY);
    zt::expect_nothing_held(held2, "limit");
}

}  // namespace
