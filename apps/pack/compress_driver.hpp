// The compress driver: one source image into one compressed file. The source is a TGA file of
// more than 8 bits read straight from the file (plain or run-length), or the row source that a
// job has loaded; the target is the own format (header written here), JFIF or JPEG-in-TIFF
// (headers written by the encoder). Rows are fed to the encoder band by band, halved for the
// own format's half-height mode, with ESC polled before and after each band.
#pragma once
#include <cstdint>
#include <string>

// Bytes of the half-height scratch buffer.
constexpr uint32_t HALF_HEIGHT_SCRATCH = 45056;

// palette: the job's 768 bytes; width and height: the row source's (a TGA file source gives
// its own); grey: not used here; keep 0 releases the row source at the end (and on every
// failure). 1, or ERR_NO_MEMORY (-1: no buffers, the encoder start failed, no layout for the
// depth), ERR_READ (the source ended early or its header is short), ERR_ESC, ERR_SRC_OPEN
// (the source cannot be opened or its header is unusable), ERR_DST_CREATE, ERR_WRITE, or the
// encoder's status.
[[nodiscard]] int16_t compress_file(const std::string& source, const std::string& target, const uint8_t* palette,
                                    uint16_t width, uint16_t height, uint8_t grey, uint16_t keep);
