// Detection and the TIFF directory reader on hostile headers: a status, never a crash, a leak
// of a handle or of memory.
#include <gtest/gtest.h>

#include "fuzz/fuzz_harness.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/detect.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {

using DetectFuzz = zt::MachineTest;

// One 9 x 7 plasma picture is turned into JPEG, TIFF (also big-endian through tiffcp -B), BMP,
// PCX, 8-colour GIF and TGA seeds, plus a hand-built own-format header; 150 mutations of each go
// through both detection calls.
TEST_F(DetectFuzz, HostileHeadersEndInAStatus) {
    zt::TempDir d;
    auto r = zt::run(
        zt::im_convert() + " -size 9x7 -seed 3 plasma: -depth 8 x.ppm && cjpeg -outfile a.jpg x.ppm && " +
            "pnmtotiff x.ppm > a.tif 2>/dev/null && tiffcp -B a.tif b.tif && ppmtobmp x.ppm > a.bmp 2>/dev/null && " +
            "ppmtopcx x.ppm > a.pcx 2>/dev/null && " + zt::im_convert() +
            " x.ppm -colors 8 ppm:- | pamtogif > a.gif 2>/dev/null && pamtotga x.ppm > a.tga 2>/dev/null",
        d.path);
    // Every tool in the chain must succeed, or there are no seeds and the test stops here.
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<zt::Bytes> seeds;
    for (const char* f : {"a.jpg", "a.tif", "b.tif", "a.bmp", "a.pcx", "a.gif", "a.tga"})
        seeds.push_back(zt::read_file(d / f));
    // Four signature bytes followed by 20 zero bytes.
    zt::Bytes own(4 + 18 + 2, 0);
    own[0] = 'Z', own[1] = 'O', own[2] = 'L', own[3] = 'T';
    seeds.push_back(own);
    int handles = dos_open_handle_count();
    // Memory is compared with this baseline at the end, not with zero.
    uint32_t mem = dos_mem_used_bytes();
    int n = 0;
    zt::fuzz_replay(seeds, 150, 1234, [&](const zt::Bytes& b) {
        std::string p = d.path + "/f";
        // Names cycle through f0 to f3, so at most four input files exist at once.
        p += std::to_string(n++ % 4);
        zt::write_file(p, b);
        ImageInfo info;
        int16_t rc = read_image_info(p, &info);
        EXPECT_TRUE(rc == 1 || rc == ERR_BAD_FORMAT || rc == ERR_READ);
        int16_t k = probe_file_type(p);
        // A probe result is PROBE_NONE or lies in -5 to 3 and is not 0.
        EXPECT_TRUE(k == PROBE_NONE || (k >= -5 && k <= 3 && k != 0));
    });
    EXPECT_EQ(dos_open_handle_count(), handles);
    EXPECT_EQ(dos_mem_used_bytes(), mem);
}

}  // namespace
