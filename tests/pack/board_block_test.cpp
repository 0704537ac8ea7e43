// Rows sent to the board as blocks and write by write: the bus sees the same writes, port for
// port, width for width, value for value, and the board codes the same bytes.
#include <gtest/gtest.h>

#include "apps/pack/board_transfer.hpp"
#include "board_harness.hpp"
#include "platform/bus/bus.hpp"
#include "support/test_support.hpp"

namespace {

bool same(const std::vector<BusAccess>& a, const std::vector<BusAccess>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].port != b[i].port || a[i].value != b[i].value || a[i].width != b[i].width || a[i].write != b[i].write)
            return false;
    return true;
}

TEST(BoardBlocks, SameTraceAndBytesAsWriteByWrite) {
    zt::Picture pic;
    pic.width = 60;  // two slices of 32, filled with the last pixel and the last row
    pic.height = 21;
    for (int i = 0; i < pic.width * pic.height * 3; ++i)
        pic.pixels.push_back(static_cast<uint8_t>(i * 7 + (i / 211) * 13));
    for (int bpp : {2, 3, 4}) {
        SCOPED_TRACE(bpp);
        std::vector<BusAccess> trace[2];
        std::vector<uint8_t> scan[2];
        for (int block = 0; block < 2; ++block) {
            zt::fresh_machine({{"JPEG_STRICT", "1"}});
            board_block_transfer = block == 1;
            ph::mem_file_reset();
            bus_trace_enable(true);
            bus_trace_clear();
            ph::EncodeResult r = ph::encode(pic, 50, bpp, 2);
            bus_trace_enable(false);
            ASSERT_EQ(r.status, 0);
            trace[block] = bus_trace();
            scan[block] = r.scan;
        }
        board_block_transfer = true;
        EXPECT_GT(trace[0].size(), size_t(pic.width) * pic.height);
        EXPECT_TRUE(same(trace[0], trace[1]));
        EXPECT_EQ(scan[0], scan[1]);
    }
}

}  // namespace
