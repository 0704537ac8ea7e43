#pragma once
#include <cstdint>

// The decompressor's output type, one setting for the whole run (OUT_TGA24 at start).
extern int16_t OutputType;

int decomp_main(int argc, char** argv);
// Sets OutputType when the option word (after its slash, upper-cased) names a type; returns 1.
int16_t parse_output_option(const char* word);
