// ZOLTDISP's main program: the option words, the walk over the files that match the source
// pattern, the lines printed for each file, and the wait after each picture.
#pragma once
#include <cstdint>
#include <string>

#include "lib/formats/detect.hpp"

enum ViewDevice : int16_t {
    DEVICE_TARGA = 1,  // the TARGA board (/TA)
    DEVICE_VGA = 2,    // the VGA or Super VGA screen (the default; every /V word)
};

// The viewer's settings for the whole run, set only by view_parse_option.
struct ViewOptions {
    int16_t width_limit = 0;  // target size handed to the raster viewers; no option sets them
    int16_t height_limit = 0;
    int16_t pos_x = 0;  // screen position; y counts lines up from the bottom
    int16_t pos_y = 0;
    int16_t seconds = 1;  // how long each shown picture stays
    int16_t device = DEVICE_VGA;
};
extern ViewOptions view_options;

// view_parse_option's results besides 1: a bad number, and a board that did not start (the
// "TARGA Initialization error" line has been printed; the program ends with status 0).
enum : int16_t {
    VIEW_BAD_OPTION = -2,
    VIEW_BOARD_FAILED = -3,
};

// Runs the viewer on a command line; returns the process's exit status.
int view_main(int argc, char** argv);
// Hands one recognised file to the viewer of its format on the chosen device; returns the
// viewer's status (ERR_BAD_FORMAT for a format no viewer takes).
[[nodiscard]] int16_t view_image(const ImageInfo& info, const std::string& path);
// Takes one option word after its slash, already upper-cased. Returns 1, VIEW_BAD_OPTION or
// VIEW_BOARD_FAILED.
[[nodiscard]] int16_t view_parse_option(const char* word);
