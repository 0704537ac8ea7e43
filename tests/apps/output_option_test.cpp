// The decompressor's option words: a prefix match over its table, the last word winning.
#include <gtest/gtest.h>

#include "apps/unpack/convert.hpp"
#include "apps/unpack/decomp_main.hpp"

namespace {

TEST(ParseOutputOption, PrefixTable) {
    struct {
        const char* word;
        int16_t want;
    } cases[] = {
        {"TGA8", OUT_TGA8}, {"TGA16", OUT_TGA16}, {"TGA24", OUT_TGA24}, {"TGA32", OUT_TGA32}, {"TIF24", OUT_TIF24},
        {"TIF8", OUT_TIF8}, {"BMP24", OUT_BMP24}, {"BMP8", OUT_BMP8},   {"PM24", OUT_PM24},   {"PM8", OUT_PM8},
        {"PCX", OUT_PCX},   {"GIF", OUT_GIF},     {"TGA8X", OUT_TGA8},  {"GIFS", OUT_GIF},
    };
    for (const auto& c : cases) {
        OutputType = -1;
        EXPECT_EQ(parse_output_option(c.word), 1);
        EXPECT_EQ(OutputType, c.want) << c.word;
    }
    // Words that match no entry leave the setting alone.
    for (const char* w : {"TIF", "TGA", "PM", "BMP", "", "X"}) {
        OutputType = OUT_TGA24;
        parse_output_option(w);
        EXPECT_EQ(OutputType, OUT_TGA24) << w;
    }
}

}  // namespace
