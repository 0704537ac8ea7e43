// Every writer, from every source depth and row order it takes, read back by an outside
// reader (netpbm, libtiff, giflib, ImageMagick): the pixels must be the picture's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lib/buffer/status.hpp"
#include "lib/formats/bmp_write.hpp"
#include "lib/formats/gif_write.hpp"
#include "lib/formats/pcx_write.hpp"
#include "lib/formats/tga_write.hpp"
#include "lib/formats/tif_write.hpp"
#include "support/machine_test.hpp"
#include "writer_support.hpp"

namespace {

using zt::BufferPicture;

uint32_t grey(uint32_t v) { return v << 16 | v << 8 | v; }

// Exchanges the red and blue bytes of a 0xRRGGBB colour: 0x112233 becomes 0x332211. Any bits above
// bit 23 would land in the blue byte, so c must fit in 24 bits.
uint32_t swap_rb(uint32_t c) { return (c & 0x00FF00) | (c >> 16) | ((c & 0xFF) << 16); }

// The colour a 24-bit BMP or TIFF shows: these writers read a 16-bit word's high field as
// blue when the record's byte order is R, G, B.
uint32_t colour_rgb_order(const BufferPicture& p, int x, int y) {
    uint32_t c = zt::rgb_of(p, x, y);
    return p.bits == 16 && p.byte_order == 0 ? swap_rb(c) : c;
}

// 1-bit outputs: the index thresholds of the packing conversion.
uint32_t threshold(const BufferPicture& p, int x, int y) {
    // A source index turns white at 16 or more for 8-bit sources and at 4 or more for 4-bit ones;
    // for 1-bit sources any nonzero index is white. So an 8-bit index of 15 expects 0x000000 and
    // 16 expects 0xFFFFFF.
    uint32_t v = p.at(x, y);
    bool set = p.bits == 8 ? v >= 16 : p.bits == 4 ? v >= 4 : v != 0;
    return set ? 0xFFFFFF : 0;
}

// The expected grey of a 4-bit BMP. An 8-bit index keeps only its high nibble, and both depths are
// scaled by 16. For example, 8-bit index 200 gives 12, then 192, then 0xC0C0C0. A 4-bit index 15
// gives 0xF0F0F0.
uint32_t bmp4(const BufferPicture& p, int x, int y) {
    uint32_t v = p.at(x, y);
    if (p.bits == 1) return v ? 0xFFFFFF : 0;
    return grey(16 * (p.bits == 8 ? v >> 4 : v));
}

// Unlike bmp4, an 8-bit source's nibble is scaled by 17, so 15 reaches 255. Index 200 gives 12 ×
// 17 = 204, which is 0xCCCCCC. A 4-bit source expects its own palette colour.
uint32_t pcx4(const BufferPicture& p, int x, int y) {
    uint32_t v = p.at(x, y);
    if (p.bits == 1) return v ? 0xFFFFFF : 0;
    if (p.bits == 8) return grey(17 * (v >> 4));
    return zt::rgb_of(p, x, y);
}

// Keeps the top 5 bits of each channel, placed in the low bits of each byte, because a 16-bit TGA
// reads back at maxval 31. For example, 0xFF8040 gives 0x1F1008. A 16-bit source round-trips,
// since rgb_of widens f to f*8+7 and >>3 recovers f.
uint32_t five_bits(const BufferPicture& p, int x, int y) {
    uint32_t c = zt::rgb_of(p, x, y);
    return ((c >> 19) & 31) << 16 | ((c >> 11) & 31) << 8 | ((c >> 3) & 31);
}

// One writer under test. The write callback returns 1 on success. The expect callback gives the
// 0xRRGGBB that the reader must report for a source pixel.
struct Output {
    const char* name;
    std::function<int16_t(const std::string&, VBuf*)> write;
    std::string reader;  // outside command; the file's path follows it
    bool deep_sources;   // takes 16, 24 and 32-bit sources without reducing
    std::function<uint32_t(const BufferPicture&, int, int)> expect;
};

std::vector<Output> outputs() {
    // Indexed sources expect their palette entry, and deep sources expect their own colour; both
    // come from rgb_of.
    auto idx = [](const BufferPicture& p, int x, int y) { return zt::rgb_of(p, x, y); };
    auto col = [](const BufferPicture& p, int x, int y) { return zt::rgb_of(p, x, y); };
    // deep_sources decides which of these outputs also receive 16, 24 and 32-bit sources. With 6
    // deep outputs at 54 cases each and 11 others at 18, the main test writes 522 files.
    return {
        {"tga8", [](auto& f, VBuf* v) { return tga_write(f, v, 8); }, "tgatoppm", false, idx},
        {"tga16", [](auto& f, VBuf* v) { return tga_write(f, v, 16); }, "tgatoppm", true, five_bits},
        {"tga24", [](auto& f, VBuf* v) { return tga_write(f, v, 24); }, "tgatoppm", true, col},
        {"tga32", [](auto& f, VBuf* v) { return tga_write(f, v, 32); }, "tgatoppm", true, col},
        {"tif1", [](auto& f, VBuf* v) { return tif_write(f, v, 1); }, "tifftopnm", false, threshold},
        {"tif8", [](auto& f, VBuf* v) { return tif_write(f, v, 8); }, "tifftopnm", false, idx},
        {"tif24", [](auto& f, VBuf* v) { return tif_write(f, v, 24); }, "tifftopnm", true, colour_rgb_order},
        {"bmp4", [](auto& f, VBuf* v) { return bmp_write(f, v, 4, BMP_STYLE_WINDOWS); }, "bmptopnm", false, bmp4},
        {"bmp8", [](auto& f, VBuf* v) { return bmp_write(f, v, 8, BMP_STYLE_WINDOWS); }, "bmptopnm", false, idx},
        {"bmp24", [](auto& f, VBuf* v) { return bmp_write(f, v, 24, BMP_STYLE_WINDOWS); }, "bmptopnm", true,
         colour_rgb_order},
        {"pm4", [](auto& f, VBuf* v) { return bmp_write(f, v, 4, BMP_STYLE_OS2); }, "bmptopnm", false, bmp4},
        {"pm8", [](auto& f, VBuf* v) { return bmp_write(f, v, 8, BMP_STYLE_OS2); }, "bmptopnm", false, idx},
        {"pm24", [](auto& f, VBuf* v) { return bmp_write(f, v, 24, BMP_STYLE_OS2); }, "bmptopnm", true,
         colour_rgb_order},
        {"pcx1", [](auto& f, VBuf* v) { return pcx_write(f, v, 1); }, "pcxtoppm", false, threshold},
        {"pcx4", [](auto& f, VBuf* v) { return pcx_write(f, v, 4); }, "pcxtoppm", false, pcx4},
        {"pcx8", [](auto& f, VBuf* v) { return pcx_write(f, v, 8); }, "pcxtoppm", false, idx},
        {"gif8", [](auto& f, VBuf* v) { return gif_write(f, v, 8); }, "giftopnm", false, idx},
    };
}

// A failed decode or a wrong size stops the check at once, because ASSERT returns from this
// function. Pixel mismatches are reported but capped at three, so a badly broken file does not
// flood the log. got.rgb is indexed top row first, like p.px.
void check_pixels(const BufferPicture& p, const zt::Pnm& got, const Output& o, const std::string& what) {
    ASSERT_TRUE(got.ok) << what << ": " << got.err;
    ASSERT_EQ(got.w, p.w) << what;
    ASSERT_EQ(got.h, p.h) << what;
    int bad = 0;
    for (int y = 0; y < p.h && bad < 3; ++y)
        for (int x = 0; x < p.w && bad < 3; ++x) {
            uint32_t want = o.expect(p, x, y);
            uint32_t have = got.rgb[size_t(y) * p.w + x];
            if (want != have) {
                ++bad;
                ADD_FAILURE() << what << " pixel " << x << "," << y << ": got " << std::hex << have << " want " << want;
            }
        }
}

using WriterOracle = zt::MachineTest;

// Every file is written first. All readers then run in a single shell, and only after that are the
// pixels compared, so no outside process is started per file.
TEST_F(WriterOracle, EveryOutputOfEverySourceReadsBackAsThePicture) {
    zt::TempDir dir;
    struct Shape {
        int w, h;
    } shapes[] = {{37, 23}, {1, 3}, {6, 1}};
    struct Written {
        BufferPicture p;
        const Output* o;
        std::string what, file;
    };
    std::vector<Written> written;
    std::vector<Output> outs = outputs();
    for (const Output& o : outs) {
        for (int bits : {1, 4, 8, 16, 24, 32}) {
            // Outputs that do not take deep sources are tried only with 1, 4 and 8-bit pictures.
            if (bits > 8 && !o.deep_sources) continue;
            for (uint8_t orient : {ORIENT_BOTTOM_UP, ORIENT_TOP_DOWN}) {
                for (uint8_t order : {0, 1}) {
                    // Byte order 1 is tried only for sources above 8 bits; for indexed sources
                    // only order 0 is used.
                    if (bits <= 8 && order) continue;
                    for (const Shape& s : shapes) {
                        zt::fresh_machine();
                        Written w{zt::pattern_picture(s.w, s.h, bits, orient, order), &o, "", ""};
                        VBuf v;
                        ASSERT_TRUE(zt::make_vbuf(w.p, &v));
                        w.what = std::string(o.name) + " from " + std::to_string(bits) + " bits, " +
                                 std::to_string(s.w) + "x" + std::to_string(s.h) + ", orientation " +
                                 std::to_string(orient) + ", byte order " + std::to_string(order);
                        // written.size() is still this file's index, so every case gets its own
                        // path.
                        w.file = dir / (std::string(o.name) + "_" + std::to_string(written.size()));
                        ASSERT_EQ(o.write(w.file, &v), 1) << w.what;
                        // The buffer is freed as soon as the file is written; the Written record
                        // keeps its own BufferPicture for the later comparison.
                        vbuf_free(&v);
                        written.push_back(w);
                    }
                }
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> reads;
    for (const Written& w : written)
        reads.push_back({w.o->reader + " " + zt::sh_quote(w.file) + " 2>/dev/null", w.file + ".pnm"});
    zt::run_readers(reads);
    for (const Written& w : written) check_pixels(w.p, zt::parse_pnm(zt::read_file(w.file + ".pnm")), *w.o, w.what);
}

// A deep picture written with 8 bits is reduced once, the same way by every writer: each
// 8-bit file shows the same pixels, with at most 256 colours, close to the original.
TEST_F(WriterOracle, DeepPicturesReduceAlikeInEveryEightBitWriter) {
    zt::TempDir dir;
    // A fixed seed makes the 61×47 plasma the same on every run. It is saved as 8-bit PPM and
    // serves both as the source and as the reference for pnmpsnr.
    std::string im = zt::im_convert();
    std::string src = dir / "plasma.ppm";
    ASSERT_EQ(zt::run(im + " -seed 77 -size 61x47 plasma:fractal -depth 8 " + zt::sh_quote("ppm:" + src)).status, 0);
    zt::Pnm orig = zt::read_pnm("cat " + zt::sh_quote(src));
    ASSERT_TRUE(orig.ok);

    BufferPicture p;
    p.w = orig.w;
    p.h = orig.h;
    p.bits = 24;
    p.orientation = ORIENT_BOTTOM_UP;
    // With byte order 1, the 24 and 32-bit rows are stored B, G, R, while px keeps 0xRRGGBB from
    // the decoded PPM.
    p.byte_order = 1;
    p.px = orig.rgb;

    struct Eight {
        const char* name;
        std::function<int16_t(const std::string&, VBuf*)> write;
        const char* reader;
    } eights[] = {
        {"a.tga", [](auto& f, VBuf* v) { return tga_write(f, v, 8); }, "tgatoppm"},
        {"a.tif", [](auto& f, VBuf* v) { return tif_write(f, v, 8); }, "tifftopnm"},
        {"a.bmp", [](auto& f, VBuf* v) { return bmp_write(f, v, 8, BMP_STYLE_WINDOWS); }, "bmptopnm"},
        {"b.bmp", [](auto& f, VBuf* v) { return bmp_write(f, v, 8, BMP_STYLE_OS2); }, "bmptopnm"},
        {"a.pcx", [](auto& f, VBuf* v) { return pcx_write(f, v, 8); }, "pcxtoppm"},
        {"a.gif", [](auto& f, VBuf* v) { return gif_write(f, v, 8); }, "giftopnm"},
    };
    std::vector<uint32_t> first;
    // For 16 bits, each colour is cut to 5 bits per channel with red in bits 10–14, the layout
    // rgb_of reads. For example, 0xFF8040 becomes 31<<10 | 16<<5 | 8, which is 0x7E08.
    for (int depth : {24, 32, 16}) {
        BufferPicture q = p;
        q.bits = depth;
        if (depth == 16) {
            for (auto& c : q.px) c = ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31);
        }
        // The reference is reset for each depth, so writers are compared only with each other at
        // the same source depth.
        first.clear();
        for (const Eight& e : eights) {
            zt::fresh_machine();
            VBuf v;
            ASSERT_TRUE(zt::make_vbuf(q, &v));
            std::string f = dir / e.name;
            ASSERT_EQ(e.write(f, &v), 1) << e.name;
            // The caller's image is left as it was.
            EXPECT_EQ(v.bits, depth);
            vbuf_free(&v);
            zt::Pnm got = zt::read_pnm(std::string(e.reader) + " " + zt::sh_quote(f));
            ASSERT_TRUE(got.ok) << e.name << got.err;
            // The first writer of each depth sets the reference. Its decode is saved again to
            // eight.ppm so that identify's %k can count the distinct colours.
            if (first.empty()) {
                first = got.rgb;
                std::string ppm = dir / "eight.ppm";
                ASSERT_EQ(zt::run(std::string(e.reader) + " " + zt::sh_quote(f) + " > " + zt::sh_quote(ppm)).status, 0);
                auto colours = zt::run(zt::im_identify() + " -format %k " + zt::sh_quote(ppm));
                EXPECT_LE(std::atoi(colours.out.c_str()), 256);
                // PSNR is skipped at 16 bits, because src still holds the 8-bit picture rather
                // than the 5-bit one that was written.
                if (depth != 16) {
                    auto psnr = zt::run("pnmpsnr " + zt::sh_quote(src) + " " + zt::sh_quote(ppm) + " -machine");
                    // "Y Cb Cr" or "R G B" figures: each must be above 20 dB.
                    std::vector<double> db;
                    // Every number in pnmpsnr's output is collected. A character where strtod
                    // parses nothing is skipped one at a time.
                    for (char* s = psnr.out.data(); *s;) {
                        char* end;
                        double d = std::strtod(s, &end);
                        if (end == s) {
                            ++s;
                            continue;
                        }
                        db.push_back(d);
                        s = end;
                    }
                    ASSERT_FALSE(db.empty()) << psnr.out << psnr.err;
                    for (double d : db) EXPECT_GT(d, 20.0) << psnr.out;
                }
            } else {
                // Every later writer must decode to exactly the reference pixels.
                EXPECT_EQ(got.rgb, first) << e.name << " from " << depth << " bits";
            }
        }
    }
}

TEST_F(WriterOracle, TiffToolsSeeTheFixedLayout) {
    zt::TempDir dir;
    for (int bits : {1, 8, 24}) {
        // 1-bit and 8-bit TIFFs are written from an 8-bit source, and 24-bit TIFFs from a 24-bit
        // source with byte order 1.
        BufferPicture p = zt::pattern_picture(37, 23, bits == 24 ? 24 : 8, ORIENT_TOP_DOWN, 1);
        VBuf v;
        ASSERT_TRUE(zt::make_vbuf(p, &v));
        std::string f = dir / "t.tif";
        ASSERT_EQ(tif_write(f, &v, int16_t(bits)), 1);
        vbuf_free(&v);
        auto info = zt::run("tiffinfo " + zt::sh_quote(f));
        EXPECT_EQ(info.status, 0) << info.err;
        // The one message: the strip's byte count is left to the reader.
        std::string err = info.err;
        size_t at = err.find("StripByteCounts");
        ASSERT_NE(at, std::string::npos) << err;
        // The first newline must be the last character, so stderr holds exactly one line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        auto dump = zt::run("tiffdump " + zt::sh_quote(f));
        // The single strip must start at offset 1716 in the 8-bit file and at 168 in the 1-bit and
        // 24-bit files.
        EXPECT_NE(
            dump.out.find(bits == 8 ? "StripOffsets (273) LONG (4) 1<1716>" : "StripOffsets (273) LONG (4) 1<168>"),
            std::string::npos)
            << dump.out;
        EXPECT_EQ(dump.out.find("RowsPerStrip"), std::string::npos);
        EXPECT_EQ(dump.out.find("StripByteCounts"), std::string::npos);
    }
}

TEST_F(WriterOracle, GifSubBlocksAndManyCodesPassGiflib) {
    zt::TempDir dir;
    // A noisy 8-bit picture fills the code table several times; a flat one makes long strings.
    for (int kind : {0, 1}) {
        zt::fresh_machine();
        // pattern_picture supplies the palette, and its pixels are replaced below.
        BufferPicture p = zt::pattern_picture(301, 97, 8, ORIENT_BOTTOM_UP);
        uint32_t seed = 12345;
        for (auto& v : p.px) {
            // The generator has a fixed seed, so both pictures are the same on every run. Bits
            // 16–23 supply the noisy indices. The flat picture is index 0, or 3 where the value is
            // divisible by 7.
            seed = seed * 1103515245 + 12345;
            v = kind ? (seed >> 16) & 0xFF : ((seed >> 16) % 7 == 0 ? 3 : 0);
        }
        VBuf v;
        ASSERT_TRUE(zt::make_vbuf(p, &v));
        std::string f = dir / (kind ? "noisy.gif" : "flat.gif");
        ASSERT_EQ(gif_write(f, &v, 8), 1);
        vbuf_free(&v);
        // write is left null, because only expect is used by check_pixels.
        Output o{"gif", nullptr, "giftopnm", false,
                 [](const BufferPicture& q, int x, int y) { return zt::rgb_of(q, x, y); }};
        check_pixels(p, zt::read_pnm("giftopnm " + zt::sh_quote(f)), o, "gif kind " + std::to_string(kind));
        auto text = zt::run("giftext " + zt::sh_quote(f));
        EXPECT_EQ(text.status, 0);
        EXPECT_NE(text.out.find("terminated normally"), std::string::npos) << text.out;
        // Sub-blocks of 254 bytes but the last, then the terminator and the trailer.
        auto bytes = zt::read_file(f);
        // The loop walks length-prefixed sub-blocks, starting at the fixed offset 792, until it
        // reaches a zero length byte.
        size_t at = 792, blocks = 0;
        while (at < bytes.size() && bytes[at] != 0) {
            size_t n = bytes[at];
            size_t next = at + 1 + n;
            // Only a block followed by another non-empty block must hold 254 bytes; the last data
            // block may be shorter.
            if (next < bytes.size() && bytes[next] != 0) {
                EXPECT_EQ(n, 254u) << "block " << blocks;
            }
            at = next;
            ++blocks;
        }
        EXPECT_GT(blocks, 3u);
        // After the zero-length terminator, exactly one byte, the 0x3B trailer, must end the file.
        ASSERT_EQ(at + 2, bytes.size());
        EXPECT_EQ(bytes[at + 1], 0x3B);
    }
}

TEST_F(WriterOracle, BmpHeadersAsIdentifyAndFileSeeThem) {
    zt::TempDir dir;
    BufferPicture p = zt::pattern_picture(37, 23, 8, ORIENT_TOP_DOWN);
    VBuf v;
    ASSERT_TRUE(zt::make_vbuf(p, &v));
    std::string win = dir / "w.bmp", os2 = dir / "o.bmp";
    ASSERT_EQ(bmp_write(win, &v, 8, BMP_STYLE_WINDOWS), 1);
    ASSERT_EQ(bmp_write(os2, &v, 8, BMP_STYLE_OS2), 1);
    vbuf_free(&v);
    auto w = zt::run("file -b " + zt::sh_quote(win));
    auto o = zt::run("file -b " + zt::sh_quote(os2));
    EXPECT_NE(w.out.find("Windows 3.x"), std::string::npos) << w.out;
    EXPECT_NE(o.out.find("OS/2 1.x"), std::string::npos) << o.out;
    // One identify run prints format, width, height and colour count for both files. The check
    // below only needs "37 23" to appear once.
    auto id = zt::run(zt::im_identify() + " -format '%m %w %h %k\\n' " + zt::sh_quote(win) + " " + zt::sh_quote(os2));
    EXPECT_EQ(id.status, 0) << id.err;
    EXPECT_NE(id.out.find("37 23"), std::string::npos) << id.out;
}

// The BMP is fed rows bottom first in uneven batches, and the TIFF is fed one row at a time, top
// first. Both must decode to the picture.
TEST_F(WriterOracle, StreamedFilesReadBack) {
    zt::TempDir dir;
    BufferPicture p = zt::pattern_picture(19, 7, 24, ORIENT_BOTTOM_UP, 1);
    // Rows as the decoder gives them: B, G, R, the picture's bottom row first for the BMP and
    // its top row first for the TIFF.
    auto bgr_row = [&](int y) {
        std::vector<uint8_t> r;
        for (int x = 0; x < p.w; ++x) {
            uint32_t c = p.at(x, y);
            r.insert(r.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
        return r;
    };
    Output col{"", nullptr, "", true, [](const BufferPicture& q, int x, int y) { return zt::rgb_of(q, x, y); }};
    for (int16_t style : {BMP_STYLE_WINDOWS, BMP_STYLE_OS2}) {
        std::string f = dir / "s.bmp";
        int16_t h = bmp_wopen(f, int16_t(p.w), int16_t(p.h), style);
        ASSERT_GT(h, 0);
        std::vector<uint8_t> two;
        for (int y = p.h - 1; y >= 0; --y) {
            auto r = bgr_row(y);
            // A batch is flushed whenever y is divisible by 3. For 7 rows, y = 6 flushes 1 row, y
            // = 3 flushes rows 5–3, and y = 0 flushes rows 2–0.
            if (y % 3 == 0) {
                two.insert(two.end(), r.begin(), r.end());
                ASSERT_EQ(bmp_wrows(h, two.data(), int16_t(two.size() / r.size())), 1);
                two.clear();
            } else {
                two.insert(two.end(), r.begin(), r.end());
            }
        }
        // Closing the streamed BMP must return 0.
        EXPECT_EQ(bmp_wclose(h), 0);
        check_pixels(p, zt::read_pnm("bmptopnm " + zt::sh_quote(f)), col, "bmp stream");
    }
    std::string f = dir / "s.tif";
    int16_t h = tif_wopen(f, int16_t(p.w), int16_t(p.h), 24, nullptr);
    ASSERT_GT(h, 0);
    for (int y = 0; y < p.h; ++y) {
        auto r = bgr_row(y);
        // Each call passes one B, G, R row and the depth 24, and must return 1.
        ASSERT_EQ(tif_wrows(h, r.data(), 1, 24), 1);
    }
    (void)tif_wclose(h);  // done with the file: its close is not what is checked
    check_pixels(p, zt::read_pnm("tifftopnm " + zt::sh_quote(f)), col, "tif stream");
}

}  // namespace
