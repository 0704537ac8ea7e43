/*
 * Tests the virtual image buffer through its life cycle on a simulated machine. vbuf_init derives
 * the header from width, height and depth, and vbuf_alloc picks the storage: conventional memory,
 * EMS, XMS, a zero-filled temp file, or a stream window. Rows then move through vbuf_read_row and
 * vbuf_write_row, and vbuf_free releases whatever was taken. Each test starts from a reset
 * machine, via fresh_machine or the MachineTest fixture, often with settings that switch drivers
 * off or make them fail. Tests that allocate follow init, alloc, use, free, then check that
 * memory, EMS and XMS handles, DOS file handles and temp files are back where they started.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "buffer_support.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/vbuf.hpp"
#include "platform/bios/ems_driver.hpp"
#include "platform/bios/xms_driver.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "support/machine_test.hpp"

namespace fs = std::filesystem;
using zt::fresh_machine;

namespace {

// Points TMP at a directory of the test's own for as long as it lives.
struct TmpDirEnv {
    // Declared before the ScopedEnv member so the directory exists when TMP is pointed at it;
    // members are destroyed in reverse order, so TMP is restored before the directory is removed.
    zt::TempDir dir;
    zt::ScopedEnv tmp{"TMP", dir.path.c_str()};
    // Returns bare file names in directory_iterator order, which is unspecified; the checks
    // compare against an empty or one-name list, so order never matters.
    std::vector<std::string> files() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir.path)) v.push_back(e.path().filename().string());
        return v;
    }
};

// Header only, no storage; EXPECT rather than ASSERT because gtest's ASSERT macros can only be
// used in functions returning void.
VBuf make(int16_t w, int16_t h, int16_t bits) {
    VBuf v{};
    EXPECT_EQ(vbuf_init(&v, w, h, bits), 0);
    return v;
}

}  // namespace

// Row bytes are width times depth in bits, rounded up to whole bytes and then to a multiple of 4:
// 33 one-bit pixels are 33 bits, 5 bytes, padded to 8; 1001 pixels of 24 bits are 3003 bytes,
// padded to 3004.
TEST(VBufInit, RowBytesByDepth) {
    struct Case {
        int16_t bits, width;
        int32_t row_bytes;
    } cases[] = {
        {1, 1, 4},        {1, 33, 8},       {2, 5, 4},   {4, 9, 8},           {8, 5, 8},        {16, 3, 8},
        {24, 1000, 3000}, {24, 1001, 3004}, {32, 7, 28}, {32, 32767, 131068}, {1, 32767, 4096},
    };
    for (const auto& c : cases) {
        VBuf v{};
        ASSERT_EQ(vbuf_init(&v, c.width, 3, c.bits), 0);
        EXPECT_EQ(v.row_bytes, c.row_bytes) << c.bits << "x" << c.width;
        EXPECT_EQ(v.total_bytes, uint32_t(c.row_bytes) * 3);
        // Palette entries exist only up to 8 bits: 2 for 1 bit, 256 for 8 bits, none above.
        EXPECT_EQ(v.palette_size, c.bits <= 8 ? (1 << c.bits) : 0);
    }
    // The largest image still has its size right: the product does not wrap.
    VBuf big{};
    ASSERT_EQ(vbuf_init(&big, 32767, 32767, 32), 0);
    // 131068 times 32767 is 4294705156, just under 2^32, so it fits a uint32_t exactly.
    EXPECT_EQ(big.total_bytes, 131068u * 32767u);
}

// Every rejected header must leave the earlier 20 x 30 x 24 record exactly as it was; the expected
// code depends on what is wrong, including different codes for different unsupported depths.
TEST(VBufInit, BadHeadersChangeNothing) {
    struct Case {
        int16_t width, height, bits, want;
    } cases[] = {
        {10, 10, 3, -1},
        {10, 10, 12, -20},
        {10, 10, 0, -4},
        {10, 10, -5, -9},
        {10, 10, 5, ERR_BITS},
        {10, 10, 7, ERR_BITS},
        {10, 10, 33, ERR_BITS},
        {10, 10, 9, -23},
        {0, 10, 8, ERR_BAD_FORMAT},
        {10, 0, 8, ERR_BAD_FORMAT},
        {-1, 10, 24, ERR_BAD_FORMAT},
        {10, -32768, 24, ERR_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        VBuf v = make(20, 30, 24);
        // A non-default flags value, so that a call that reset the flags before failing would be
        // caught.
        v.flags = 0x0900;
        VBuf before = v;
        EXPECT_EQ(vbuf_init(&v, c.width, c.height, c.bits), c.want) << c.width << "x" << c.height << "x" << c.bits;
        EXPECT_EQ(v.width, before.width);
        EXPECT_EQ(v.height, before.height);
        EXPECT_EQ(v.bits, before.bits);
        EXPECT_EQ(v.row_bytes, before.row_bytes);
        EXPECT_EQ(v.flags, before.flags);
        // Guards the table itself: every expected result must be a failure code.
        EXPECT_LT(c.want, 0);
    }
}

// Init rewrites only its own fields: orientation becomes top-down and screen_x 0, while byte
// order, palette, source format and name keep whatever the caller stored.
TEST(VBufInit, TouchesOnlyTheHeader) {
    VBuf v{};
    v.byte_order = 1;
    v.palette[5] = 9;
    v.source_format = 4;
    v.source_name = "CAT.TGA";
    v.orientation = 0;
    v.flags = 0xF9FF;
    v.screen_x = 5;
    ASSERT_EQ(vbuf_init(&v, 4, 4, 8), 0);
    EXPECT_EQ(v.byte_order, 1);
    EXPECT_EQ(v.palette[5], 9);
    EXPECT_EQ(v.source_format, 4);
    EXPECT_EQ(v.source_name, "CAT.TGA");
    EXPECT_EQ(v.orientation, ORIENT_TOP_DOWN);
    EXPECT_EQ(v.flags, 0xF800);  // bits 0..10 cleared, the rest kept
    EXPECT_EQ(v.screen_x, 0);
}

// With VBUF_ALLOC_ANY, conventional memory is used only below 65536 bytes: 256 x 256 at 8 bits is
// exactly 65536 and goes to EMS, while 252 x 260 is 65520 and stays conventional.
TEST(VBufAlloc, StorageKindByModeAndSize) {
    struct Case {
        int16_t w, h;
        uint16_t mode;
        uint16_t kind;
    } cases[] = {
        {100, 100, VBUF_ALLOC_ANY, VBUF_CONV},
        {100, 100, VBUF_ALLOC_NO_CONV, VBUF_EMS},
        {100, 100, 2, VBUF_EMS},                // any other value acts as NO_CONV
        {256, 256, VBUF_ALLOC_ANY, VBUF_EMS},   // exactly 65536 bytes: never conventional
        {252, 260, VBUF_ALLOC_ANY, VBUF_CONV},  // 65520
    };
    for (const auto& c : cases) {
        // Each case starts from default settings, so the EMS result is not affected by what an
        // earlier case left behind.
        fresh_machine();
        VBuf v = make(c.w, c.h, 8);
        ASSERT_EQ(vbuf_alloc(&v, c.mode), 1);
        EXPECT_EQ(v.flags & VBUF_STORAGE, c.kind) << c.w << "x" << c.h << " mode " << c.mode;
        vbuf_free(&v);
        // Free clears the storage bits, so the record reads as holding nothing afterwards.
        EXPECT_EQ(v.flags & VBUF_STORAGE, 0);
    }
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
    EXPECT_EQ(ems_driver_handles_in_use(), 0);
}

// A stream request takes only a 32768-byte window. Source formats 1, 2, 3, 4 and 6 are accepted;
// the others tried here fail with ERR_SOURCE_BITS and leave the flags at 0.
TEST(VBufAlloc, StreamRequests) {
    fresh_machine();
    for (int16_t f : {1, 2, 3, 4, 6}) {
        VBuf v = make(10, 10, 24);
        v.source_format = f;
        // Non-null junk left by an earlier owner: alloc must clear it, or a later free would call
        // through it.
        v.stream.close = reinterpret_cast<VBufCloseFn>(0x1234);  // an earlier owner's
        v.stream.state = reinterpret_cast<void*>(0x5678);
        ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_STREAM), 1) << f;
        EXPECT_EQ(v.flags & VBUF_STORAGE, VBUF_STREAM);
        EXPECT_NE(v.win, nullptr);
        EXPECT_EQ(v.win_size, 32768);
        EXPECT_EQ(v.stream.close, nullptr);
        EXPECT_EQ(v.stream.state, nullptr);
        EXPECT_EQ(v.handle, 0);
        // A reader that failed before storing its callbacks frees the record: the window goes.
        vbuf_free(&v);
        EXPECT_EQ(dos_mem_used_bytes(), 0u);
    }
    for (int16_t f : {0, 5, 10, 11, 14}) {
        VBuf v = make(10, 10, 24);
        v.source_format = f;
        EXPECT_EQ(vbuf_alloc(&v, VBUF_ALLOC_STREAM), ERR_SOURCE_BITS) << f;
        EXPECT_EQ(v.flags, 0);
    }
    // No window: no storage.
    fresh_machine({{"CONV_KB", "16"}});
    VBuf v = make(10, 10, 24);
    v.source_format = 4;
    EXPECT_EQ(vbuf_alloc(&v, VBUF_ALLOC_STREAM), ERR_NO_MEMORY);
    EXPECT_EQ(v.flags, 0);
}

namespace {
// Record each call and its arguments, so the test can see that free goes through the reader's
// close exactly once and with the right handle and state.
int g_closed = 0;
uint16_t g_closed_handle = 0;
void* g_closed_state = nullptr;
void note_close(uint16_t h, void* s) {
    ++g_closed;
    g_closed_handle = h;
    g_closed_state = s;
}
}  // namespace

using VBufFree = zt::MachineTest;

// Free hands the handle and state to the stream's close and then releases the state block: memory
// use drops to zero.
TEST_F(VBufFree, StreamClosesThroughTheReaderAndReleasesItsState) {
    VBuf v = make(10, 10, 24);
    v.source_format = 3;
    ASSERT_EQ(vbuf_alloc(&v, VBUF_ALLOC_STREAM), 1);
    v.handle = 9;
    v.stream.close = note_close;
    v.stream.state = far_alloc(100);
    void* state = v.stream.state;
    g_closed = 0;
    vbuf_free(&v);
    EXPECT_EQ(g_closed, 1);
    EXPECT_EQ(g_closed_handle, 9);
    EXPECT_EQ(g_closed_state, state);
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
    // The first free cleared the storage bits, so a second free does not call close again.
    vbuf_free(&v);
    EXPECT_EQ(g_closed, 1);
    // A record never given storage, and one given a state but no close, are both safe.
    VBuf empty{};
    vbuf_free(&empty);
    VBuf w = make(10, 10, 24);
    w.source_format = 3;
    ASSERT_EQ(vbuf_alloc(&w, VBUF_ALLOC_STREAM), 1);
    w.handle = 9;
    // A state with no close function is still released by free, as the zero memory count below
    // shows.
    w.stream.state = far_alloc(10);
    vbuf_free(&w);
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
}

// Alloc checks that the header's fields agree with what vbuf_init would have computed, and that no
// storage bit is already set; any mismatch fails with ERR_NO_MEMORY and leaves the flags
// unchanged, in both ANY and STREAM mode.
TEST(VBufAlloc, RefusesHeadersVbufInitDidNotMake) {
    fresh_machine();
    struct Case {
        const char* what;
        void (*spoil)(VBuf&);
    } cases[] = {
        {"never initialised", [](VBuf& v) { v = VBuf{}; }},
        {"depth changed", [](VBuf& v) { v.bits = 15; }},
        {"stale total", [](VBuf& v) { v.total_bytes = 10; }},
        {"stale row bytes", [](VBuf& v) { v.row_bytes = 4; }},
        {"height changed", [](VBuf& v) { v.height = 500; }},
        {"negative width", [](VBuf& v) { v.width = -8; }},
        {"holds storage already", [](VBuf& v) { v.flags |= VBUF_XMS; }},
    };
    for (const auto& c : cases) {
        VBuf v = make(40, 30, 24);
        c.spoil(v);
        uint16_t flags = v.flags;
        EXPECT_EQ(vbuf_alloc(&v, VBUF_ALLOC_ANY), ERR_NO_MEMORY) << c.what;
        EXPECT_EQ(v.flags, flags) << c.what;
        // Format 4 is accepted for streams, so this refusal comes from the spoiled header and not
        // from the format.
        v.source_format = 4;
        EXPECT_EQ(vbuf_alloc(&v, VBUF_ALLOC_STREAM), ERR_NO_MEMORY) << c.what;
    }
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
}

// VBUF_MAX_MB set to 1 caps the image at one megabyte: 1000 x 400 x 3 is 1200000 bytes and is
// refused before any temp file is created or written; 1000 x 300 x 3 is 900000 bytes and succeeds.
TEST(VBufAlloc, ASizeCapStopsHostileHeaders) {
    TmpDirEnv tmp;
    fresh_machine({{"EMS", "off"}, {"XMS", "off"}, {"VBUF_MAX_MB", "1"}});
    VBuf v = make(1000, 400, 24);  // 1.2 MB
    EXPECT_EQ(vbuf_alloc(&v, VBUF_ALLOC_ANY), ERR_NO_MEMORY);
    EXPECT_TRUE(tmp.files().empty());
    EXPECT_EQ(dos_file_faults().written, 0);
    VBuf ok = make(1000, 300, 24);  // 900000 bytes
    EXPECT_EQ(vbuf_alloc(&ok, VBUF_ALLOC_ANY), 1);
    vbuf_free(&ok);
}

// Storage falls back from EMS to XMS to a temp file, and with ANY mode, from conventional memory
// to EMS. A failure while zero-filling the file gives ERR_NO_MEMORY and must leave no file, handle
// or memory behind.
TEST(VBufAlloc, FallbackChain) {
    TmpDirEnv tmp;
    using S = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        S settings;
        uint16_t mode;
        uint16_t kind;  // 0: no storage
        // Whether disk storage got a conventional window; with CONV_KB at 0 the file is still
        // used, just without one.
        bool window;
    } cases[] = {
        {"well equipped", {}, VBUF_ALLOC_NO_CONV, VBUF_EMS, false},
        {"no EMS driver", {{"EMS", "off"}}, VBUF_ALLOC_NO_CONV, VBUF_XMS, false},
        {"EMS name wrong", {{"EMS", "badsig"}}, VBUF_ALLOC_NO_CONV, VBUF_XMS, false},
        {"EMS 3.0", {{"EMS_VERSION", "30h"}}, VBUF_ALLOC_NO_CONV, VBUF_XMS, false},
        {"EMS status error", {{"EMS", "broken"}}, VBUF_ALLOC_NO_CONV, VBUF_XMS, false},
        {"EMS full", {{"EMS_KB", "16"}}, VBUF_ALLOC_NO_CONV, VBUF_XMS, false},
        {"EMS refuses", {{"EMS_FAIL_ALLOC", "1"}}, VBUF_ALLOC_NO_CONV, VBUF_XMS, false},
        {"no XMS either", {{"EMS", "off"}, {"XMS", "off"}}, VBUF_ALLOC_NO_CONV, VBUF_DISK, true},
        {"XMS full", {{"EMS", "off"}, {"XMS_KB", "10"}}, VBUF_ALLOC_NO_CONV, VBUF_DISK, true},
        {"XMS refuses", {{"EMS", "off"}, {"XMS_FAIL_ALLOC", "1"}}, VBUF_ALLOC_NO_CONV, VBUF_DISK, true},
        {"conventional memory exhausted", {{"CONV_KB", "0"}}, VBUF_ALLOC_ANY, VBUF_EMS, false},
        {"nothing but a file, no window",
         {{"CONV_KB", "0"}, {"EMS", "off"}, {"XMS", "off"}},
         VBUF_ALLOC_ANY,
         VBUF_DISK,
         false},
        {"file cannot be created",
         {{"EMS", "off"}, {"XMS", "off"}, {"FAIL_CREATE", "1"}},
         VBUF_ALLOC_NO_CONV,
         0,
         false},
        {"disk full while filling",
         {{"EMS", "off"}, {"XMS", "off"}, {"DISK_FULL", "20000"}},
         VBUF_ALLOC_NO_CONV,
         0,
         false},
        {"disk full while filling, no window",
         {{"EMS", "off"}, {"XMS", "off"}, {"DISK_FULL", "20000"}, {"CONV_KB", "0"}},
         VBUF_ALLOC_NO_CONV,
         0,
         false},
        {"write error while filling",
         {{"EMS", "off"}, {"XMS", "off"}, {"FAIL_WRITE", "2"}},
         VBUF_ALLOC_NO_CONV,
         0,
         false},
        {"seek error while filling",
         {{"EMS", "off"}, {"XMS", "off"}, {"FAIL_SEEK", "1"}},
         VBUF_ALLOC_NO_CONV,
         0,
         false},
    };
    for (const auto& c : cases) {
        fresh_machine(c.settings);
        // Counted after the reset, so the check after free allows for handles the simulated
        // machine holds itself.
        int handles = dos_open_handle_count();
        VBuf v = make(120, 100, 24);  // 36000 bytes: EMS 3 pages, XMS 36 KB
        int16_t rc = vbuf_alloc(&v, c.mode);
        EXPECT_EQ(rc, c.kind ? 1 : ERR_NO_MEMORY) << c.what;
        EXPECT_EQ(v.flags & VBUF_STORAGE, c.kind) << c.what;
        if (c.kind == VBUF_DISK) {
            EXPECT_EQ(v.win != nullptr, c.window) << c.what;
        }
        if (c.kind) {
            // Storage of every kind starts zeroed and holds a row.
            std::vector<uint8_t> row(v.row_bytes, 0x77), row2 = zt::pattern_row(3, v.row_bytes);
            // The buffer is pre-filled with 0x77 and the last row (99) is read, so zeros can only
            // come from storage that was zeroed.
            EXPECT_EQ(vbuf_read_row(&v, row.data(), 99, v.row_bytes), v.row_bytes) << c.what;
            EXPECT_EQ(row, std::vector<uint8_t>(v.row_bytes, 0)) << c.what;
            EXPECT_EQ(vbuf_write_row(&v, row2.data(), 50, v.row_bytes), v.row_bytes) << c.what;
            // Another row is read between writing row 50 and reading it back, so row 50 is fetched
            // again after a different access.
            EXPECT_EQ(vbuf_read_row(&v, row.data(), 0, v.row_bytes), v.row_bytes) << c.what;
            EXPECT_EQ(vbuf_read_row(&v, row.data(), 50, v.row_bytes), v.row_bytes) << c.what;
            EXPECT_EQ(row, row2) << c.what;
        }
        vbuf_free(&v);
        EXPECT_TRUE(tmp.files().empty()) << c.what;
        EXPECT_EQ(dos_open_handle_count(), handles) << c.what;
        EXPECT_EQ(dos_mem_used_bytes(), 0u) << c.what;
        EXPECT_EQ(ems_driver_handles_in_use(), 0) << c.what;
        EXPECT_EQ(xms_driver_handles_in_use(), 0) << c.what;
    }
}

// Temp files are named ZQ plus digits inside TMP, taking the first number whose file does not
// exist. The file holds the image's bytes, readable and writable by the owner only, and free
// deletes it while other files stay.
TEST(VBufTempFiles, NamedLiveAndRemoved) {
    TmpDirEnv tmp;
    fresh_machine({{"EMS", "off"}, {"XMS", "off"}});
    zt::write_file(tmp.dir / "ZQ1", std::string("keep me"));
    VBuf a = make(100, 100, 24), b = make(10, 10, 8);
    ASSERT_EQ(vbuf_alloc(&a, VBUF_ALLOC_NO_CONV), 1);
    ASSERT_EQ(vbuf_alloc(&b, VBUF_ALLOC_NO_CONV), 1);
    // Accepts "ZQ" followed by at least one digit and nothing else.
    auto zq_name = [](const std::string& path) {
        std::string n = fs::path(path).filename().string();
        return n.size() > 2 && n.compare(0, 2, "ZQ") == 0 && n.find_first_not_of("0123456789", 2) == std::string::npos;
    };
    EXPECT_TRUE(zq_name(a.temp_name)) << a.temp_name;
    EXPECT_TRUE(zq_name(b.temp_name)) << b.temp_name;
    EXPECT_NE(a.temp_name, b.temp_name);
    EXPECT_EQ(fs::path(a.temp_name).parent_path(), fs::path(tmp.dir.path));
    EXPECT_EQ(fs::path(a.temp_name).filename(), "ZQ2");  // the existing ZQ1 is skipped
    // The file holds exactly the image's bytes, all zero.
    auto bytes = zt::read_file(a.temp_name);
    EXPECT_EQ(bytes.size(), a.total_bytes);
    EXPECT_EQ(bytes, std::vector<unsigned char>(a.total_bytes, 0));
    EXPECT_EQ(fs::status(a.temp_name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string an = a.temp_name;
    vbuf_free(&a);
    EXPECT_FALSE(zt::file_exists(an));
    vbuf_free(&a);  // harmless
    vbuf_free(&b);
    EXPECT_EQ(tmp.files(), std::vector<std::string>{"ZQ1"});
    EXPECT_EQ(zt::read_file(tmp.dir / "ZQ1").size(), 7u);
}

// Clear zeroes every row and returns 1 for each storage kind; a temp file left without a window
// returns ERR_NO_WINDOW instead. Records with no storage, stream storage, or a disk flag but no
// file are refused.
TEST(VBufClear, ResultsAndZeros) {
    TmpDirEnv tmp;
    using S = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        S settings;
        uint16_t mode;
        int16_t want;
    } cases[] = {
        {"conventional", {}, VBUF_ALLOC_ANY, 1},
        {"EMS", {}, VBUF_ALLOC_NO_CONV, 1},
        {"XMS", {{"EMS", "off"}}, VBUF_ALLOC_NO_CONV, 1},
        {"file", {{"EMS", "off"}, {"XMS", "off"}}, VBUF_ALLOC_NO_CONV, 1},
        {"file without a window",
         {{"EMS", "off"}, {"XMS", "off"}, {"FAIL_ALLOC_ABOVE", "32767"}},
         VBUF_ALLOC_NO_CONV,
         ERR_NO_WINDOW},
    };
    for (const auto& c : cases) {
        fresh_machine(c.settings);
        VBuf v = make(30, 20, 24);
        ASSERT_EQ(vbuf_alloc(&v, c.mode), 1) << c.what;
        for (int16_t r = 0; r < v.height; ++r)
            ASSERT_EQ(vbuf_write_row(&v, zt::pattern_row(r, v.row_bytes).data(), r, v.row_bytes), v.row_bytes);
        EXPECT_EQ(vbuf_clear(&v), c.want) << c.what;
        if (c.want == 1) {
            for (int16_t r = 0; r < v.height; ++r) {
                // Pre-filled with 1, so zeros in the result come from the read.
                std::vector<uint8_t> row(v.row_bytes, 1);
                ASSERT_EQ(vbuf_read_row(&v, row.data(), r, v.row_bytes), v.row_bytes);
                EXPECT_EQ(row, std::vector<uint8_t>(v.row_bytes, 0)) << c.what << " row " << r;
            }
        }
        vbuf_free(&v);
    }
    fresh_machine();
    VBuf none = make(3, 3, 8);
    EXPECT_EQ(vbuf_clear(&none), ERR_NO_STORAGE);
    VBuf s = make(3, 3, 8);
    s.source_format = 4;
    ASSERT_EQ(vbuf_alloc(&s, VBUF_ALLOC_STREAM), 1);
    EXPECT_EQ(vbuf_clear(&s), ERR_NO_STORAGE);
    vbuf_free(&s);
    VBuf nofile = make(3, 3, 8);
    // The disk bit set by hand with no file behind it gives ERR_NO_FILE.
    nofile.flags |= VBUF_DISK;
    EXPECT_EQ(vbuf_clear(&nofile), ERR_NO_FILE);
}

using VBufCopy = zt::MachineTest;

// vbuf_copy copies the whole record, flags and handle included, so b reaches a's EMS row. Only b
// is freed: the two records name the same handle, and freeing it once through b brings the EMS
// handle count to zero.
TEST_F(VBufCopy, HandsTheStorageOver) {
    VBuf a = make(50, 50, 24);
    ASSERT_EQ(vbuf_alloc(&a, VBUF_ALLOC_NO_CONV), 1);
    auto row = zt::pattern_row(7, a.row_bytes);
    ASSERT_EQ(vbuf_write_row(&a, row.data(), 7, a.row_bytes), a.row_bytes);
    a.palette[0] = 42;
    a.source_name = "X.TGA";
    VBuf b{};
    vbuf_copy(&b, &a);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.handle, a.handle);
    EXPECT_EQ(b.palette[0], 42);
    EXPECT_EQ(b.source_name, "X.TGA");
    std::vector<uint8_t> back(b.row_bytes);
    ASSERT_EQ(vbuf_read_row(&b, back.data(), 7, b.row_bytes), b.row_bytes);
    EXPECT_EQ(back, row);
    vbuf_free(&b);
    EXPECT_EQ(ems_driver_handles_in_use(), 0);
}
