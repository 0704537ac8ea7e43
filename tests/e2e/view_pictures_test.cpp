// Every kind of file ZOLTDISP shows, on every kind of screen the machine can have: each logged
// frame read back from its PNG file by netpbm and compared, at the screen's precision, with
// an outside decode of the same file, at its place on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/buffer/reduce.hpp"
#include "lib/buffer/vbuf.hpp"
#include "platform/dos/files.hpp"
#include "support/resize_model.hpp"
#include "view/view_fixtures.hpp"
#include "view/view_test_support.hpp"

namespace {

using namespace vt_view;

// The picture the viewer shows for a deep file on a 256-colour screen: its colours reduced by
// the library's reduction (no dithering, so it is the same whatever the row order).
Picture reduced(const Picture& p) {
    zt::fresh_machine();
    VBuf src{}, dst{};
    EXPECT_EQ(vbuf_init(&src, int16_t(p.width), int16_t(p.height), 24), 0);
    EXPECT_EQ(vbuf_alloc(&src, VBUF_ALLOC_ANY), 1);
    for (int y = 0; y < p.height; ++y) vbuf_write_row(&src, p.at(0, y), int16_t(y), uint32_t(p.width) * 3);
    EXPECT_EQ(reduce_to_256(&src, &dst, 0, 256), 1);
    vbuf_free(&src);
    Picture q = p;
    std::vector<uint8_t> row(size_t(dst.row_bytes));
    for (int y = 0; y < p.height; ++y) {
        vbuf_read_row(&dst, row.data(), int16_t(y), uint32_t(dst.row_bytes));
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c) q.at(x, y)[c] = dst.palette[3 * row[x] + c];
    }
    vbuf_free(&dst);
    return q;
}

struct Screen {
    std::string name;
    std::vector<std::string> env;
    std::string args;
    bool hicolor = false;  // a HiColor mode is shown
    int board = 0;         // the TARGA board's depth, 0 for the VGA screen
    bool frames = true;    // anything is drawn
};

// Where each screen pixel of a fixture comes from: the fitted size tw x th, the source
// column of each target column and the source row (from the top) of each target row (-1:
// not drawn), and the screen line of the first target row.
struct Placement {
    int tw = 0, th = 0, top = 0;
    std::vector<int32_t> cols, rows;
};

Placement place(const Fixture& f, const Screen& s, int sw, int sh, int x, int y) {
    int w = f.want.width, h = f.want.height;
    bool compressed = f.kind == Kind::Compressed || f.kind == Kind::GreyJpeg;
    bool sink = s.board == 0 && (f.kind == Kind::GreyJpeg || f.own_palette || (f.own_colour && s.hicolor));
    Placement p;
    p.tw = w;
    p.th = h;
    if (sink) {
        // Drawn while decoded: never resized, cut at the screen's edges.
    } else if (!compressed) {
        if (w > sw || h > sh) {  // each axis to the screen
            p.tw = sw;
            p.th = sh;
        }
    } else if (s.board == 0 || (x == 0 && y == 0)) {
        p.tw = std::min(w, sw);  // only the axes that are too large
        p.th = std::min(h, sh);
    }
    p.cols = rz::columns(w, p.tw);
    p.rows = rz::rows(h, p.th);
    if (p.tw == w)
        for (int i = 0; i < w; ++i) p.cols[size_t(i)] = i;
    if (p.th == h)
        for (int i = 0; i < h; ++i) p.rows[size_t(i)] = i;
    if (s.board != 0 && !compressed && p.th != h) {
        // The board shows a buffer bottom row first: its rows are resized from the bottom up.
        std::vector<int32_t> up = rz::rows(h, p.th);
        for (int j = 0; j < p.th; ++j) p.rows[size_t(p.th - 1 - j)] = up[size_t(j)] < 0 ? -1 : h - 1 - up[size_t(j)];
    }
    p.top = sink && f.sink_top ? -y : sh - y - p.th;
    if (s.board != 0 && compressed && (p.th != h || p.tw != w)) {
        // The board's keep masks: every column and row whose mark says so is kept, rows
        // counted from the picture's bottom, and nothing is repeated. The kept rows are stacked
        // down from the top of the fitted height (up from line y when the file delivers its
        // bottom row first); what falls off the board is not drawn.
        rz::AxisModel ax(w, p.tw), ay(h, p.th);
        p.cols.clear();
        for (int l = 0; l < w; ++l)
            for (int c = p.tw == w ? 1 : ax.copies(l); c > 0; --c) p.cols.push_back(l);
        p.rows.clear();
        for (int r = 0; r < h; ++r)
            if (p.th == h || ay.copies(h - 1 - r) > 0) p.rows.push_back(r);
        int fitted = p.th == h ? h : ay.out;
        p.tw = int(p.cols.size());
        p.th = int(p.rows.size());
        p.top = f.bottom_up ? sh - y - p.th : sh - y - fitted;
    }
    return p;
}

