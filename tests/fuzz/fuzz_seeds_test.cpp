// The seed corpora of the fuzz targets, made by the codec tests' builders, cjpeg, netpbm,
// ImageMagick and the TIFF tools: every target takes every seed with its checks holding, every
// decode target turns each seed into a sound file in each of its ways, and every reader reads
// each seed in each of its ways. With ZOLT_FUZZ_SEED_DIR set the seeds
// are also written there, one folder per target, for `make fuzz`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "fuzz/targets/fuzz_target.hpp"
#include "lib/buffer/status.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace {

std::string g_where;
void record_failure(const std::string& what) { ADD_FAILURE() << g_where << ": " << what; }

// Small pictures in all three compressed kinds, as the decoders' seeds.
std::vector<zf::Bytes> compressed_seeds() {
    std::vector<zf::Bytes> s;
    zt::Picture pic = ct::make_picture(35, 21, 3, 5);
    s.push_back(ct::cjpeg(pic, "-sample 2x1"));
    s.push_back(ct::cjpeg(pic, "-sample 2x2 -restart 1 -optimize"));
    s.push_back(ct::cjpeg(pic, "-sample 1x1 -restart 2B"));
    s.push_back(ct::cjpeg(ct::make_picture(19, 9, 1, 2), "-grayscale"));
    s.push_back(ct::im_jpeg(ct::make_picture(24, 16, 3, 8), "-quality 60"));
    zf::Bytes own = ct::cjpeg(pic, ct::own_tables_options(50) + " -sample 2x1");
    s.push_back(ct::own_file(ct::scan_of(own), 35, 21, 50, 0));
    s.push_back(ct::own_file(ct::scan_of(own), 35, 21, 50, ZH_HALF_HEIGHT, 0x00));
    zf::Bytes own_full = ct::cjpeg(pic, ct::own_tables_options(30) + " -sample 1x1");
    s.push_back(ct::own_file(ct::scan_of(own_full), 35, 21, 30, ZH_FULL_CHROMA));
    ct::JfifTables t = ct::tables_of(own);
    {
        ct::JtifPieces j = ct::jtif_pieces(t, 35, 21, 35, 21);
        j.tiles.push_back(ct::scan_of(own));
        s.push_back(ct::jtif_file(j));
    }
    {
        // four tiles of 16 x 8, out of order with gaps between them
        ct::JtifPieces j = ct::jtif_pieces(t, 32, 16, 16, 8);
        for (int i = 0; i < 4; ++i)
            j.tiles.push_back(ct::scan_of(
                ct::cjpeg(ct::make_picture(16, 8, 3, unsigned(20 + i)), ct::own_tables_options(50) + " -sample 2x1")));
        j.file_order = {3, 1, 0, 2};
        j.gap = 3;
        j.orientation = 1;
        s.push_back(ct::jtif_file(j));
    }
    return s;
}

