// The decode driver on hostile files of all three compressed kinds: every file ends with 1 or
// a negative status, with no handle, memory block or swap file left behind.
#include <gtest/gtest.h>

#include "apps/unpack/convert.hpp"
#include "fuzz/fuzz_harness.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "support/codec_test_support.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

using DecodeFuzz = zt::MachineTest;

// Six seeds (three JFIF files from cjpeg, the own format with and without ZH_HALF_HEIGHT from one
// scan, and a one-tile JPEG-in-TIFF file) and 120 mutations of each, 726 files in all, each
// written to "in" and converted to a TGA file.
TEST_F(DecodeFuzz, HostileCompressedFilesEndInAStatus) {
    zt::TempDir d;
    zt::Picture pic = ct::make_picture(33, 19, 3, 11);
    std::vector<zt::Bytes> seeds;
    seeds.push_back(ct::cjpeg(pic, "-sample 2x1 -restart 1"));
    seeds.push_back(ct::cjpeg(pic, "-sample 2x2"));
    seeds.push_back(ct::cjpeg(ct::make_picture(17, 9, 1, 2), "-grayscale"));
    zt::Bytes own = ct::cjpeg(pic, ct::own_tables_options(50) + " -sample 2x1");
    seeds.push_back(ct::own_file(ct::scan_of(own), 33, 19, 50, 0));
    seeds.push_back(ct::own_file(ct::scan_of(own), 33, 19, 50, ZH_HALF_HEIGHT));
    {
        ct::JfifTables t = ct::tables_of(own);
        ct::JtifPieces s = ct::jtif_pieces(t, 33, 19, 33, 19);
        s.tiles.push_back(ct::scan_of(own));
        seeds.push_back(ct::jtif_file(s));
    }
    // The handle count is taken before the replay so that handles opened by convert_to_tga, on
    // success or failure, must all be closed by the end.
    int handles = dos_open_handle_count();
    int n = 0, decoded = 0;
    const int16_t types[] = {OUT_TGA16, OUT_TGA24, OUT_TGA32};
    zt::fuzz_replay(seeds, 120, 77, [&](const zt::Bytes& b) {
        std::string src = d.path + "/in";
        std::string dst = d.path + "/out.tga";
        zt::write_file(src, b);
        // The output type cycles with n: file 0 gets OUT_TGA16, file 1 OUT_TGA24, file 2
        // OUT_TGA32, file 3 OUT_TGA16 again.
        int16_t rc = convert_to_tga(src, dst, types[n++ % 3]);
        // A zero or any positive value other than 1 fails.
        EXPECT_TRUE(rc == 1 || rc < 0) << rc;
        decoded += rc == 1;
        // Memory is checked after each file rather than once at the end, so a failure is reported
        // on the file that leaked.
        EXPECT_EQ(dos_mem_used_bytes(), 0u);
    });
    // Keeps the test from passing when every file, seeds included, is refused.
    EXPECT_GT(decoded, 0);
    EXPECT_EQ(dos_open_handle_count(), handles);
    // Any file matching ZQ* left in the temporary directory fails the test; the shell's error
    // output is dropped, so no match prints 0.
    auto left = zt::run("ls ZQ* 2>/dev/null | wc -l", d.path);
    EXPECT_EQ(left.out, "0\n");
}

}  // namespace
