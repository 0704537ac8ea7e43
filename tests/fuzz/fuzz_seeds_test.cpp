// The seed corpora of the fuzz targets, made by the codec tests' builders, cjpeg, netpbm and
// ImageMagick: every target takes every seed with its checks holding, and every decode target
// turns each seed into a sound file in each of its ways. With ZOLT_FUZZ_SEED_DIR set the seeds
// are also written there, one folder per target, for `make fuzz`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "codec/codec_test_support.hpp"
#include "fuzz/targets/fuzz_target.hpp"
#include "support/test_support.hpp"

namespace {

std::string g_where;
void record_failure(const std::string& what) { ADD_FAILURE() << g_where << ": " << what; }

// Small pictures in all three compressed kinds, as the decoders' seeds.
std::vector<zf::Bytes> compressed_seeds() {
    std::vector<zf::Bytes> s;
    ct::Picture pic = ct::make_picture(35, 21, 3, 5);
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
        ct::JtifSpec j = ct::jtif_spec(t, 35, 21, 35, 21);
        j.tiles.push_back(ct::scan_of(own));
        s.push_back(ct::jtif_file(j));
    }
    {
        // four tiles of 16 x 8, out of order with gaps between them
        ct::JtifSpec j = ct::jtif_spec(t, 32, 16, 16, 8);
        for (int i = 0; i < 4; ++i)
            j.tiles.push_back(ct::scan_of(ct::cjpeg(ct::make_picture(16, 8, 3, unsigned(20 + i)),
                                                    ct::own_tables_options(50) + " -sample 2x1")));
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
    auto r = zt::run(zt::im_convert() + " -size 9x7 -seed 3 plasma: -depth 8 x.ppm && pnmtotiff x.ppm > a.tif 2>/dev/null && " +
                         "tiffcp -B a.tif b.tif && ppmtobmp x.ppm > a.bmp 2>/dev/null && ppmtobmp -os2 x.ppm > b.bmp 2>/dev/null && " +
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
    ASSERT_EQ(seeds.size(), zf::targets().size()) << "a target without seeds";

    for (const auto& [name, files] : seeds) {
        const zf::Target* t = target(name);
        ASSERT_NE(t, nullptr) << name;
        bool decodes = name != "detect";
        for (size_t i = 0; i < files.size(); ++i) {
            // Bytes after the end of the picture leave it as it is; they walk the target's
            // ways, which the input's length chooses.
            for (size_t pad = 0; pad < (decodes ? 7u : 1u); ++pad) {
                zf::Bytes b = files[i];
                b.insert(b.end(), pad, 0);
                g_where = name + " seed " + std::to_string(i) + " + " + std::to_string(pad);
                t->fn(b.data(), b.size());
                EXPECT_EQ(zf::last_status(), 1) << g_where;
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
