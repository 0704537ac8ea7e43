// Compressed files decoded straight into the TARGA board's memory, compared with djpeg's
// pixels of the same file placed by the board's rules: lines up from the bottom, top-down files
// standing the right way up, pictures larger than the screen at the origin shrunk by the keep
// masks of the resize rule, half-height files doubled within each MCU row.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.hpp"
#include "lib/buffer/status.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/targa_view.hpp"
#include "lib/codec/zolt_format.hpp"
#include "lib/display/targa_setup.hpp"
#include "platform/bios/keyboard.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "support/codec_test_support.hpp"
#include "support/machine_test.hpp"
#include "support/resize_model.hpp"
#include "support/test_support.hpp"
#include "targa_test_support.hpp"

namespace {

using ct::Bytes;
using zt::Picture;

enum Kind { OWN, JFIF, JTIF };

struct File {
    Bytes bytes;
    Picture ref;         // djpeg's pixels, coded rows first to last
    int coded_rows = 0;  // rows in the file
    bool top_down = false;
    bool half = false;
};

File make_file(Kind kind, int w, int h, const std::string& opts, uint8_t flags, uint8_t descriptor, unsigned seed = 5) {
    File f;
    const bool grey = opts.find("-grayscale") != std::string::npos;
    Picture pic = ct::make_picture(w, h, grey ? 1 : 3, seed);
    f.coded_rows = h;
    if (kind == JFIF) {
        f.bytes = ct::cjpeg(pic, "-quality 85 " + opts);
        f.ref = ct::djpeg(f.bytes);
        f.top_down = true;  // a JFIF without this system's signature
        return f;
    }
    Bytes jpeg = ct::cjpeg(pic, ct::own_tables_options(60) + " " + opts);
    f.ref = ct::djpeg(jpeg);
    if (kind == OWN) {
        f.bytes = ct::own_file(ct::scan_of(jpeg), uint16_t(w), uint16_t(h), 60, flags, descriptor);
        f.top_down = (descriptor & 0x30) >= 0x20;
        f.half = flags & ZH_HALF_HEIGHT;
    } else {
        ct::JfifTables t = ct::tables_of(jpeg);
        ct::JtifPieces s = ct::jtif_pieces(t, uint16_t(w), uint16_t(h), uint16_t(w), uint16_t(h));
        s.orientation = 3;  // top-down
        s.h = opts.find("1x1") != std::string::npos ? 1 : 2;
        s.v = opts.find("2x2") != std::string::npos ? 2 : 1;
        s.tiles.push_back(ct::scan_of(jpeg));
        f.bytes = ct::jtif_file(s);
        f.top_down = true;
    }
    return f;
}

// Channels of reference pixel (col, coded row) as B, G, R.
void ref_bgr(const Picture& p, int col, int row, int out[3]) {
    const uint8_t* q = p.at(col, row);
    if (p.channels == 1) {
        out[0] = out[1] = out[2] = q[0];
    } else {
        out[0] = q[2];
        out[1] = q[1];
        out[2] = q[0];
    }
}

struct Expect {
    bool written = false;
    int bgr[3] = {0, 0, 0};  // 8-bit channels, or 5-bit fields on a 16-bit board
};

// The board as the rules place the file: coded rows up to `rows_limit` decoded.
struct Placement {
    std::vector<Expect> px = std::vector<Expect>(512 * 512);
    int columns = 0, lines = 0;  // distinct columns and lines written
    Expect& at(int x, int line) { return px[size_t(line) * 512 + x]; }
};

Placement place(const File& f, int board, int x, int y, int rows_limit = 1 << 30) {
    Placement p;
    const int W = f.ref.width, out_h = f.coded_rows * (f.half ? 2 : 1);
    const bool fit = x == 0 && y == 0 && (W > 512 || out_h > 480);
    rz::AxisModel ax(W, fit && W > 512 ? 512 : W), ay(out_h, fit && out_h > 480 ? 480 : out_h);
    // board column -> source column
    std::vector<int> col(512, -1);
    for (int l = 0, k = 0; l < W; ++l)
        for (int c = 0; c < (fit ? ax.copies(l) : 1); ++c, ++k)
            if (x + k < 512) col[size_t(x + k)] = l;
    const int fit_h = fit ? ay.out : out_h;
    const int top = std::min(fit_h, 480);
    const bool b16 = board == 16;
    int placed = 0;
    std::vector<bool> used_line(512);
    for (int o = 0; o < out_h; ++o) {
        const int coded = f.half ? (o / 16) * 8 + std::min(o % 16, 14) / 2 : o;
        if (coded >= rows_limit) break;
        if (fit) {
            int index = f.top_down ? out_h - 1 - o : o;
            if (ay.copies(index) == 0) continue;
        }
        const int line = f.top_down ? y + top - 1 - placed : y + placed;
        ++placed;
        if (line < 0 || line >= 480) continue;
        used_line[size_t(line)] = true;
        for (int bx = 0; bx < 512; ++bx) {
            if (col[size_t(bx)] < 0) continue;
            Expect& e = p.at(bx, line);
            e.written = true;
            int a[3];
            ref_bgr(f.ref, col[size_t(bx)], coded, a);
            const int r = o % 16;
            if (f.half && r % 2 == 1 && r != 15) {
                int b[3];
                ref_bgr(f.ref, col[size_t(bx)], std::min(coded + 1, f.coded_rows - 1), b);
                for (int k = 0; k < 3; ++k) e.bgr[k] = b16 ? ((a[k] >> 3) + (b[k] >> 3)) >> 1 : (a[k] + b[k]) >> 1;
            } else {
                for (int k = 0; k < 3; ++k) e.bgr[k] = b16 ? a[k] >> 3 : a[k];
            }
        }
    }
    p.columns = static_cast<int>(std::count_if(col.begin(), col.end(), [](int c) { return c >= 0; }));
    p.lines = static_cast<int>(std::count(used_line.begin(), used_line.end(), true));
    return p;
}

// Every written pixel within 3 levels (one 5-bit step on a 16-bit board), everything else as
// the board started: zero.
void expect_board(const Placement& p, int board) {
    TargaBoardState& b = *targa_board_state();
    targa_board_sync();
    const int tol = board == 16 ? 1 : 3;
    int bad = 0;
    for (int line = 0; line < 512 && bad < 5; ++line)
        for (int x = 0; x < 512 && bad < 5; ++x) {
            const Expect& e = p.px[size_t(line) * 512 + x];
            const uint8_t* m = b.mem.data() + (size_t(line) * 512 + x) * b.bytes_per_pixel;
            int got[3];
            if (board == 16) {
                uint16_t w = static_cast<uint16_t>(m[0] | (m[1] << 8));
                got[0] = w & 31, got[1] = (w >> 5) & 31, got[2] = (w >> 10) & 31;
                if (w & 0x8000) ++bad, ADD_FAILURE() << "bit 15 set at " << x << "," << line;
            } else {
                got[0] = m[0], got[1] = m[1], got[2] = m[2];
                if (m[3] != 0) ++bad, ADD_FAILURE() << "fourth byte written at " << x << "," << line;
            }
            for (int k = 0; k < 3; ++k) {
                bool ok = e.written ? std::abs(got[k] - e.bgr[k]) <= tol : got[k] == 0;
                if (!ok) {
                    ++bad;
                    ADD_FAILURE() << "x " << x << " line " << line << " channel " << k << ": " << got[k] << ", want "
                                  << (e.written ? e.bgr[k] : 0) << (e.written ? "" : " (not written)");
                    break;
                }
            }
        }
}

void expect_blank() {
    targa_board_sync();
    const std::vector<uint8_t>& m = targa_board_state()->mem;
    EXPECT_EQ(std::count(m.begin(), m.end(), 0), static_cast<long>(m.size())) << "the board was written";
}

struct ViewCase {
    const char* name;
    Kind kind;
    int w, h;
    const char* opts;
    uint8_t flags, descriptor;
    int board, x, y;
    int columns, lines;  // what the board must show (-1: not checked)
};

const ViewCase kCases[] = {
    // The fit at the origin: 640 x 480 to 510 columns and its 480 rows; 512 x 600 to 478
    // rows; 600 x 400 keeps 218 of every 256 columns; at x 10 nothing is shrunk.
    {"own640x480_origin", OWN, 640, 480, "-sample 2x1", 0, 0x00, 32, 0, 0, 510, 480},
    {"own512x600_origin", OWN, 512, 600, "-sample 2x1", 0, 0x00, 24, 0, 0, 512, 478},
    {"own512x600_x10", OWN, 512, 600, "-sample 2x1", 0, 0x00, 16, 10, 0, 502, 480},
    {"own600x400_origin", OWN, 600, 400, "-sample 1x1", ZH_FULL_CHROMA, 0x20, 32, 0, 0, -1, 400},
    {"jfif512x600_origin_topdown", JFIF, 512, 600, "-sample 2x1", 0, 0, 32, 0, 0, 512, 478},
    // Half height: 240 coded rows fill 480 board rows.
    {"own_half_2x1", OWN, 320, 240, "-sample 2x1", ZH_HALF_HEIGHT, 0x00, 32, 0, 0, 320, 480},
    {"own_half_2x1_b16", OWN, 100, 240, "-sample 2x1", ZH_HALF_HEIGHT, 0x20, 16, 7, 3, 100, 477},
    {"own_half_1x1", OWN, 90, 40, "-sample 1x1", ZH_HALF_HEIGHT | ZH_FULL_CHROMA, 0x00, 24, 20, 30, 90, 80},
    {"own_half_grey", OWN, 90, 40, "-grayscale", ZH_HALF_HEIGHT | ZH_GREY, 0x20, 32, 5, 5, 90, 80},
    {"own_grey", OWN, 45, 19, "-grayscale", ZH_GREY, 0x00, 16, 300, 200, 45, 19},
    // JFIF samplings with odd widths, restarts, positions.
    {"jfif420", JFIF, 203, 97, "-sample 2x2", 0, 0, 24, 30, 40, 203, 97},
    {"jfif420_b16", JFIF, 203, 97, "-sample 2x2", 0, 0, 16, 0, 0, 203, 97},
    {"jfif21", JFIF, 101, 33, "-sample 2x1", 0, 0, 32, 400, 460, 101, 20},
    {"jfif11", JFIF, 77, 21, "-sample 1x1 -restart 1", 0, 0, 16, 3, 0, 77, 21},
    {"jfif_grey", JFIF, 59, 35, "-grayscale", 0, 0, 32, 460, 1, 52, 35},
    {"jfif_restarts", JFIF, 130, 60, "-sample 2x1 -restart 2", 0, 0, 24, 0, 0, 130, 60},
    {"jfif_wide_at_x", JFIF, 900, 50, "-sample 2x1", 0, 0, 32, 2, 0, 510, 50},
    // Own-format files of both row orders stand the right way up; a position beyond the
    // screen shows nothing.
    {"own_bottom_up", OWN, 64, 48, "-sample 2x1", 0, 0x00, 32, 100, 100, 64, 48},
    {"own_top_down", OWN, 64, 48, "-sample 2x1", 0, 0x20, 32, 100, 100, 64, 48},
    {"own_beyond", OWN, 64, 48, "-sample 2x1", 0, 0x00, 32, 600, 500, 0, 0},
    {"jtif_one_tile", JTIF, 70, 30, "-sample 2x1", 0, 0, 32, 11, 12, 70, 30},
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class TargaView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(TargaView, BoardShowsDjpegsPixelsWhereTheRulesPlaceThem) {
    const ViewCase& c = GetParam();
    File f = make_file(c.kind, c.w, c.h, c.opts, c.flags, c.descriptor);
    tt::open_board(c.board);
    zt::TempDir dir;
    zt::write_file(dir / "in.bin", f.bytes);
    tt::MemorySnapshot outside;
    const size_t mem_before = dos_mem_used_bytes();
    const int handles = dos_open_handle_count();
    ASSERT_EQ(view_compressed_targa(dir / "in.bin", static_cast<int16_t>(c.x), static_cast<int16_t>(c.y)), 1);
    outside.expect_unchanged();
    EXPECT_EQ(dos_mem_used_bytes(), mem_before);
    EXPECT_EQ(dos_open_handle_count(), handles);
    EXPECT_EQ(targa_board_state()->bank, 0xFF) << "the bank is left unselected";
    Placement p = place(f, c.board, c.x, c.y);
    if (c.columns >= 0) {
        EXPECT_EQ(p.columns, c.columns);
    }
    if (c.lines >= 0) {
        EXPECT_EQ(p.lines, c.lines);
    }
    expect_board(p, c.board);
}

INSTANTIATE_TEST_SUITE_P(Files, TargaView, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.name); });

