// The compress jobs, one per source format: each turns the option settings into the encode
// options, confirms the file's kind, makes the source readable row by row (a conversion load
// into the row source, or a TGA file of more than 8 bits read by the driver itself), builds
// the palette an own-format file may carry, and calls the compress driver.
#pragma once
#include <cstdint>
#include <string>

enum CompressFormat : int16_t {
    CF_ZOLT = 0,  // the own format, with or without the palette
    CF_JFIF = 1,
    CF_JTIF = 2,
    CF_ZJF = 3,  // written exactly as CF_JFIF
    CF_ZJT = 4,  // written exactly as CF_JTIF
};

// Resets the encode options and sets them from the settings. 1, ERR_BAD_FORMAT for a format
// outside 0..4, or set_quality's ERR_QUALITY.
[[nodiscard]] int16_t set_compress_options(int16_t format, int16_t quality, int16_t save_palette);

// 1 or a negative status; 0 when a conversion load failed. A job that fails before the
// driver runs creates no target.
[[nodiscard]] int16_t compress_tga(const std::string& source, const std::string& target, int16_t format,
                                   int16_t quality, int16_t save_palette);
[[nodiscard]] int16_t compress_tif(const std::string& source, const std::string& target, int16_t format,
                                   int16_t quality, int16_t save_palette);
[[nodiscard]] int16_t compress_bmp(const std::string& source, const std::string& target, int16_t format,
                                   int16_t quality, int16_t save_palette);
[[nodiscard]] int16_t compress_pcx(const std::string& source, const std::string& target, int16_t format,
                                   int16_t quality, int16_t save_palette);
[[nodiscard]] int16_t compress_gif(const std::string& source, const std::string& target, int16_t format,
                                   int16_t quality, int16_t save_palette);

// The 256-colour palette of a TGA file of more than 8 bits, built from all its pixels as
// build_palette_256 builds it for the row source; entries after the colours built are zero.
// An 8-bit file leaves the palette alone. 1, ERR_NO_MEMORY, ERR_BAD_FORMAT for a file that is
// not a TGA, ERR_READ for a row that cannot be read, or the TGA reader's status.
[[nodiscard]] int16_t tga_truecolor_palette(const std::string& source, uint8_t* palette);
