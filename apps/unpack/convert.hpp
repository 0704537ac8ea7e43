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

[[nodiscard]] int16_t convert_to_tga(const std::string& src, const std::string& dst, int16_t type);
[[nodiscard]] int16_t convert_to_bmp(const std::string& src, const std::string& dst, int16_t type);
[[nodiscard]] int16_t convert_to_tif(const std::string& src, const std::string& dst, int16_t type);
[[nodiscard]] int16_t convert_to_pcx(const std::string& src, const std::string& dst, int16_t type);
[[nodiscard]] int16_t convert_to_gif(const std::string& src, const std::string& dst, int16_t type);

// The BMP header style (BMP_STYLE_WINDOWS or BMP_STYLE_OS2) and depth that convert_to_bmp
// chose; the BMP sink reads the style.
extern int16_t bmp_style;
extern int16_t bmp_depth;

// 1 (at program start): a grey picture bound for an 8-bit type (/TGA8, /BMP8, /PM8, /TIF8, and
// /PCX and /GIF when its rows come top row first) is written row by row as it is decoded,
// its fixed grey palette mapped a level at a time; 0: it fills an 8-bit picture buffer that
// the format's whole-picture writer then writes. Both give the same bytes; tests set 0 to
// compare the roads.
extern int16_t grey_streaming;

// The row sinks through which the decode driver streams 24-bit BMP and TIFF targets. Each
// row lands at its place in the picture whatever the decode order (rows_top_down): a BMP is
// stored bottom row first, a TIFF top row first. begin gives the file handle or a failure;
// row gives 1 or the failure of a write or seek; end closes the file.
[[nodiscard]] int16_t bmp_sink_begin(const std::string& path, int16_t width, int16_t height, int16_t bits, int16_t,
                                     int16_t, int16_t direction);
[[nodiscard]] int16_t bmp_sink_row(int16_t handle, uint8_t* rows, int16_t count, int16_t bits);
[[nodiscard]] int16_t bmp_sink_end(int16_t handle);
[[nodiscard]] int16_t tif_sink_begin(const std::string& path, int16_t width, int16_t height, int16_t bits, int16_t,
                                     int16_t, int16_t direction);
[[nodiscard]] int16_t tif_sink_row(int16_t handle, uint8_t* rows, int16_t count, int16_t bits);
[[nodiscard]] int16_t tif_sink_end(int16_t handle);
