// The compressed viewer's fast road: a colour picture larger than a HiColor screen is squeezed
// while it is decoded. The decoder hands its 24-bit rows to a row sink that keeps only the
// rows and columns the screen's resize keeps, as the resize would lay them out, in a buffer of
// the screen's size; the whole picture is never stored. The screen then shows exactly the
// pixels it would show after decoding the whole picture into a buffer and squeezing that.
#pragma once
#include <cstdint>
#include <string>

#include "lib/buffer/vbuf.hpp"

// false: the viewer takes the plain road (every picture into a buffer of its own size, then
// squeezed onto the screen); the tests compare the two roads' frames.
extern bool view_squeeze_while_decoding;
// Pictures shown through the fast road since the program started.
extern int32_t view_squeeze_shown;

// The squeezed rows of one decode, planned for a screen of screen_w x screen_h at position
// x, y (lines up from the bottom).
struct ViewSqueeze {
    int16_t screen_w = 0, screen_h = 0;
    int16_t x = 0, y = 0;
    bool began = false;                    // the decoder delivered a 24-bit picture to the sink
    int16_t width = 0, height = 0;         // the picture's size
    int16_t planned_w = 0, planned_h = 0;  // its target: its size cut to the screen
    VBuf rows{};                           // the rows the screen will show, top row first
};

// Plans the squeeze for the screen and makes the decode driver's options hand 24-bit rows
// to the sink (call after dec_reset and the viewer's options).
void view_squeeze_begin(ViewSqueeze* s, int16_t screen_w, int16_t screen_h, int16_t x, int16_t y);
// The sink's calls, for decode_compressed_file.
int16_t view_squeeze_rows_begin(const std::string& path, int16_t width, int16_t height, int16_t bits, int16_t, int16_t,
                                int16_t direction);
int16_t view_squeeze_rows(int16_t handle, uint8_t* rows, int16_t count, int16_t bits);
int16_t view_squeeze_rows_end(int16_t handle);
// Frees what the sink holds.
void view_squeeze_free(ViewSqueeze* s);
