// ZOLTPACK's main program: the option words, the loop over the matches of the source pattern,
// the progress and error lines.
#pragma once
#include <cstdint>

// The compressor's three option settings, set while the option words are read and then the
// same for every file of the run.
struct CompressSettings {
    int16_t format = 0;        // CompressFormat: CF_ZOLT at start
    int16_t quality = -1;      // 1..255, or a preset -1..-9 (/PQ1 at start)
    int16_t save_palette = 1;  // the own format carries the VGA palette
};
extern CompressSettings compress_settings;

// One option word after its slash, already upper-cased: one of the 17 words, compared whole,
// or a number 1..255 (read as atoi does, saturating). 1, or -2 for anything else.
[[nodiscard]] int16_t parse_compress_option(const char* word);

int comp_main(int argc, char** argv);
