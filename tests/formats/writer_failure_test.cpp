// The writers' ways out: depths they refuse before creating anything, targets that cannot be
// created, a disk that fills at every possible byte, failing writes, seeks, allocations,
// reductions and row reads. Every failure closes the target and releases what was taken.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/buffer/status.hpp"
#include "lib/formats/bmp_write.hpp"
#include "lib/formats/gif_write.hpp"
#include "lib/formats/pcx_write.hpp"
#include "lib/formats/tga_write.hpp"
#include "lib/formats/tif_write.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "writer_support.hpp"

namespace {

using Write = std::function<int16_t(const std::string&, VBuf*)>;

struct Named {
    const char* name;
    Write write;
};

// Every writer at every depth it writes.
std::vector<Named> all_writers() {
    return {
        {"tga8", [](auto& f, VBuf* v) { return tga_write(f, v, 8); }},
        {"tga16", [](auto& f, VBuf* v) { return tga_write(f, v, 16); }},
        {"tga24", [](auto& f, VBuf* v) { return tga_write(f, v, 24); }},
        {"tga32", [](auto& f, VBuf* v) { return tga_write(f, v, 32); }},
        {"tif1", [](auto& f, VBuf* v) { return tif_write(f, v, 1); }},
        {"tif8", [](auto& f, VBuf* v) { return tif_write(f, v, 8); }},
        {"tif24", [](auto& f, VBuf* v) { return tif_write(f, v, 24); }},
        {"gif", [](auto& f, VBuf* v) { return gif_write(f, v, 8); }},
        {"pcx1", [](auto& f, VBuf* v) { return pcx_write(f, v, 1); }},
        {"pcx4", [](auto& f, VBuf* v) { return pcx_write(f, v, 4); }},
        {"pcx8", [](auto& f, VBuf* v) { return pcx_write(f, v, 8); }},
        {"bmp4", [](auto& f, VBuf* v) { return bmp_write(f, v, 4, BMP_STYLE_WINDOWS); }},
        {"bmp8", [](auto& f, VBuf* v) { return bmp_write(f, v, 8, BMP_STYLE_WINDOWS); }},
        {"bmp24", [](auto& f, VBuf* v) { return bmp_write(f, v, 24, BMP_STYLE_WINDOWS); }},
        {"pm8", [](auto& f, VBuf* v) { return bmp_write(f, v, 8, BMP_STYLE_OS2); }},
    };
}

TEST(WriterFailure, UnknownDepthsAndTwoBitSourcesCreateNothing) {
    zt::TempDir dir;
    zt::fresh_machine();
    std::string f = dir / "never";
    std::vector<Named> refused = {
        {"tga12", [](auto& p, VBuf* v) { return tga_write(p, v, 12); }},
        {"tif4", [](auto& p, VBuf* v) { return tif_write(p, v, 4); }},
        {"tif16", [](auto& p, VBuf* v) { return tif_write(p, v, 16); }},
        {"gif4", [](auto& p, VBuf* v) { return gif_write(p, v, 4); }},
        {"pcx2", [](auto& p, VBuf* v) { return pcx_write(p, v, 2); }},
        {"pcx24", [](auto& p, VBuf* v) { return pcx_write(p, v, 24); }},
        {"bmp1", [](auto& p, VBuf* v) { return bmp_write(p, v, 1, BMP_STYLE_WINDOWS); }},
        {"bmp32", [](auto& p, VBuf* v) { return bmp_write(p, v, 32, BMP_STYLE_WINDOWS); }},
    };
    VBuf v;
    ASSERT_TRUE(zt::make_vbuf(zt::pattern_picture(5, 3, 8, ORIENT_TOP_DOWN), &v));
    for (const Named& w : refused) {
        EXPECT_EQ(w.write(f, &v), ERR_BITS) << w.name;
        EXPECT_FALSE(zt::file_exists(f)) << w.name;
    }
    vbuf_free(&v);
    // A 2-bit image has no conversion to any written depth.
    ASSERT_TRUE(zt::make_vbuf(zt::pattern_picture(5, 3, 2, ORIENT_TOP_DOWN), &v));
    for (const Named& w : all_writers()) {
        EXPECT_EQ(w.write(f, &v), ERR_BITS) << w.name;
        EXPECT_FALSE(zt::file_exists(f)) << w.name;
    }
    vbuf_free(&v);
}

// A record that holds no storage (its rows cannot be read) or no picture at all gives a
// failure, never a crash.
TEST(WriterFailure, ARecordWithoutStorage) {
    zt::TempDir dir;
    zt::fresh_machine();
    for (int bits : {0, 1, 8, 24}) {
        VBuf v{};
        if (bits) {
            ASSERT_EQ(vbuf_init(&v, 9, 4, int16_t(bits)), 0);
        }
        for (const Named& w : all_writers()) {
            int handles = dos_open_handle_count();
            EXPECT_LT(w.write(dir / "n", &v), 0) << w.name << " " << bits;
            EXPECT_EQ(dos_open_handle_count(), handles);
        }
    }
}

TEST(WriterFailure, TargetThatCannotBeCreated) {
    zt::TempDir dir;
    zt::fresh_machine();
    VBuf v;
    ASSERT_TRUE(zt::make_vbuf(zt::pattern_picture(5, 3, 8, ORIENT_TOP_DOWN), &v));
    for (const Named& w : all_writers()) EXPECT_EQ(w.write(dir / "no/such/dir/f", &v), ERR_CREATE) << w.name;
    EXPECT_EQ(bmp_wopen(dir / "no/such/f", 5, 3, BMP_STYLE_WINDOWS), ERR_CREATE);
    EXPECT_EQ(tif_wopen(dir / "no/such/f", 5, 3, 24, nullptr), ERR_CREATE);
    vbuf_free(&v);
}

// The disk fills after n bytes, for n all through the file: always ERR_WRITE, the
// file closed and no memory kept.
TEST(WriterFailure, DiskFullAtEveryByteIsAWriteError) {
    zt::TempDir dir;
    for (int bits : {8, 24}) {
        for (const Named& w : all_writers()) {
            zt::fresh_machine();
            VBuf v;
            ASSERT_TRUE(zt::make_vbuf(zt::pattern_picture(7, 3, bits, ORIENT_BOTTOM_UP, 1), &v));
            std::string f = dir / "full";
            ASSERT_EQ(w.write(f, &v), 1) << w.name;
            int64_t size = int64_t(zt::read_file(f).size());
            int handles = dos_open_handle_count();
            uint32_t used = dos_mem_used_bytes();
            // Every byte of the headers and the first rows, then a spread through the rest and
            // every one of the last bytes.
            std::vector<int64_t> stops;
            for (int64_t n = 0; n < size; ++n)
                if (n < 200 || n % 29 == 0 || n >= size - 40) stops.push_back(n);
            for (int64_t n : stops) {
                dos_file_faults().disk_full_after = n;
                dos_file_faults().written = 0;
                EXPECT_EQ(w.write(f, &v), ERR_WRITE) << w.name << " from " << bits << " bits, disk full after " << n;
                EXPECT_EQ(dos_open_handle_count(), handles) << w.name;
                EXPECT_EQ(dos_mem_used_bytes(), used) << w.name;
                EXPECT_LE(int64_t(zt::read_file(f).size()), n) << w.name;
            }
            dos_file_faults().disk_full_after = -1;
            vbuf_free(&v);
        }
    }
}

TEST(WriterFailure, StreamsReportAFullDisk) {
    zt::TempDir dir;
    zt::fresh_machine();
    std::vector<uint8_t> rows(3 * 5 * 2, 0x41);
    for (int64_t n : {0, 20, 54, 60}) {
        dos_file_faults().disk_full_after = n;
        dos_file_faults().written = 0;
        int handles = dos_open_handle_count();
        int16_t h = bmp_wopen(dir / "s.bmp", 5, 2, BMP_STYLE_WINDOWS);
        if (n < 54) {
            EXPECT_EQ(h, ERR_WRITE) << n;
            EXPECT_EQ(dos_open_handle_count(), handles);
        } else {
            ASSERT_GT(h, 0);
            EXPECT_EQ(bmp_wrows(h, rows.data(), 2), ERR_WRITE) << n;
            EXPECT_EQ(bmp_wclose(h), 0);
        }
        h = tif_wopen(dir / "s.tif", 5, 2, 24, nullptr);
        if (n < 168) {
            EXPECT_EQ(h, ERR_WRITE) << n;
            EXPECT_EQ(dos_open_handle_count(), handles);
        }
    }
    dos_file_faults().disk_full_after = -1;
}

// The n-th write, seek, allocation or close fails, for every n the writer makes.
TEST(WriterFailure, EveryFailingCallEndsTheWriterCleanly) {
    zt::TempDir dir;
    std::string f = dir / "t";
    for (int bits : {4, 24}) {
        for (const Named& w : all_writers()) {
            for (int kind = 0; kind < 4; ++kind) {
                for (int n = 1;; ++n) {
                    zt::fresh_machine();
                    VBuf v;
                    ASSERT_TRUE(zt::make_vbuf(zt::pattern_picture(9, 4, bits, ORIENT_TOP_DOWN), &v));
                    int handles = dos_open_handle_count();
                    uint32_t used = dos_mem_used_bytes();
                    auto& ff = dos_file_faults();
                    auto& mf = dos_mem_faults();
                    ff.writes = ff.seeks = ff.closes = 0;
                    mf.allocs = 0;
                    if (kind == 0) ff.write_fail_at = n;
                    if (kind == 1) ff.seek_fail_at = n;
                    if (kind == 2) mf.fail_at = n;
                    if (kind == 3) ff.close_fail_at = n;
                    int16_t rc = w.write(f, &v);
                    ff.write_fail_at = ff.seek_fail_at = ff.close_fail_at = 0;
                    mf.fail_at = 0;
                    EXPECT_EQ(dos_open_handle_count(), handles) << w.name;
                    EXPECT_EQ(dos_mem_used_bytes(), used) << w.name << " call " << n << " kind " << kind;
                    vbuf_free(&v);
                    if (rc == 1) break;  // the n-th call is past the writer's last one
                    // A close that fails is where a full disk may first show: a write error.
                    int16_t want = kind == 0 || kind == 3 ? ERR_WRITE : kind == 1 ? ERR_SEEK : ERR_NO_MEMORY;
                    EXPECT_EQ(rc, want) << w.name << " from " << bits << " bits, call " << n << " kind " << kind;
                    ASSERT_LT(n, 400) << w.name;
                }
            }
        }
    }
}

TEST(WriterFailure, AFailedReductionEndsTheWriterWithItsCode) {
    zt::TempDir dir;
    for (const Named& w : all_writers()) {
        std::string name = w.name;
        if (name == "tga16" || name == "tga24" || name == "tga32" || name == "tif24" || name == "bmp24") continue;
        zt::fresh_machine();
        VBuf v;
        ASSERT_TRUE(zt::make_vbuf(zt::pattern_picture(9, 4, 24, ORIENT_TOP_DOWN), &v));
        int handles = dos_open_handle_count();
        uint32_t used = dos_mem_used_bytes();
        // The colour histogram (64 KB) cannot be had.
        dos_mem_faults().fail_above = 65535;
        EXPECT_EQ(w.write(dir / "r", &v), ERR_NO_MEMORY) << name;
        dos_mem_faults().fail_above = -1;
        EXPECT_EQ(dos_open_handle_count(), handles) << name;
        EXPECT_EQ(dos_mem_used_bytes(), used) << name;
        // The target was created before the reduction and is left in place, empty.
        EXPECT_TRUE(zt::file_exists(dir / "r")) << name;
        EXPECT_EQ(zt::read_file(dir / "r").size(), 0u) << name;
        vbuf_free(&v);
    }
}

// A row that cannot be read from the image's storage ends the writer with the read's code.
TEST(WriterFailure, ARowThatCannotBeReadIsReported) {
    zt::TempDir dir;
    for (const Named& w : all_writers()) {
        zt::fresh_machine({{"EMS", "off"}, {"XMS", "off"}});
        VBuf v;
        // Larger than the 32 KB window of file storage, so the writer's reads reach the file.
        ASSERT_TRUE(zt::make_vbuf(zt::pattern_picture(200, 100, 24, ORIENT_TOP_DOWN), &v, VBUF_ALLOC_NO_CONV));
        ASSERT_TRUE(v.flags & VBUF_DISK);
        int handles = dos_open_handle_count();
        dos_file_faults().reads = 0;
        dos_file_faults().read_fail_at = 1;
        int16_t rc = w.write(dir / "r", &v);
        dos_file_faults().read_fail_at = 0;
        EXPECT_LT(rc, 0) << w.name;
        EXPECT_NE(rc, ERR_WRITE) << w.name;
        EXPECT_EQ(dos_open_handle_count(), handles) << w.name;
        vbuf_free(&v);
    }
}

// Whichever read of the image's storage fails, the writer either reports it or wrote the
// whole picture: no row is ever finished from what the buffer held before.
TEST(WriterFailure, AShortRowReadIsNeverASuccess) {
    zt::TempDir dir;
    for (const Named& w : all_writers()) {
        zt::fresh_machine({{"EMS", "off"}, {"XMS", "off"}});
        VBuf v;
        // 600-byte rows: row 54 runs across the end of the first 32 KB window.
        ASSERT_TRUE(zt::make_vbuf(zt::pattern_picture(200, 100, 24, ORIENT_TOP_DOWN), &v, VBUF_ALLOC_NO_CONV));
        ASSERT_TRUE(v.flags & VBUF_DISK);
        ASSERT_EQ(w.write(dir / "ref", &v), 1) << w.name;
        auto ref = zt::read_file(dir / "ref");
        for (int n = 1;; ++n) {
            dos_file_faults().reads = 0;
            dos_file_faults().read_fail_at = n;
            int16_t rc = w.write(dir / "r", &v);
            dos_file_faults().read_fail_at = 0;
            if (rc == 1) {
                EXPECT_EQ(zt::read_file(dir / "r"), ref) << w.name << " read " << n;
                break;
            }
            EXPECT_EQ(rc, ERR_READ) << w.name << " read " << n;
            ASSERT_LT(n, 400) << w.name;
        }
        vbuf_free(&v);
    }
}

// The writers read through the caller's own record, so its window cache still knows what
// its window holds: rows written before and after a writer's pass all read back.
TEST(WriterFailure, TheCallersFileWindowStaysTrue) {
    zt::TempDir dir;
    for (const Named& w : all_writers()) {
        zt::fresh_machine({{"EMS", "off"}, {"XMS", "off"}});
        zt::BufferPicture p = zt::pattern_picture(200, 100, 24, ORIENT_TOP_DOWN);
        VBuf v;
        ASSERT_TRUE(zt::make_vbuf(p, &v, VBUF_ALLOC_NO_CONV));
        ASSERT_TRUE(v.flags & VBUF_DISK);
        std::vector<uint8_t> mark(size_t(v.row_bytes), 0x77);
        ASSERT_EQ(vbuf_write_row(&v, mark.data(), 0, uint32_t(v.row_bytes)), v.row_bytes);  // dirty window
        ASSERT_EQ(w.write(dir / "x", &v), 1) << w.name;
        ASSERT_EQ(vbuf_write_row(&v, mark.data(), 99, uint32_t(v.row_bytes)), v.row_bytes);
        std::vector<uint8_t> row(size_t(v.row_bytes));
        for (int r = 0; r < 100; ++r) {
            ASSERT_EQ(vbuf_read_row(&v, row.data(), int16_t(r), uint32_t(v.row_bytes)), v.row_bytes);
            std::vector<uint8_t> want = (r == 0 || r == 99) ? mark : zt::pack_row(p, r, uint32_t(v.row_bytes));
            if (r != 0 && r != 99) {
                for (size_t i = size_t(3 * p.w); i < want.size(); ++i) want[i] = 0xEE;
            }
            ASSERT_EQ(row, want) << w.name << " row " << r;
        }
        vbuf_free(&v);
    }
}

}  // namespace
