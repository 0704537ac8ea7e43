// The raster readers on mutated headers and data: every buffer variant, every conversion load
// with its rows read out, and the streams, end in 1 or a negative status and leave nothing
// behind; under the sanitizers nothing runs past a buffer.
#include <gtest/gtest.h>

#include "fuzz/fuzz_harness.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/gif_read.hpp"
#include "lib/formats/pcx_read.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tif_read.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

using Loader = int16_t (*)(const std::string&, VBuf*, uint16_t, uint16_t, int16_t, int16_t);
using Load = int16_t (*)(const std::string&, int16_t*, int16_t*, uint16_t, int16_t, uint8_t*);

// One raster format's case: the commands that make its seed files, their names, its buffered
// reader, its conversion loader and its source format code.
struct Format {
    std::string seeds;  // shell commands that make the seed files
    std::vector<const char*> files;
    Loader read;
    Load load;
    // Put in the stream buffer's source_format before the streamed read; the table gives each
    // format its value.
    uint8_t format;
};

// Takes one file through three paths: a read into a buffer of any kind, a streamed read with its
// rows read out, and a conversion load drained through rowsrc_read; each path releases what it
// took whatever the status.
void exercise(const Format& f, const std::string& path) {
    VBuf v{};
    int16_t r = f.read(path, &v, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0);
    EXPECT_TRUE(r == 1 || r < 0) << r;
    // Freed after every read, failed ones included, so a partly filled buffer must be freeable; v
    // starts zeroed.
    vbuf_free(&v);
    // The streams, read row by row through the window, backwards too.
    VBuf s{};
    s.source_format = f.format;
    r = f.read(path, &s, READ_TO_VBUF, VBUF_ALLOC_STREAM, 0, 0);
    EXPECT_TRUE(r == 1 || r < 0) << r;
    if (r == 1) {
        // row_bytes plus 8 bytes.
        std::vector<uint8_t> row(size_t(s.row_bytes) + 8);
        for (int k = 0; k < s.height; ++k) vbuf_read_row(&s, row.data(), int16_t(k), uint32_t(s.row_bytes));
        // Row 0 after the last row makes the stream go back to its start.
        if (s.height > 1) vbuf_read_row(&s, row.data(), 0, uint32_t(s.row_bytes));
    }
    vbuf_free(&s);
    int16_t w = 0, h = 0;
    uint8_t grey = 0;
    r = f.load(path, &w, &h, VBUF_ALLOC_NO_CONV, 2, &grey);
    // The loader may also return 0, ERR_SOURCE_BITS or ERR_TIF_COMPRESSION; any other value fails.
    EXPECT_TRUE(r == 1 || r == 0 || r == ERR_SOURCE_BITS || r == ERR_TIF_COMPRESSION) << r;
    if (r == 1) {
        // Room for four rows of w pixels at three bytes each: for w = 11 that is 132 bytes.
        std::vector<uint8_t> rows(size_t(3) * w * 4);
        // Reads until rowsrc_read returns 0 or a negative status.
        while (rowsrc_read(rows.data(), 4) > 0) {
        }
    }
    // Closed after every load, whether or not it succeeded.
    rowsrc_close();
}

using ReaderFuzz = zt::MachineTest;

// Three 11 x 7 pictures (full colour, 16 colours, 2 colours) feed each format's seed commands;
// every seed and 120 mutations of it go through exercise.
TEST_F(ReaderFuzz, MutatedFilesEndInAStatus) {
    zt::TempDir d;
    std::string im = zt::im_convert();
    auto r = zt::run(im + " -size 11x7 -seed 3 plasma: -depth 8 x.ppm && " + im +
                         " x.ppm -colors 16 -depth 8 c.ppm && " + im + " x.ppm -colors 2 -depth 8 b.ppm",
                     d.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const Format formats[] = {
        {"pamtotga x.ppm > a.tga && pamtotga -norle -cmap c.ppm > b.tga",
         {"a.tga", "b.tga"},
         tga_load,
         tga_load_for_convert,
         4},
        {"pnmtotiff -truecolor -rowsperstrip 2 x.ppm > a.tif && pnmtotiff c.ppm > b.tif && tiffcp -B -c packbits a.tif "
         "c.tif",
         {"a.tif", "b.tif", "c.tif"},
         tif_load,
         tif_load_for_convert,
         3},
        {"pamtogif -interlace c.ppm > a.gif && pamtogif b.ppm > b.gif",
         {"a.gif", "b.gif"},
         gif_load,
         gif_load_for_convert,
         2},
        {"ppmtopcx -8bit c.ppm > a.pcx && ppmtopcx c.ppm > b.pcx && ppmtopcx -24bit x.ppm > c.pcx",
         {"a.pcx", "b.pcx", "c.pcx"},
         pcx_load,
         pcx_load_for_convert,
         1},
        {"ppmtobmp -bpp 24 x.ppm > a.bmp && " + im + " c.ppm -type palette -compress RLE BMP3:b.bmp && " + im +
             " x.ppm -define bmp:subtype=RGB555 c.bmp",
         {"a.bmp", "b.bmp", "c.bmp"},
         bmp_load,
         bmp_load_for_convert,
         6},
    };
    for (const auto& f : formats) {
        // The tools' error output is dropped; only their exit status is checked.
        auto made = zt::run(f.seeds + " 2>/dev/null", d.path);
        ASSERT_EQ(made.status, 0) << f.seeds;
        std::vector<zt::Bytes> seeds;
        for (const char* name : f.files) seeds.push_back(zt::read_file(d / name));
        // Handles and memory are taken per format, so a leak is reported under that format's first
        // file name.
        int handles = dos_open_handle_count();
        uint32_t mem = dos_mem_used_bytes();
        int n = 0;
        zt::fuzz_replay(seeds, 120, 4242, [&](const zt::Bytes& b) {
            std::string p = d.path + "/m";
            // Files m0 to m2 in turn, so no more than three exist at once.
            p += std::to_string(n++ % 3);
            zt::write_file(p, b);
            exercise(f, p);
        });
        EXPECT_EQ(dos_open_handle_count(), handles) << f.files[0];
        EXPECT_EQ(dos_mem_used_bytes(), mem) << f.files[0];
    }
}

}  // namespace
