// Own-format, JFIF and JPEG-in-TIFF files decoded straight into the TARGA board's memory.
#pragma once
#include <cstdint>
#include <string>

// Shows the file with its bottom-left pixel at board column x, line y (-1: the own-format
// header's origin, else 0). At the origin a picture larger than the 512 x 480 screen is
// shrunk while it is decoded. 1, or the file-type probe's result, ERR_X_RANGE, ERR_Y_RANGE,
// ERR_SRC_OPEN, ERR_READ, ERR_BAD_FORMAT (a board of 1 byte a pixel), ERR_ESC, ERR_NO_MEMORY
// (no input buffer, or a band narrower than the picture) or the codec's status. The board
// keeps what was drawn.
[[nodiscard]] int16_t view_compressed_targa(const std::string& path, int16_t x, int16_t y);