TEST(TargaViewFit, SixHundredColumnsKeep218Of256) {
    rz::AxisModel ax(600, 512);
    int kept = 0;
    for (int l = 0; l < 256; ++l) kept += ax.copies(l);
    EXPECT_EQ(ax.step, 0);
    EXPECT_EQ(kept, 218);
}

TEST(TargaViewFailures, EightBitBoardTiledTiffRangesAndEsc) {
    File own = make_file(OWN, 64, 48, "-sample 2x1", 0, 0x00);
    zt::TempDir dir;
    zt::write_file(dir / "own.zlt", own.bytes);
    // An 8-bit board: -9 before anything is decoded.
    tt::open_board(8);
    EXPECT_EQ(view_compressed_targa(dir / "own.zlt", 0, 0), ERR_BAD_FORMAT);
    expect_blank();
    // Positions out of range.
    tt::open_board(16);
    EXPECT_EQ(view_compressed_targa(dir / "own.zlt", 2049, 0), ERR_X_RANGE);
    EXPECT_EQ(view_compressed_targa(dir / "own.zlt", -2, 0), ERR_X_RANGE);
    EXPECT_EQ(view_compressed_targa(dir / "own.zlt", 0, 2049), ERR_Y_RANGE);
    EXPECT_EQ(decode_options.targa_direct, 0);
    // A short own-format header.
    zt::write_file(dir / "short.zlt", Bytes(own.bytes.begin(), own.bytes.begin() + 12));
    EXPECT_LT(view_compressed_targa(dir / "short.zlt", 0, 0), 0);
    // A tiled JPEG-in-TIFF file: -1, nothing drawn.
    zt::Picture pic = ct::make_picture(48, 16, 3, 4);
    Bytes jpeg = ct::cjpeg(pic, ct::own_tables_options(50) + " -sample 2x1");
    ct::JfifTables t = ct::tables_of(jpeg);
    ct::JtifPieces s = ct::jtif_pieces(t, 48, 16, 16, 16);
    Bytes tile = ct::scan_of(ct::cjpeg(ct::make_picture(16, 16, 3, 4), ct::own_tables_options(50) + " -sample 2x1"));
    s.tiles = {tile, tile, tile};
    zt::write_file(dir / "tiled.tif", ct::jtif_file(s));
    EXPECT_EQ(view_compressed_targa(dir / "tiled.tif", 0, 0), ERR_NO_MEMORY);
    expect_blank();
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
}

