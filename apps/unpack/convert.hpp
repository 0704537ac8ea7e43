// The decompressor's conversion drivers: each decodes one compressed file and writes it in
// the output type asked for. They return 1 or a negative status.
#pragma once
#include <cstdint>
#include <string>

enum OutputType : int16_t {
    OUT_TGA8 = 0,
    OUT_TGA16 = 1,
    OUT_TGA24 = 2,
    OUT_TGA32 = 3,
    OUT_BMP4 = 4,
    OUT_BMP8 = 5,
    OUT_TIF8 = 7,
    OUT_TIF24 = 8,
    OUT_PCX = 9,
    OUT_GIF = 10,
    OUT_BMP24 = 24,
    OUT_PM4 = 104,
    OUT_PM8 = 108,
    OUT_PM24 = 124,
};

int16_t convert_to_tga(const std::string& src, const std::string& dst, int16_t type);
int16_t convert_to_bmp(const std::string& src, const std::string& dst, int16_t type);
int16_t convert_to_tif(const std::string& src, const std::string& dst, int16_t type);
int16_t convert_to_pcx(const std::string& src, const std::string& dst, int16_t type);
int16_t convert_to_gif(const std::string& src, const std::string& dst, int16_t type);
