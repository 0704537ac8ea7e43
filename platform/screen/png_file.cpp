/*
 * Encodes a frame's RGB pixels as an 8-bit PNG file through libpng, or reports failure for every
 * call when built without it. A file left by a failed write is removed.
 */
#include "platform/screen/png_file.hpp"

#include <cstdio>

#ifdef ZOLT_HAVE_PNG
#include <png.h>
#endif

#ifdef ZOLT_HAVE_PNG

bool png_available() { return true; }

namespace {

// Everything libpng allocates lives in the write struct, so a failure (reported through
// setjmp/longjmp, which skips no C++ destructors here) only needs the struct and the file
// released.
bool write_rows(std::FILE* fp, const Frame& f) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng jumps back here on any error after this point, so the cleanup runs once and returns
    // false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < f.height; ++y)
        png_write_row(png, const_cast<png_bytep>(f.rgb.data() + size_t(y) * f.width * 3));
    // No info is passed at the end, so no chunks follow the image data.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool png_write_frame(const std::string& path, const Frame& f) {
    // The size check keeps every row inside rgb: a 320 by 200 frame needs exactly 192000 bytes.
    if (!f.has_pixels() || f.width <= 0 || f.height <= 0 || f.rgb.size() != size_t(f.width) * size_t(f.height) * 3)
        return false;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    bool ok = write_rows(fp, f);
    // A failed close can lose buffered data, so it makes the write fail as well.
    if (std::fclose(fp) != 0) ok = false;
    // Removes the incomplete file, so a failed frame leaves no file behind.
    if (!ok) std::remove(path.c_str());
    return ok;
}

#else

bool png_available() { return false; }
bool png_write_frame(const std::string&, const Frame&) { return false; }

#endif
