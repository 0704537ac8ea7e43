// The viewers of one file each: the raster formats on the VGA screen and on the TARGA board,
// and the compressed formats on the VGA screen. Each returns 1 when the picture is shown, or
// the negative status of what failed.
#pragma once
#include <cstdint>
#include <string>

// Raster viewers: (path, width limit, height limit, x, y). A non-zero limit asks for the
// picture resized to that size; x and y are the screen position (0, 0: the picture's own or
// the default one). A picture that fits and whose colours the screen can show is read
// straight to the screen; any other is read into an image buffer, reduced to 256 colours
// where the screen needs it, and shown fitted to the screen.
[[nodiscard]] int16_t view_tga_vga(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                   int16_t y);
[[nodiscard]] int16_t view_tif_vga(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                   int16_t y);
[[nodiscard]] int16_t view_bmp_vga(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                   int16_t y);
[[nodiscard]] int16_t view_gif_vga(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                   int16_t y);
[[nodiscard]] int16_t view_pcx_vga(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                   int16_t y);

[[nodiscard]] int16_t view_tga_targa(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                     int16_t y);
[[nodiscard]] int16_t view_tif_targa(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                     int16_t y);
[[nodiscard]] int16_t view_bmp_targa(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                     int16_t y);
[[nodiscard]] int16_t view_gif_targa(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                     int16_t y);
[[nodiscard]] int16_t view_pcx_targa(const std::string& path, int16_t width_limit, int16_t height_limit, int16_t x,
                                     int16_t y);

// An own-format, JFIF or JPEG-in-TIFF file on the VGA screen through the decode driver:
// palette and grey pictures (and own-format colour ones in HiColor) are drawn while they are
// decoded; the others are decoded into an image buffer and shown, squeezed on each axis that
// is larger than the screen. x and y outside 0..2048 give ERR_X_RANGE or ERR_Y_RANGE. No file
// is created.
[[nodiscard]] int16_t view_compressed_vga(const std::string& path, int16_t x, int16_t y);