// ESC at the n-th poll: -29, and the board keeps the bands decoded so far.
TEST(TargaViewFailures, EscKeepsWhatWasDrawn) {
    File big = make_file(OWN, 1024, 1040, "-sample 2x1", 0, 0x00, 9);
    zt::TempDir dir;
    zt::write_file(dir / "big.zlt", big.bytes);
    // Bands of 1008 rows: 4 MB less the input buffer, over 4096-byte rows.
    struct E {
        int poll, rows;
    };
    for (E e : {E{1, 0}, E{2, 1008}, E{3, 1008}, E{4, 1040}}) {
        tt::open_board(32);
        ASSERT_TRUE(kbd_script("ESC@" + std::to_string(e.poll)));
        EXPECT_EQ(view_compressed_targa(dir / "big.zlt", 0, 0), ERR_ESC) << e.poll;
        expect_board(place(big, 32, 0, 0, e.rows), 32);
        EXPECT_EQ(dos_mem_used_bytes(), 0u);
    }
}

using TargaViewDecoder = zt::MachineTest;

// The decoder's services for the board: the 4 MB budget and a row table without rows.
TEST_F(TargaViewDecoder, BudgetAndRowTableOfTheBoard) {
    decode_options.targa_direct = 1;
    uint32_t budget = 0;
    EXPECT_EQ(mem_probe_free(&budget), 0);
    EXPECT_EQ(budget, 4194304u);
    CodecParams p;
    p.band_width = 640;
    p.band_height = 480;
    uint8_t** table = nullptr;
    uint16_t blocks = 9, per_block = 0;
    budget = 1000;
    ASSERT_EQ(rows_alloc(&table, &p, &budget, 32, &blocks, &per_block), 0);
    EXPECT_EQ(budget, 4194304u);
    ASSERT_NE(table, nullptr);
    for (int k = 0; k < 480; ++k) ASSERT_EQ(table[k], nullptr);
    rows_free(table, blocks, per_block);
    decode_options.targa_direct = 0;
    EXPECT_EQ(dos_mem_used_bytes(), 0u);
}

