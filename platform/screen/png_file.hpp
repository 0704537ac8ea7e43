// Frames as PNG files (8-bit RGB), through libpng. Without libpng at build time nothing can
// be written and png_available() says so.
#pragma once
#include <string>

#include "platform/screen/frame.hpp"

bool png_available();
// Writes a frame's pixels; false when it has none or the file cannot be written.
bool png_write_frame(const std::string& path, const Frame& f);
