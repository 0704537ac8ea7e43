/*
 * Checks that a VBuf gives back the bytes written to it row by row, whatever storage vbuf_alloc
 * chose: conventional memory, EMS, XMS, a temporary file with or without a window, or a read-only
 * stream fed by a callback. setup_for turns a storage kind into machine settings, an allocation
 * mode and the expected storage flag, and fresh_machine applies the settings. Each test then calls
 * vbuf_init, vbuf_alloc, vbuf_write_row or attach_stream, and vbuf_read_row, and ends with
 * vbuf_free or free_stream. Further tests check row range errors, counts cut to the row, writes
 * refused by streams, where the stream window lands with short or odd sources, how many DOS
 * transfers file storage costs, and that failed write-backs lose no rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <vector>

#include "buffer_support.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf.hpp"
#include "platform/bios/ems_driver.hpp"
#include "platform/dos/files.hpp"

namespace fs = std::filesystem;
using zt::fresh_machine;

namespace {

// The source file of stream storage, held in memory; the reader's callback serves it.
struct MemSource {
    std::vector<uint8_t> bytes;
    uint32_t deliver_at_most = 0xFFFFFFFF;  // a source that hands out less than asked
    uint32_t claim_extra = 0;               // a callback that claims more than it delivered
    int calls = 0;
};

// Serves up to count bytes from offset, further capped by deliver_at_most. It returns the copied
// count plus claim_extra, capped at 0xFFFF: with count 1000 and claim_extra 40000 it copies 1000
// bytes and returns 41000.
uint16_t mem_read(uint16_t, uint32_t offset, void* buf, uint16_t count, void* state) {
    auto* s = static_cast<MemSource*>(state);
    s->calls++;
    if (offset >= s->bytes.size()) return 0;
    uint32_t n = std::min<uint32_t>({count, uint32_t(s->bytes.size() - offset), s->deliver_at_most});
    std::copy_n(s->bytes.begin() + offset, n, static_cast<uint8_t*>(buf));
    return static_cast<uint16_t>(std::min<uint64_t>(uint64_t(n) + s->claim_extra, 0xFFFF));
}

// Stream storage over a memory source; the state is the test's, so it is taken back before
// the record is freed.
void attach_stream(VBuf& v, MemSource& src, uint32_t source_row_bytes) {
    // mem_read ignores the handle; 7 only fills the field.
    v.handle = 7;
    v.stream.read = mem_read;
    v.stream.state = &src;
    v.stream.source_row_bytes = source_row_bytes;
}

void free_stream(VBuf& v) {
    v.stream.state = nullptr;
    vbuf_free(&v);
}

// Kind values index kind_name and run from CONV to STREAM in the loops below.
enum Kind { CONV, EMS, XMS, FILE_WIN, FILE_NOWIN, STREAM };
const char* kind_name[] = {"conventional", "EMS", "XMS", "file", "file without window", "stream"};

struct KindSetup {
    std::vector<std::pair<std::string, std::string>> settings;
    uint16_t mode;
    uint16_t flag;
};

// Switching EMS, or EMS and XMS, off steers vbuf_alloc to the wanted storage. FAIL_ALLOC_ABOVE
// 32767 refuses larger allocations, which leaves file storage without its window.
KindSetup setup_for(Kind k) {
    switch (k) {
        case CONV: return {{}, VBUF_ALLOC_ANY, VBUF_CONV};
        case EMS: return {{}, VBUF_ALLOC_NO_CONV, VBUF_EMS};
        case XMS: return {{{"EMS", "off"}}, VBUF_ALLOC_NO_CONV, VBUF_XMS};
        case FILE_WIN: return {{{"EMS", "off"}, {"XMS", "off"}}, VBUF_ALLOC_NO_CONV, VBUF_DISK};
        case FILE_NOWIN:
            return {{{"EMS", "off"}, {"XMS", "off"}, {"FAIL_ALLOC_ABOVE", "32767"}}, VBUF_ALLOC_NO_CONV, VBUF_DISK};
        case STREAM: return {{}, VBUF_ALLOC_STREAM, VBUF_STREAM};
    }
    return {};
}

// Row order for writing or reading: 0 forward, 1 backward, 2 shuffled. The shuffle's seed is fixed
// by h, so every run repeats it.
std::vector<int16_t> order_rows(int order, int16_t h) {
    std::vector<int16_t> rows(h);
    std::iota(rows.begin(), rows.end(), int16_t(0));
    if (order == 1) std::reverse(rows.begin(), rows.end());
    if (order == 2) {
        std::mt19937 rng(12345u + h);
        std::shuffle(rows.begin(), rows.end(), rng);
    }
    return rows;
}

// Pixel bytes of a row, rounded up to whole bytes: width 37 at 4 bits gives (148 + 7) / 8 = 19.
uint32_t raw_bytes(int16_t w, int16_t bits) { return static_cast<uint32_t>((int64_t(w) * bits + 7) / 8); }

// Keeps TMP pointing at a temporary directory while the object lives.
struct TmpEnv {
    zt::TempDir dir;
    zt::ScopedEnv tmp{"TMP", dir.path.c_str()};
};

}  // namespace

// Every storage kind gives back the same bytes for every depth, row length and access order:
// rows of one pixel, odd widths, rows that straddle the 32 KB window, rows that cross an EMS
// page, and rows longer than a window or a page.
TEST(VBufRows, EveryStorageKindReturnsTheSameBytes) {
    TmpEnv tmp;
    const int16_t depths[] = {1, 4, 8, 16, 24, 32};
    const char* order_name[] = {"forward", "backward", "random"};
    int cases = 0;
    for (int kind = CONV; kind <= STREAM; ++kind) {
        for (int16_t bits : depths) {
            // Widths: one pixel, an odd width, 3000-byte rows, 1000-byte rows, 40000-byte rows.
            std::vector<std::pair<int16_t, int16_t>> shapes = {
                {1, 9}, {37, 11}, {int16_t(24000 / bits), 40}, {int16_t(8000 / bits), 40}};
            // Rows of about 40000 bytes, longer than a 32 KB window: 20000 pixels at 16 bits,
            // 13334 at 24 bits (40002 bytes), 10000 at 32 bits.
            if (bits >= 16) shapes.push_back({int16_t((320000 + bits - 1) / bits), 4});
            for (auto [w, h] : shapes) {
                // probe only supplies row_bytes, the padded stored length, before any storage
                // exists.
                VBuf probe{};
                ASSERT_EQ(vbuf_init(&probe, w, h, bits), 0);
                if (kind == CONV) {
                    // Conventional buffers are kept within 65535 bytes by cutting the height: a
                    // 3000-byte row gives 21 rows. A shape left with fewer than 2 rows is skipped.
                    h = static_cast<int16_t>(std::min<int64_t>(h, 65535 / probe.row_bytes));
                    if (h < 2) continue;
                }
                for (int order = 0; order < 3; ++order) {
                    SCOPED_TRACE(std::string(kind_name[kind]) + ", " + std::to_string(bits) + " bits, width " +
                                 std::to_string(w) + ", height " + std::to_string(h) + ", " + order_name[order]);
                    ++cases;
                    KindSetup ks = setup_for(Kind(kind));
                    fresh_machine(ks.settings);
                    VBuf v{};
                    ASSERT_EQ(vbuf_init(&v, w, h, bits), 0);
                    v.source_format = 4;
                    ASSERT_EQ(vbuf_alloc(&v, ks.mode), 1);
                    // vbuf_alloc must have chosen the storage the settings aim at.
                    ASSERT_EQ(v.flags & VBUF_STORAGE, ks.flag);
                    // Only file storage with a window and streams get a window buffer.
                    ASSERT_EQ(v.win != nullptr, kind == FILE_WIN || kind == STREAM);
                    // Rows are written with their pixel bytes only; the padding stays zero.
                    uint32_t raw = raw_bytes(w, bits);
                    uint32_t rb = static_cast<uint32_t>(v.row_bytes);
                    MemSource src;
                    // A stream is read-only, so its rows are laid back to back in the source, raw
                    // bytes each, instead of going through vbuf_write_row.
                    if (kind == STREAM) {
                        for (int16_t r = 0; r < h; ++r) {
                            auto row = zt::pattern_row(r, raw);
                            src.bytes.insert(src.bytes.end(), row.begin(), row.end());
                        }
                        attach_stream(v, src, raw);
                    } else {
                        for (int16_t r : order_rows(order, h)) {
                            auto row = zt::pattern_row(r, raw);
                            ASSERT_EQ(vbuf_write_row(&v, row.data(), r, raw), int32_t(raw)) << "row " << r;
                        }
                    }
                    // Stream reads return the raw source row; the other kinds return the stored
                    // row with its zero padding.
                    uint32_t want_len = kind == STREAM ? raw : rb;
                    for (int pass = 0; pass < 2; ++pass) {
                        // The second pass takes the next order (forward to backward, backward to
                        // random, random to forward), so it starts from whatever window state the
                        // first pass left.
                        for (int16_t r : order_rows(pass == 0 ? order : (order + 1) % 3, h)) {
                            // Eight 0xEE guard bytes after the row catch a read that writes past
                            // its count.
                            std::vector<uint8_t> got(want_len + 8, 0xEE);
                            ASSERT_EQ(vbuf_read_row(&v, got.data(), r, want_len), int32_t(want_len)) << "row " << r;
                            std::vector<uint8_t> want = zt::pattern_row(r, raw);
                            want.resize(want_len, 0);
                            want.resize(want_len + 8, 0xEE);
                            ASSERT_EQ(got, want) << "row " << r << " pass " << pass;
                        }
                    }
                    if (kind == STREAM)
                        free_stream(v);
                    else
                        vbuf_free(&v);
                    // Freeing clears the storage bits.
                    EXPECT_EQ(v.flags & VBUF_STORAGE, 0);
                }
            }
        }
    }
    // Guards against the loops quietly running far fewer cases.
    EXPECT_GT(cases, 400);
}

TEST(VBufRows, RowIndicesAndCountsAreChecked) {
    TmpEnv tmp;
    for (int kind = CONV; kind <= STREAM; ++kind) {
        SCOPED_TRACE(kind_name[kind]);
        KindSetup ks = setup_for(Kind(kind));
        fresh_machine(ks.settings);
        VBuf v{};
        ASSERT_EQ(vbuf_init(&v, 5, 4, 24), 0);  // 15 pixel bytes, 16 stored
        v.source_format = 4;
        ASSERT_EQ(vbuf_alloc(&v, ks.mode), 1);
        MemSource src;
        if (kind == STREAM) {
            // The source runs past the image, so ERR_ROW_RANGE has to come from the row check and
            // not from a short source.
            src.bytes.resize(15 * 4 + 100, 0x33);
            attach_stream(v, src, 15);
        }
        std::vector<uint8_t> buf(64, 0x55);
        // One past the end, further past, negative, and the most negative index are each rejected
        // for reads and writes.
        for (int16_t bad : {int16_t(4), int16_t(5), int16_t(-1), int16_t(-32768)}) {
            EXPECT_EQ(vbuf_read_row(&v, buf.data(), bad, 16), ERR_ROW_RANGE) << bad;
            EXPECT_EQ(vbuf_write_row(&v, buf.data(), bad, 16), ERR_ROW_RANGE) << bad;
        }
        // A count beyond the row is cut to the row.
        int32_t row_len = kind == STREAM ? 15 : 16;
        if (kind != STREAM) {
            // 64 bytes asked for, 16 written: the padded row length.
            EXPECT_EQ(vbuf_write_row(&v, buf.data(), 3, 64), 16);
        }
        std::vector<uint8_t> out(64, 0xEE);
        EXPECT_EQ(vbuf_read_row(&v, out.data(), 3, 64), row_len);
        // The byte after the row is left untouched.
        EXPECT_EQ(out[row_len], 0xEE);
        EXPECT_EQ(vbuf_read_row(&v, out.data(), 0, 64), row_len);
        if (kind != STREAM) {
            std::vector<uint8_t> zero(16, 0);
            EXPECT_TRUE(std::equal(zero.begin(), zero.end(), out.begin()));  // row 3 stayed in its row
        }
        if (kind == STREAM)
            free_stream(v);
        else
            vbuf_free(&v);
        // Once freed, the record has no storage, and both calls return ERR_NO_MEMORY.
        EXPECT_EQ(vbuf_read_row(&v, out.data(), 0, 4), ERR_NO_MEMORY);
        EXPECT_EQ(vbuf_write_row(&v, out.data(), 0, 4), ERR_NO_MEMORY);
    }
}

TEST(VBufRows, StreamIsReadOnlyAndAWriteLeavesTheCursor) {
    fresh_machine();
    VBuf v{};
    ASSERT_EQ(vbuf_init(&v, 7, 6, 24), 0);  // source rows of 21 bytes, stored rows of 24
    v.source_format = 3;
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_STREAM), 1);
    MemSource src;
    for (int16_t r = 0; r < 6; ++r) {
        auto row = zt::pattern_row(r, 21);
        src.bytes.insert(src.bytes.end(), row.begin(), row.end());
    }
    attach_stream(v, src, 21);
    std::vector<uint8_t> out(21);
    ASSERT_EQ(vbuf_read_row(&v, out.data(), 2, 21), 21);
    // A stream refuses writes with ERR_NO_MEMORY, and the cursor still marks the row last read.
    EXPECT_EQ(vbuf_write_row(&v, out.data(), 3, 21), ERR_NO_MEMORY);
    EXPECT_EQ(v.cursor_row, 2);
    // The source offset of row 2: 2 * 21 = 42.
    EXPECT_EQ(v.cursor_offset, 42u);
    ASSERT_EQ(vbuf_read_row(&v, out.data(), 3, 21), 21);
    EXPECT_EQ(out, zt::pattern_row(3, 21));
    free_stream(v);
}

TEST(VBufRows, StreamWindowPlacementAndShortSources) {
    fresh_machine();
    // Rows sit at 1000 * r in the source. Each case reads its rows to place the window, then reads
    // last_row and checks the count and the bytes.
    struct Case {
        const char* what;
        uint32_t source_size;      // bytes the source really has
        uint32_t deliver_at_most;  // per call
        uint32_t claim_extra;
        std::vector<int16_t> rows;
        int16_t last_row;
        int32_t want;  // result of the last read
    } cases[] = {
        {"upward move puts the row at the window's end", 100000, 0xFFFFFFFF, 0, {99, 50}, 50, 1000},
        {"truncated source, last row", 99500, 0xFFFFFFFF, 0, {0}, 99, 500},
        {"truncated source, read upward", 99500, 0xFFFFFFFF, 0, {99, 98, 99}, 99, 500},
        {"source hands out 300 bytes a call", 100000, 300, 0, {10, 60, 59}, 58, 1000},
        {"callback claims more than the window", 100000, 0xFFFFFFFF, 40000, {3, 90}, 89, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VBuf v{};
        // 250 pixels of 32 bits gives 1000-byte rows, 100000 bytes in all.
        ASSERT_EQ(vbuf_init(&v, 250, 100, 32), 0);
        v.source_format = 1;
        ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_STREAM), 1);
        MemSource src;
        for (int16_t r = 0; r < 100; ++r) {
            auto row = zt::pattern_row(r, 1000);
            src.bytes.insert(src.bytes.end(), row.begin(), row.end());
        }
        // Truncating to 99500 bytes leaves row 99 with 500.
        src.bytes.resize(c.source_size);
        src.deliver_at_most = c.deliver_at_most;
        src.claim_extra = c.claim_extra;
        attach_stream(v, src, 1000);
        std::vector<uint8_t> out(1000);
        // These results are not checked; the reads only move the window.
        for (int16_t r : c.rows) vbuf_read_row(&v, out.data(), r, 1000);
        std::vector<uint8_t> got(1008, 0xEE);
        int32_t n = vbuf_read_row(&v, got.data(), c.last_row, 1000);
        EXPECT_EQ(n, c.want);
        auto want = zt::pattern_row(c.last_row, 1000);
        ASSERT_GE(n, 0);
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + n, got.begin()));  // from the row's own place
        EXPECT_EQ(got[n], 0xEE);
        if (std::string(c.what).rfind("upward", 0) == 0) {
            // Row 50 ends at 51000, so a window of 32768 bytes ending there starts at 18232.
            EXPECT_EQ(v.win_offset, 50000u - 32768u + 1000u);
        }
        free_stream(v);
    }
}

TEST(VBufRows, FileWindowTraffic) {
    TmpEnv tmp;
    fresh_machine({{"EMS", "off"}, {"XMS", "off"}});
    VBuf v{};
    ASSERT_EQ(vbuf_init(&v, 250, 100, 32), 0);  // 1000-byte rows, 100000 bytes
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_NO_CONV), 1);
    // Counts DOS seeks, reads and writes, and holds the fault settings used below.
    auto& f = dos_file_faults();
    // Writing upward refills the window once per 32 KB of rows (once for the first row, then
    // for rows 98, 66, 34 and 2) and writes each window back once.
    int64_t reads = f.reads, writes = f.writes;
    for (int16_t r = 99; r >= 0; --r) ASSERT_EQ(vbuf_write_row(&v, zt::pattern_row(r, 1000).data(), r, 1000), 1000);
    EXPECT_EQ(f.reads - reads, 5);
    // Five windows are filled but only four are written back; the last one stays dirty.
    EXPECT_EQ(f.writes - writes, 4);
    // Row 32 straddles 32768: read whole with one write-back (the window is dirty) and one
    // refill.
    std::vector<uint8_t> out(1000);
    // Row 31 lies in the window left by the writes, so the counts below cover only the read of row
    // 32.
    ASSERT_EQ(vbuf_read_row(&v, out.data(), 31, 1000), 1000);
    reads = f.reads;
    writes = f.writes;
    ASSERT_EQ(vbuf_read_row(&v, out.data(), 32, 1000), 1000);
    EXPECT_EQ(out, zt::pattern_row(32, 1000));
    EXPECT_EQ(f.reads - reads, 1);
    EXPECT_EQ(f.writes - writes, 1);
    vbuf_free(&v);

    // Without a window every row is one seek and one transfer.
    fresh_machine({{"EMS", "off"}, {"XMS", "off"}, {"FAIL_ALLOC_ABOVE", "32767"}});
    VBuf w{};
    ASSERT_EQ(vbuf_init(&w, 250, 10, 32), 0);
    ASSERT_EQ(vbuf_alloc(&w, VBUF_ALLOC_NO_CONV), 1);
    ASSERT_EQ(w.win, nullptr);
    int64_t seeks = f.seeks;
    writes = f.writes;
    reads = f.reads;
    for (int16_t r = 0; r < 10; ++r) ASSERT_EQ(vbuf_write_row(&w, zt::pattern_row(r, 1000).data(), r, 1000), 1000);
    for (int16_t r = 9; r >= 0; --r) ASSERT_EQ(vbuf_read_row(&w, out.data(), r, 1000), 1000);
    // Ten writes and ten reads, one seek each.
    EXPECT_EQ(f.seeks - seeks, 20);
    EXPECT_EQ(f.writes - writes, 10);
    EXPECT_EQ(f.reads - reads, 10);
    vbuf_free(&w);
}

TEST(VBufRows, FailedWriteBacksAreErrorsAndLoseNothing) {
    TmpEnv tmp;
    struct Case {
        const char* what;
        bool seek_fault;  // else the disk is full
        bool by_read;     // the write-back is triggered by a read
        int32_t want;
    } cases[] = {
        {"disk full, next write", false, false, ERR_WRITE},
        {"disk full, next read", false, true, ERR_WRITE},
        {"seek fails, next write", true, false, ERR_SEEK},
        {"seek fails, next read", true, true, ERR_SEEK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_machine({{"EMS", "off"}, {"XMS", "off"}});
        VBuf v{};
        ASSERT_EQ(vbuf_init(&v, 250, 100, 32), 0);
        ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_NO_CONV), 1);
        auto& f = dos_file_faults();
        ASSERT_EQ(vbuf_write_row(&v, zt::pattern_row(1, 1000).data(), 1, 1000), 1000);  // dirty window
        if (c.seek_fault)
            f.seek_fail_at = f.seeks + 1;
        else
            f.disk_full_after = f.written;
        std::vector<uint8_t> out(1000);
        // Row 80 lies outside the window that holds row 1, so either call has to write that window
        // back first, and the write-back fails.
        int32_t rc = c.by_read ? vbuf_read_row(&v, out.data(), 80, 1000)
                               : vbuf_write_row(&v, zt::pattern_row(80, 1000).data(), 80, 1000);
        EXPECT_EQ(rc, c.want);
        // The row written before is still there, and reaches the file once it can.
        f.disk_full_after = -1;
        f.seek_fail_at = 0;
        ASSERT_EQ(vbuf_read_row(&v, out.data(), 1, 1000), 1000);
        EXPECT_EQ(out, zt::pattern_row(1, 1000));
        // Reading row 80 again moves the window, and this time the write-back succeeds.
        ASSERT_EQ(vbuf_read_row(&v, out.data(), 80, 1000), 1000);
        auto bytes = zt::read_file(v.temp_name);
        ASSERT_EQ(bytes.size(), 100000u);
        auto want = zt::pattern_row(1, 1000);
        // Row 1 sits at offset 1000 in the file.
        EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin() + 1000));
        vbuf_free(&v);
    }
}

TEST(VBufRows, AShortFileLosesNoRows) {
    // Should the file ever be shorter than the image (cut by someone else), rows written
    // beyond its end still reach it.
    TmpEnv tmp;
    fresh_machine({{"EMS", "off"}, {"XMS", "off"}});
    VBuf v{};
    ASSERT_EQ(vbuf_init(&v, 250, 100, 32), 0);
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_NO_CONV), 1);
    // Leaves rows 0 to 4 and half of row 5 in the file.
    fs::resize_file(v.temp_name, 5500);
    for (int16_t r = 0; r < 100; ++r) ASSERT_EQ(vbuf_write_row(&v, zt::pattern_row(r, 1000).data(), r, 1000), 1000);
    std::vector<uint8_t> out(1000);
    // Read in reverse, an order different from the writes.
    for (int16_t r = 99; r >= 0; --r) {
        ASSERT_EQ(vbuf_read_row(&v, out.data(), r, 1000), 1000);
        EXPECT_EQ(out, zt::pattern_row(r, 1000)) << r;
    }
    vbuf_free(&v);
}