// Checks one frame against a fixture placed at (x, y): at the screen's precision inside the
// picture, zero outside it on the VGA screen (the board keeps what earlier pictures left).
void check_frame(const Picture& frame, const Fixture& f, const Screen& s, int x, int y) {
    SCOPED_TRACE(f.name + " on " + s.name + " at " + std::to_string(x) + "," + std::to_string(y));
    ASSERT_GT(frame.width, 0);
    bool compressed = f.kind == Kind::Compressed || f.kind == Kind::GreyJpeg;
    // Deep pictures are reduced on 256-colour screens, and deep PCX pictures everywhere.
    bool pcx = f.name.substr(f.name.size() - 4) == ".pcx";
    bool reduce = f.kind == Kind::Deep && s.board == 0 && (!s.hicolor || pcx);
    const Picture& shown = s.board != 0 && f.want_board.width ? f.want_board : f.want;
    const Picture want = reduce ? reduced(shown) : shown;
    Placement p = place(f, s, frame.width, frame.height, x, y);
    // The expected screen, and which of its pixels belong to the picture.
    Picture expect{frame.width, frame.height, 3, std::vector<uint8_t>(frame.pixels.size(), 0)};
    std::vector<uint8_t> mine(size_t(frame.width) * frame.height, 0);
    for (int tr = 0; tr < p.th; ++tr)
        for (int tc = 0; tc < p.tw; ++tc) {
            int r = p.top + tr, c = x + tc, sr = p.rows[size_t(tr)], sc = p.cols[size_t(tc)];
            if (r < 0 || r >= frame.height || c < 0 || c >= frame.width || sr < 0 || sc < 0) continue;
            std::copy(want.at(sc, sr), want.at(sc, sr) + 3, expect.at(c, r));
            mine[size_t(r) * frame.width + c] = 1;
        }
    int shift = s.board == 16 || (s.board == 0 && s.hicolor) ? 3 : s.board ? 0 : 2;
    int limit = !compressed ? 0 : shift == 0 ? 3 : 1;
    // The board doubles half-height rows inside the decoder, from rows that differ from djpeg's
    // by up to 3 levels each: a few means land 5 levels off.
    if (s.board != 0 && f.want_board.width && shift == 0) limit = 5;
    bool by_psnr = compressed && shift == 2 && f.kind == Kind::Compressed;
    // Grey pictures reach a 256-colour screen through the 15-bit colour code of the nearest-
    // colour table: one 5-bit step.
    if (f.kind == Kind::GreyJpeg && shift == 2) shift = 3;
    // A file of 5-bit channels (a 16-bit TGA) is widened by the screen or the board.
    shift = std::max(shift, 8 - f.depth);
    int bad = 0, outside = 0, worst = 0;
    // Outside the picture the screen holds zero: black in HiColor and on the board, palette
    // entry 0 (one colour everywhere) on a 256-colour screen.
    const uint8_t* background = nullptr;
    Picture got_px{0, 0, 3, {}}, want_px{0, 0, 3, {}};
    for (size_t i = 0; i < mine.size(); ++i) {
        const uint8_t* g = &frame.pixels[3 * i];
        const uint8_t* e = &expect.pixels[3 * i];
        if (!mine[i]) {
            static const uint8_t black[3] = {0, 0, 0};
            if (!background) background = s.hicolor ? black : g;
            outside += !std::equal(g, g + 3, background);
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            int d = std::abs((g[c] >> shift) - (e[c] >> shift));
            worst = std::max(worst, d);
            bad += d > limit;
            got_px.pixels.push_back(g[c]);
            want_px.pixels.push_back(e[c]);
        }
    }
    if (s.board == 0) {
        EXPECT_EQ(outside, 0);
    }
    EXPECT_GT(got_px.pixels.size(), 0u);
    if (by_psnr) {
        EXPECT_GT(zt::psnr(got_px, want_px), 20.0);
    } else {
        EXPECT_EQ(bad, 0) << "worst difference " << worst;
    }
}

// The fixtures of one size, made once for the whole test program.
struct FixtureSet {
    zt::TempDir dir;
    std::vector<Fixture> list;
};

const FixtureSet& fixtures(int w, int h, bool raster = true) {
    // Kept to the end of the test program, which removes their folders.
    static std::vector<std::pair<std::pair<int, int>, std::unique_ptr<FixtureSet>>> sets;
    for (auto& [size, set] : sets)
        if (size == std::make_pair(w, raster ? h : -h)) return *set;
    auto set = std::make_unique<FixtureSet>();
    zt::run("mkdir in", set->dir.path);
    set->list = make_fixtures(set->dir.path + "/in", w, h, true, raster);
    // The helpers' intermediate files are not pictures to show.
    zt::run("cd in && rm -f src.ppm q256.ppm q16.ppm q1.pbm q2.ppm", set->dir.path);
    sets.emplace_back(std::make_pair(w, raster ? h : -h), std::move(set));
    return *sets.back().second;
}

