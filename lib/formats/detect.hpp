// Recognising an image file by its first bytes.
#pragma once
#include <cstdint>
#include <string>

enum ImageFormat : uint8_t {
    FMT_PCX = 1,
    FMT_GIF = 2,
    FMT_TIF = 3,  // TIFF, uncompressed or PackBits
    FMT_TGA = 4,
    FMT_ZOLT = 5,  // the system's own compressed format
    FMT_BMP = 6,
    FMT_JFIF = 10,
    FMT_JTIF = 11,     // TIFF with JPEG (compression 6)
    FMT_BMP_ALT = 14,  // taken as BMP by the dispatchers; nothing produces it
};

struct ImageInfo {
    uint8_t format = 0;
    char name[13] = {};  // not used by the detection
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bits = 0;
    uint32_t length = 0;
};

enum ProbeKind : int16_t {
    PROBE_ZOLT = 1,
    PROBE_JFIF = 2,
    PROBE_JTIF = 3,
    PROBE_GIF = -1,
    PROBE_PCX = -2,
    PROBE_TIF = -3,
    PROBE_BMP = -4,
    PROBE_TGA = -5,
    PROBE_NONE = -100,
};

// Header values that probe_file_type leaves for the decode driver, the viewers and the
// compressor.
extern int16_t probe_tga_depth;
extern int16_t probe_bits;
extern int16_t probe_width;
extern int16_t probe_height;
extern int16_t zolt_map_type;
extern int16_t zolt_image_type;
void probe_globals_reset();

// 1 (identified), ERR_OPEN, ERR_READ (empty file) or ERR_BAD_FORMAT.
[[nodiscard]] int16_t read_image_info(const std::string& path, ImageInfo* info);
[[nodiscard]] int16_t probe_file_type(const std::string& path);