// One small file of every kind detection knows.
std::vector<zf::Bytes> detect_seeds(const std::vector<zf::Bytes>& compressed) {
    zt::TempDir d;
    auto r = zt::run(
        zt::im_convert() + " -size 9x7 -seed 3 plasma: -depth 8 x.ppm && pnmtotiff x.ppm > a.tif 2>/dev/null && " +
            "tiffcp -B a.tif b.tif && ppmtobmp x.ppm > a.bmp 2>/dev/null && ppmtobmp -os2 x.ppm > b.bmp 2>/dev/null "
            "&& " +
            "ppmtopcx x.ppm > a.pcx 2>/dev/null && " + zt::im_convert() +
            " x.ppm -colors 8 ppm:- | pamtogif > a.gif 2>/dev/null && pamtotga x.ppm > a.tga 2>/dev/null && " +
            zt::im_convert() + " x.ppm -compress RLE c.tga",
        d.path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<zf::Bytes> s;
    for (const char* f : {"a.tif", "b.tif", "a.bmp", "b.bmp", "a.pcx", "a.gif", "a.tga", "c.tga"})
        s.push_back(zt::read_file(d / f));
    s.push_back(compressed[0]);
    s.push_back(compressed[5]);
    s.push_back(compressed[8]);
    return s;
}

// Small files of every kind each raster reader takes, written by netpbm, ImageMagick and the
// TIFF tools: depths, palettes, run-length and PackBits data, both row orders, interlace.
std::map<std::string, std::vector<zf::Bytes>> reader_seeds() {
    zt::TempDir d;
    std::string im = zt::im_convert();
    auto r = zt::run(
        im + " -size 9x7 -seed 5 plasma: -depth 8 x.ppm && " + im + " x.ppm -colorspace gray -depth 8 g.pgm && " + im +
            " x.ppm -colors 16 -depth 8 p.ppm && " +
            // TGA: true colour, run-length, colour-mapped, grey, 16 and 32 bits, top row first
            "pamtotga x.ppm > a.tga 2>/dev/null && " + im + " x.ppm -compress RLE b.tga && " + im +
            " p.ppm -type Palette c.tga && " + im + " g.pgm d.tga && " + im +
            " x.ppm -depth 5 -define tga:bits-per-pixel=16 e.tga && " + im + " x.ppm -alpha set f.tga && " + im +
            " x.ppm -orient TopLeft g.tga && " +
            // TIFF: RGB, PackBits, palette, grey, 1 bit, big-endian, many strips
            "pnmtotiff x.ppm > a.tif 2>/dev/null && pnmtotiff -packbits x.ppm > b.tif 2>/dev/null && " + im +
            " p.ppm -type Palette c.tif && pnmtotiff g.pgm > d.tif 2>/dev/null && " + im +
            " x.ppm -monochrome e.tif && tiffcp -B a.tif f.tif && pnmtotiff -rowsperstrip 2 x.ppm > g.tif 2>/dev/null "
            "&& " +
            // GIF: a small table, a larger one, interlaced, a full one
            "pnmquant 4 x.ppm 2>/dev/null | pamtogif > a.gif 2>/dev/null && pamtogif p.ppm > b.gif 2>/dev/null && " +
            "pamtogif -interlace p.ppm > c.gif 2>/dev/null && pnmquant 256 x.ppm 2>/dev/null | pamtogif > d.gif "
            "2>/dev/null && " +
            // PCX: 24 bits, 8 bits with its palette, 1 bit, planes of 1 bit
            "ppmtopcx -24bit x.ppm > a.pcx 2>/dev/null && ppmtopcx -8bit p.ppm > b.pcx 2>/dev/null && " + im +
            " x.ppm -monochrome c.pcx && ppmtopcx -planes 4 p.ppm > d.pcx 2>/dev/null && " +
            // BMP: Windows 24 bits, OS/2, 8 and 4 bits with palettes, RLE8, 32 bits, top row first
            "ppmtobmp x.ppm > a.bmp 2>/dev/null && ppmtobmp -os2 x.ppm > b.bmp 2>/dev/null && ppmtobmp -bpp 8 p.ppm > "
            "c.bmp 2>/dev/null && " +
            "pnmquant 16 x.ppm 2>/dev/null | ppmtobmp -bpp 4 > d.bmp 2>/dev/null && " + im +
            " p.ppm -type Palette -compress RLE BMP3:e.bmp && " + im +
            " x.ppm -alpha set -define bmp:format=bmp4 f.bmp && " + im + " x.ppm -define bmp:top-down=true g.bmp",
        d.path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<zf::Bytes>> s;
    for (const char* f : {"a", "b", "c", "d", "e", "f", "g"}) {
        for (const char* ext : {"tga", "tif", "gif", "pcx", "bmp"}) {
            std::string name = std::string(f) + "." + ext;
            if (zt::file_exists(d / name)) s[std::string("read_") + ext].push_back(zt::read_file(d / name));
        }
    }
    return s;
}

const zf::Target* target(const std::string& name) {
    for (const auto& t : zf::targets())
        if (name == t.name) return &t;
    return nullptr;
}

TEST(FuzzSeeds, EveryTargetTakesItsSeeds) {
    zf::build_machine();
    zf::set_fail_handler(record_failure);
    std::vector<zf::Bytes> compressed = compressed_seeds();
    std::map<std::string, std::vector<zf::Bytes>> seeds;
    seeds["detect"] = detect_seeds(compressed);
    for (const char* t : {"decode_tga", "decode_8bit", "decode_bmp24", "decode_tif24"}) seeds[t] = compressed;
    for (auto& [name, files] : reader_seeds()) seeds[name] = files;
    seeds["compress_tga"] = seeds["read_tga"];
    // The viewer's inputs: the kind byte (own format and both JPEG kinds share one viewer,
    // which reads the file's mode itself), the board byte (every other seed on the TARGA
    // board), then the file.
    const std::pair<const char*, uint8_t> kinds[] = {{"decode_tga", 0}, {"read_tga", 3}, {"read_tif", 4},
                                                     {"read_gif", 5},   {"read_pcx", 6}, {"read_bmp", 7}};
    for (const auto& [from, kind] : kinds)
        for (const zf::Bytes& f : seeds[from]) {
            zf::Bytes b = {kind, uint8_t(seeds["view"].size() & 1)};
            b.insert(b.end(), f.begin(), f.end());
            seeds["view"].push_back(b);
        }
    // The viewer program's inputs: a command line, then every third of the viewer's files.
    const char* const lines[] = {"IN.DAT /T1", "*.* /TA", "in.dat /X20 /Y20 /V640"};
    for (size_t i = 0; i < seeds["view"].size(); i += 3) {
        std::string line = std::string(lines[i / 3 % 3]) + "\n";
        zf::Bytes b(line.begin(), line.end());
        b.insert(b.end(), seeds["view"][i].begin() + 2, seeds["view"][i].end());
        seeds["view_main"].push_back(b);
    }
    // The compressor from every source kind: the job byte (source kind, then output kind and
    // palette), the quality byte, then the file.
    const std::pair<const char*, uint8_t> sources[] = {
        {"read_tga", 0}, {"read_tif", 1}, {"read_pcx", 2}, {"read_gif", 3}, {"read_bmp", 4}};
    const uint8_t qualities[] = {0, 50, 75, 4, 200, 9};
    for (const auto& [from, kind] : sources)
        for (const zf::Bytes& f : seeds[from]) {
            size_t i = seeds["compress"].size();
            zf::Bytes b = {uint8_t(kind + 5 * (i % 3) + 15 * (i / 3 % 2)), qualities[i % 6]};
            b.insert(b.end(), f.begin(), f.end());
            seeds["compress"].push_back(b);
        }
    // The viewer on other machines: the adapter byte, the machine byte, then a viewer's input
    // without its board byte.
    for (size_t i = 0; i < seeds["view"].size(); i += 2) {
        const zf::Bytes& v = seeds["view"][i];
        zf::Bytes b = {uint8_t(i * 7 % 80), uint8_t(i * 13 % 128), v[0]};
        b.insert(b.end(), v.begin() + 2, v.end());
        seeds["view_machine"].push_back(b);
    }
    // The file-to-file programs: a command line, then a file.
    const char* const pack_lines[] = {"IN.DAT OUT.CMP /ZP /44", "*.* *.JPG /JF /50", "in.dat out.tif /JT /PQ3",
                                      "IN.DAT OUT.CMP /Z /MC"};
    size_t n = 0;
    for (const char* from : {"read_tga", "read_tif", "read_pcx", "read_gif", "read_bmp"})
        for (size_t i = 0; i < seeds[from].size(); i += 2, ++n) {
            std::string line = std::string(pack_lines[n % 4]) + "\n";
            zf::Bytes b(line.begin(), line.end());
            b.insert(b.end(), seeds[from][i].begin(), seeds[from][i].end());
            seeds["pack_main"].push_back(b);
        }
    const char* const unpack_lines[] = {"IN.DAT OUT.TGA",      "*.DAT *.BMP /BMP8", "in.dat o.tif /TIF24",
                                        "IN.DAT O.GIF /GIF",   "IN.DAT O.PCX /PCX", "IN.DAT O.BMP /PM24",
                                        "IN.DAT O.TGA /TGA16", "IN.DAT O.TIF /TIF8"};
    for (size_t i = 0; i < compressed.size(); ++i) {
        std::string line = std::string(unpack_lines[i % 8]) + "\n";
        zf::Bytes b(line.begin(), line.end());
        b.insert(b.end(), compressed[i].begin(), compressed[i].end());
        seeds["unpack_main"].push_back(b);
    }
    ASSERT_EQ(seeds.size(), zf::targets().size()) << "a target without seeds";

    for (const auto& [name, files] : seeds) {
        const zf::Target* t = target(name);
        ASSERT_NE(t, nullptr) << name;
        bool decodes = name.rfind("decode_", 0) == 0, reads = name.rfind("read_", 0) == 0,
             packs = name == "compress_tga";
        for (size_t i = 0; i < files.size(); ++i) {
            // Bytes after the end of the picture leave it as it is; they walk the target's
            // ways, which the input's length chooses.
            for (size_t pad = 0; pad < (decodes ? 7u : reads ? 5u : packs ? 4u : 1u); ++pad) {
                zf::Bytes b = files[i];
                b.insert(b.end(), pad, 0);
                g_where = name + " seed " + std::to_string(i) + " + " + std::to_string(pad);
                t->fn(b.data(), b.size());
                // The conversion loads refuse fewer than 8 bits a pixel, stream storage refuses
                // run-length data, a PCX file's palette is found from its end, and the board
                // shows no tiled JPEG-in-TIFF file.
                bool tiled_on_board =
                    name == "view" && b.size() > 1 && (b[1] & 1) && zf::last_status() == ERR_NO_MEMORY;
                // The viewer on a machine of the input's choosing may lack the memory or the
                // adapter a picture needs.
                if (zf::last_status() != ERR_SOURCE_BITS && !(name == "read_pcx" && pad > 0) && !tiled_on_board &&
                    name != "view_machine") {
                    EXPECT_EQ(zf::last_status(), 1) << g_where;
                }
            }
        }
    }
    zf::set_fail_handler(nullptr);

    if (const char* out = std::getenv("ZOLT_FUZZ_SEED_DIR")) {
        for (const auto& [name, files] : seeds) {
            std::string dir = std::string(out) + "/" + name;
            std::filesystem::create_directories(dir);
            for (size_t i = 0; i < files.size(); ++i) zt::write_file(dir + "/seed-" + std::to_string(i), files[i]);
        }
    }
}

}  // namespace