// Shows every fixture of a set on a screen and checks each frame.
void show_all(const FixtureSet& set, const Screen& s, int x = 0, int y = 0) {
    SCOPED_TRACE(s.name);
    static int runs = 0;
    std::string frames = set.dir.path + "/frames-" + std::to_string(++runs);
    std::string args = "'in/*.*' " + s.args;
    if (x || y) args += " /X" + std::to_string(x) + " /Y" + std::to_string(y);
    auto env = view_env(s.env);
    env.push_back("ZOLT_EMU_FRAMES=" + frames);
    auto r = zoltdisp(args, set.dir.path, env);
    EXPECT_EQ(r.status, DOSERR_NO_MORE);
    std::string lines;
    for (const Fixture& f : set.list) lines += viewing(s.board ? f.name : "in/" + f.name, s.board != 0);
    EXPECT_EQ(r.out, lines);
    auto files = frame_files(frames);
    if (!s.frames) {
        EXPECT_TRUE(files.empty());
        return;
    }
    ASSERT_EQ(files.size(), set.list.size());
    for (size_t i = 0; i < files.size(); ++i) check_frame(read_png(files[i]), set.list[i], s, x, y);
}

const Screen kHi640{"et4000 640", {}, "/V640", true};
const Screen kHi800{"et4000 800", {}, "/V800", true};
const Screen k1024{"et4000 1024", {}, "/V1024", false};
const Screen kNoHi{"et4000 hicolor=0", {"ZOLT_EMU_ADAPTER=et4000,hicolor=0"}, "", false};
const Screen kVga{"vga", {"ZOLT_EMU_ADAPTER=vga"}, "", false};
Screen board(int depth) {
    std::string d = std::to_string(depth);
    return {"targa " + d, {"ZOLT_EMU_TARGA=" + d, "TARGASET=T" + d}, "/TA /T1", false, depth};
}

TEST(ViewPictures, DefaultAdapterInHiColor) {
    show_all(fixtures(61, 37), kHi640);
    show_all(fixtures(61, 37), kHi800);
}

TEST(ViewPictures, DefaultAdapterAt1024In256Colours) { show_all(fixtures(61, 37), k1024); }

TEST(ViewPictures, NoHiColorDac) { show_all(fixtures(61, 37), kNoHi); }

TEST(ViewPictures, PlainVga) { show_all(fixtures(61, 37), kVga); }

TEST(ViewPictures, PlacedByXAndY) {
    show_all(fixtures(61, 37), kHi640, 10, 20);
    show_all(fixtures(61, 37), kNoHi, 7, 3);
    show_all(fixtures(61, 37), board(32), 5, 9);
}

TEST(ViewPictures, NoScreenToDrawOn) {
    show_all(fixtures(61, 37), {"ega", {"ZOLT_EMU_ADAPTER=ega"}, "", false, 0, false});
    show_all(fixtures(61, 37), {"none", {"ZOLT_EMU_ADAPTER=none"}, "", false, 0, false});
}

TEST(ViewPictures, TargaBoards) {
    for (int depth : {16, 24, 32}) show_all(fixtures(61, 37), board(depth));
}

TEST(ViewPictures, LargerThanTheScreenFitted) {
    const FixtureSet& big = fixtures(660, 490);
    show_all(big, kHi640);
    show_all(big, kNoHi);
    show_all(big, kVga);
    show_all(big, board(24));
}

// A colour compressed picture shown on 256 colours is the same frame as the 24-bit TGA that
// ZOLTUNPK makes of it, shown by ZOLTDISP: one reduction, right side up on both roads.
TEST(ViewPictures, CompressedFrameEqualsItsTgaFrame) {
    const FixtureSet& set = fixtures(61, 37);
    zt::TempDir d;
    std::string names;
    for (const Fixture& f : set.list) {
        if (f.kind != Kind::Compressed || f.own_palette) continue;  // a palette file is drawn in its palette
        std::string base = f.name.substr(0, f.name.find('.'));
        auto r = zt::zoltunpk(
            zt::sh_quote(set.dir / ("in/" + f.name)) + " " + zt::sh_quote(d / (base + ".tga")) + " /TGA24", d.path);
        ASSERT_EQ(r.status, DOSERR_NO_MORE) << r.out;
        zt::write_file(d / (base + ".jpx"), zt::read_file(set.dir / ("in/" + f.name)));
        names += base + " ";
    }
    for (const Screen& s : {k1024, kNoHi, kVga}) {
        SCOPED_TRACE(s.name);
        auto env = view_env(s.env);
        auto fa = view_env(s.env), fb = view_env(s.env);
        fa.push_back("ZOLT_EMU_FRAMES=" + d / ("a" + s.name));
        fb.push_back("ZOLT_EMU_FRAMES=" + d / ("b" + s.name));
        auto ra = zoltdisp("'*.jpx' " + s.args, d.path, fa);
        auto rb = zoltdisp("'*.tga' " + s.args, d.path, fb);
        ASSERT_EQ(ra.out.find("ERROR"), std::string::npos) << ra.out;
        ASSERT_EQ(rb.out.find("ERROR"), std::string::npos) << rb.out;
        auto a = frame_files(d / ("a" + s.name)), b = frame_files(d / ("b" + s.name));
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 0u);
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(read_png(a[i]).pixels, read_png(b[i]).pixels) << names << i;
    }
}