// The viewer writes no file: no temp.tmp, also where nothing may be created.
TEST(TargaViewFiles, NoTempFileEvenInAReadOnlyDirectory) {
    File f = make_file(JFIF, 40, 20, "-sample 2x1", 0, 0);
    zt::TempDir dir;
    zt::write_file(dir / "a.jpg", f.bytes);
    ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0755), 0);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir((dir / "ro").c_str()), 0);
    ::chmod((dir / "ro").c_str(), 0555);
    tt::open_board(24);
    int16_t rc = view_compressed_targa(dir / "a.jpg", 0, 0);
    ::chmod((dir / "ro").c_str(), 0755);
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(zt::file_exists(dir / "ro/temp.tmp"));
    EXPECT_FALSE(zt::file_exists(dir / "temp.tmp"));
}

// Hostile files: every one ends with 1 or a negative status, leaves no handle or memory block,
// and writes nothing outside the board's window.
TEST(TargaViewFuzz, HostileCompressedFilesEndInAStatus) {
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
    zt::TempDir dir;
    int n = 0, shown = 0;
    const int boards[] = {16, 24, 32};
    zt::fuzz_replay(seeds, 60, 131, [&](const zt::Bytes& b) {
        tt::open_board(boards[n++ % 3]);
        const int handles = dos_open_handle_count();
        zt::write_file(dir / "in", b);
        tt::MemorySnapshot outside;
        int16_t rc = view_compressed_targa(dir / "in", static_cast<int16_t>(n % 3 == 0 ? 0 : 500), 0);
        EXPECT_TRUE(rc == 1 || rc < 0) << rc;
        shown += rc == 1;
        outside.expect_unchanged();
        EXPECT_EQ(dos_mem_used_bytes(), 0u);
        EXPECT_EQ(dos_open_handle_count(), handles);
    });
    EXPECT_GT(shown, 0);
}

}  // namespace
