// The kept corpora of the fuzz targets (tests/fuzz/corpus/<target>/: inputs that found new
// paths, minimised, and the inputs of every mended fault) replayed through the same targets
// with the same checks, so that every run of the tests walks them under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fuzz/targets/fuzz_target.hpp"
#include "support/test_support.hpp"

namespace {

std::string g_where;
void record_failure(const std::string& what) { ADD_FAILURE() << g_where << ": " << what; }

class CorpusReplay : public testing::TestWithParam<std::string> {};

TEST_P(CorpusReplay, KeptInputsEndInAStatus) {
    const zf::Target* t = nullptr;
    for (const auto& x : zf::targets())
        if (GetParam() == x.name) t = &x;
    ASSERT_NE(t, nullptr);
    std::filesystem::path dir = std::filesystem::path(ZOLT_SRC_DIR) / "tests/fuzz/corpus" / GetParam();
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    EXPECT_FALSE(files.empty());
    zf::build_machine();
    zf::set_fail_handler(record_failure);
    for (const auto& f : files) {
        zf::Bytes b = zt::read_file(f.string());
        g_where = f.filename().string();
        t->fn(b.data(), b.size());
    }
    zf::set_fail_handler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay,
                         testing::Values("detect", "decode_tga", "decode_8bit", "decode_bmp24", "decode_tif24",
                                         "read_tga", "read_tif", "read_gif", "read_pcx", "read_bmp", "compress_tga",
                                         "view", "view_main", "compress", "view_machine", "pack_main", "unpack_main"));

}  // namespace