// One 8-bit GIF (larger than 640 x 480) and one JPEG on all six chipsets: every chipset that
// reaches a resolution gives the same frames there; and a 24-bit TGA in HiColor on each.
TEST(ViewPictures, SamePictureSameFrameOnEveryChipset) {
    zt::TempDir d;
    zt::Picture pic = ct::make_picture(700, 500, 3, 8);
    zt::write_pnm_file(d / "src.ppm", pic);
    auto r = zt::run(
        "pnmquant 256 src.ppm 2>/dev/null | ppmtogif > a.gif 2>/dev/null && pnmcut 0 0 300 200 src.ppm > s.ppm"
        " && cjpeg -outfile b.jpg s.ppm && mkdir hc && ppmtotga -rgb -norle s.ppm > hc/c.tga 2>/dev/null"
        " && rm src.ppm s.ppm",
        d.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const char* chipsets[] = {"et3000:512", "et4000", "ati", "paradise", "trident", "video7"};
    std::vector<std::pair<std::string, std::vector<std::string>>> by_size[3];  // per /V word
    const char* words[] = {"/V640", "/V800", "/V1024"};
    std::vector<std::string> hicolor;
    int runs = 0;
    for (const char* chip : chipsets) {
        for (int v = 0; v < 3; ++v) {
            std::string frames = d / ("f-" + std::to_string(runs++));
            auto env = view_env({std::string("ZOLT_EMU_ADAPTER=") + chip + ",hicolor=0", "ZOLT_EMU_FRAMES=" + frames});
            auto out = zoltdisp(std::string("'*.*' ") + words[v], d.path, env);
            EXPECT_EQ(out.out, viewing("a.gif") + viewing("b.jpg")) << chip;
            auto files = frame_files(frames);
            ASSERT_EQ(files.size(), 2u) << chip << words[v];
            std::vector<std::string> pics;
            for (auto& f : files) {
                zt::Picture p = read_png(f);
                pics.push_back(std::to_string(p.width) + "x" + std::to_string(p.height) + "|" +
                               std::string(p.pixels.begin(), p.pixels.end()));
            }
            by_size[v].push_back({chip, pics});
        }
        std::string frames = d / ("h-" + std::to_string(runs++));
        auto out = zoltdisp("hc/c.tga /V640", d.path,
                            view_env({std::string("ZOLT_EMU_ADAPTER=") + chip, "ZOLT_EMU_FRAMES=" + frames}));
        auto files = frame_files(frames);
        ASSERT_EQ(files.size(), 1u) << chip;
        zt::Picture p = read_png(files[0]);
        hicolor.push_back(std::string(p.pixels.begin(), p.pixels.end()));
    }
    // Frames of the same size must be the same frames.
    for (int v = 0; v < 3; ++v) {
        std::vector<std::pair<std::string, std::string>> seen;  // size -> first chipset's frames
        for (auto& [chip, pics] : by_size[v])
            for (size_t k = 0; k < pics.size(); ++k) {
                std::string size = pics[k].substr(0, pics[k].find('|'));
                std::string key = size + "#" + std::to_string(k);
                auto it = std::find_if(seen.begin(), seen.end(), [&](auto& e) { return e.first == key; });
                if (it == seen.end())
                    seen.push_back({key, pics[k]});
                else
                    EXPECT_TRUE(it->second == pics[k]) << chip << " " << words[v] << " frame " << k << " " << size;
            }
    }
    // An ET3000 (512 KB at most) has no room for a 640 x 480 HiColor screen: its frame is the
    // reduced picture. The other five show the same HiColor frame.
    EXPECT_FALSE(hicolor[0] == hicolor[1]);
    for (size_t i = 2; i < hicolor.size(); ++i) EXPECT_TRUE(hicolor[i] == hicolor[1]) << chipsets[i];
}

}  // namespace
