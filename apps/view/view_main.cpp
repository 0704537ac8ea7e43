/*
 * Runs the file-to-screen viewer. It records the BIOS video mode to return to, refuses a command
 * line with more than one name, then reads each slash option into view_options: the device, the
 * seconds shown, the position and the VGA size. It then shows every file the pattern matches. Each
 * file's header picks a viewer for its format, on the VGA screen or the TARGA board. A shown
 * picture stays for the chosen seconds or until a key; a failed one shows its status for two
 * seconds; the BIOS mode is put back between files.
 */
#include "apps/view/view_main.hpp"

#include <cstring>
#include <new>
#include <string>

#include "apps/common/naming.hpp"
#include "apps/view/viewers.hpp"
#include "lib/buffer/status.hpp"
#include "lib/codec/targa_view.hpp"
#include "lib/display/display_mode.hpp"
#include "lib/display/targa_setup.hpp"
#include "lib/display/vga_bios.hpp"
#include "lib/formats/detect.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/find.hpp"
#include "platform/dos/names.hpp"
#include "platform/screen/screen.hpp"

// Reset at the start of view_main and filled by view_parse_option; the viewers read their limits
// and position from it.
ViewOptions view_options;

namespace {

const char* const kTitle = "\nDOS - File to screen software deompression utility Version 3.0\n";

const char* const kUsage[] = {
    "USEAGE: ZOLTDISP <source file> [/option1] [/option2] [/option3] [/option4]\n\n",
    "<source file> is any ZOLT, JFIF, or JTIF compressed file formats\n",
    "              or TGA, TIFF, PCX, GIF, BMP image file formats\n",
    "[option1] /TA for TARGA16, TARGA24, or TARGA32\n",
    " or       /V320  display to FAST SUPER VGA 320X200\n",
    "          /V640  display to FAST SUPER VGA 640X480\n",
    "          /V800  display to FAST SUPER VGA 800X600\n",
    "          /V1024 display to FAST SUPER VGA 1024X768\n",
    "[option2] /T# number of seconds to keep image displayed on the screen\n",
    "[option3] /X# the X (horizontal) position of the image displayed on the screen\n",
    "[option4] /Y# the Y (vertical) position of the image displayed on the screen\n\n",
    "EXAMPLE ZOLTDISP *.* /T4 /X20 /Y20\n",
};
const char* const kUsageEnd =
    "Will display all image files to the VGA/SuperVGA screen at the best resolution\nfor the selected image file\n";

// The usage text; the copy after a bad option word ends with two more blank lines.
void print_usage(bool bad_option) {
    dos_printf("%s", kTitle);
    for (const char* line : kUsage) dos_printf("%s", line);
    dos_printf("%s%s", kUsageEnd, bad_option ? "\n\n" : "");
}

// A decimal number as the option words carry it: blanks and tabs skipped, an optional sign,
// the digits up to the first non-digit (none gives 0), cut to its low 16 bits. The digits
// accumulate unsigned, so a long string of them wraps instead of overflowing.
int16_t option_number(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    uint32_t n = 0;
    for (; *s >= '0' && *s <= '9'; ++s) n = n * 10u + uint32_t(*s - '0');
    // Negation is done on the unsigned value, so "-5" gives 0xFFFFFFFB, whose low 16 bits 0xFFFB
    // are -5; "70000" keeps 70000 & 0xFFFF = 4464.
    if (negative) n = 0u - n;
    return static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFFu));
}

// Both BMP kinds share one viewer. The compressed formats get only the position, not the size
// limits, since their size is chosen while decoding.
int16_t view_vga(const ImageInfo& info, const std::string& path) {
    const ViewOptions& o = view_options;
    switch (info.format) {
        case FMT_TGA: return view_tga_vga(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_TIF: return view_tif_vga(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_BMP:
        case FMT_BMP_ALT: return view_bmp_vga(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_PCX: return view_pcx_vga(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_GIF: return view_gif_vga(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_ZOLT:
        case FMT_JFIF:
        case FMT_JTIF: return view_compressed_vga(path, o.pos_x, o.pos_y);
        default: return ERR_BAD_FORMAT;
    }
}

// The same format table as view_vga, with each format sent to its TARGA-board viewer instead.
int16_t view_targa(const ImageInfo& info, const std::string& path) {
    const ViewOptions& o = view_options;
    switch (info.format) {
        case FMT_TGA: return view_tga_targa(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_TIF: return view_tif_targa(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_BMP:
        case FMT_BMP_ALT: return view_bmp_targa(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_PCX: return view_pcx_targa(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_GIF: return view_gif_targa(path, o.width_limit, o.height_limit, o.pos_x, o.pos_y);
        case FMT_ZOLT:
        case FMT_JFIF:
        case FMT_JTIF: return view_compressed_targa(path, o.pos_x, o.pos_y);
        default: return ERR_BAD_FORMAT;
    }
}

}  // namespace

// Any device other than DEVICE_VGA goes to the TARGA viewers.
int16_t view_image(const ImageInfo& info, const std::string& path) {
    return view_options.device == DEVICE_VGA ? view_vga(info, path) : view_targa(info, path);
}

namespace {

// The progress line of a recognised file, then the picture shown.
int16_t show_file(const ImageInfo& info, const std::string& path, const std::string& name, int16_t bios_mode,
                  int16_t bios_page) {
    // The BIOS mode is put back before printing so the progress text lands on a text screen and
    // not over a picture; the VGA line shows the full path, the TARGA line only the name.
    if (view_options.device == DEVICE_VGA) {
        vga_restore_mode(bios_mode, bios_page);
        dos_printf("%s", kTitle);
        dos_printf("Viewing image file %s to VGA screen", path.c_str());
    } else {
        dos_printf("%s", kTitle);
        dos_printf("Viewing image file %s to TARGA screen", name.c_str());
    }
    dos_flush();
    return view_image(info, path);
}

void wait_flushed(int16_t seconds) {
    // The progress line has no line end: it must be out before the picture's wait.
    dos_flush();
    wait_seconds_or_key(seconds);
}

}  // namespace

int16_t view_parse_option(const char* word) {
    ViewOptions& o = view_options;
    switch (word[0]) {
        // A value outside 1 to 1024 is still stored, but the bad-option return ends the run:
        // "/X20" is accepted, "/X0" and "/X" are not.
        case 'X': o.pos_x = option_number(word + 1); return (o.pos_x < 1 || o.pos_x > 1024) ? VIEW_BAD_OPTION : 1;
        case 'Y': o.pos_y = option_number(word + 1); return (o.pos_y < 1 || o.pos_y > 1024) ? VIEW_BAD_OPTION : 1;
        case 'T':
            // Only the second letter is checked, so "/TARGA" also selects the board. Opening it
            // here means a failure ends the run before any file is read.
            if (word[1] == 'A') {
                o.device = DEVICE_TARGA;
                if (targa_open_screen() == 0) {
                    dos_printf("TARGA Initialization error\n\n");
                    dos_flush();
                    return VIEW_BOARD_FAILED;
                }
                return 1;
            }
            // "/T4" shows each picture for 4 seconds; "/T" with no digits gives 0; a negative
            // count is refused.
            o.seconds = option_number(word + 1);
            return o.seconds < 0 ? VIEW_BAD_OPTION : 1;
        case 'V': {
            o.device = DEVICE_VGA;
            struct Size {
                const char* word;
                int16_t kind;
            };
            static const Size kSizes[] = {
                {"V320", DM_320X200}, {"V640", DM_640X480}, {"V800", DM_800X600}, {"V1024", DM_1024X768}};
            // strstr searches the whole word, so the mode of the first size word found anywhere in
            // it is set. "/V999" selects VGA but sets no mode.
            for (const Size& s : kSizes)
                if (std::strstr(word, s.word)) {
                    vga_set_mode(s.kind);
                    break;
                }
            return 1;
        }
        // Any other letter is accepted and ignored.
        default: return 1;
    }
}

int view_main(int argc, char** argv) {
    view_options = ViewOptions{};
    int16_t bios_mode = 0, bios_page = 0;
    vga_get_bios_mode(&bios_mode, &bios_page);
    if (argc < 2) {
        print_usage(false);
        dos_flush();
        return 0;
    }
    // A second word that is no option word: an option without its slash, or a pattern the shell
    // expanded, of whose files only the first would be shown. The line states the rule.
    for (int i = 2; i < argc; ++i) {
        if (argv[i][0] != '/' && argv[i][0] != '\0') {
            print_usage(false);
            dos_printf(
                "ERROR ZOLTDISP takes one name, then option words that start with /; "
                "quote wildcard patterns, e.g. zoltdisp '*.jpg' /T4\n");
            dos_flush();
            return 0;
        }
    }
    // Options are read in order, so a later /TA or /V changes the device an earlier one chose. The
    // first refused option stops the run with exit status 0.
    for (int i = 2; i < argc; ++i) {
        if (argv[i][0] != '/') continue;
        std::string word = dos_upper(argv[i]);
        int16_t r = view_parse_option(word.c_str() + 1);
        if (r == VIEW_BOARD_FAILED) return 0;
        if (r == VIEW_BAD_OPTION) {
            // The pending output is flushed and the program waits one second or a key before the
            // usage text and the offending word are printed.
            dos_flush();
            wait_seconds_or_key(1);
            print_usage(true);
            dos_printf("BAD COMMAND %s\n", word.c_str());
            dos_flush();
            return 0;
        }
    }

    std::string pattern = argv[1];
    // Find results carry bare names, so the pattern's directory part is put back in front of each
    // one.
    std::string dir = path_dir_part(pattern);
    FindRec find;
    int16_t rc = dos_find_first(pattern, 0, find);
    if (rc != 0) {
        // When nothing matches, the number of characters printed becomes the exit status.
        int n = dos_printf("ZOLTDISP: no such file %s\n", pattern.c_str());
        dos_flush();
        return n;
    }
    // Said once: before the first picture when no display is there or cannot be reached, or
    // after the picture whose window failed to open.
    bool noted = false;
    // screen_outlook is asked again each time, so the note also appears once the display turns out
    // to be unreachable after a show.
    auto note_if_unseen = [&noted] {
        if (noted || screen_outlook() != ScreenOutlook::NoDisplay) return;
        noted = true;
        screen_note(
            "zoltdisp: no display to show the pictures on; set ZOLT_EMU_SCREEN=png:DIR to have each one "
            "written to DIR as a PNG file\n");
    };
    note_if_unseen();
    while (rc == 0) {
        int16_t st;
        bool known = false;
        // A file whose work runs out of host memory fails with its status, as any failed file.
        try {
            std::string path = dir + find.name;
            ImageInfo info;
            st = read_image_info(path, &info);
            // Only a header read that returns 1 counts as a recognised file; any other status is
            // reported as an open error.
            known = st == 1;
            if (known) st = show_file(info, path, find.name, bios_mode, bios_page);
        } catch (const std::bad_alloc&) {
            st = ERR_NO_MEMORY;
            known = true;
        }
        // An unrecognised file gets the error lines and a bell, with no wait and no note, and the
        // loop moves straight to the next match.
        if (!known) {
            vga_restore_mode(bios_mode, bios_page);
            dos_printf("%s", kTitle);
            dos_printf("ERROR %d VIEWING IMAGE FILE %s\n", st, find.name.c_str());
            dos_printf("ZOLTDISP: error opening file %s\n", find.name.c_str());
            dos_putch(7);
            dos_flush();
            rc = dos_find_next(find);
            continue;
        }
        note_if_unseen();
        if (st == 1) {
            wait_flushed(view_options.seconds);
        } else {
            dos_printf("%s", kTitle);
            dos_printf("ERROR %d VIEWING IMAGE FILE %s\n", st, find.name.c_str());
            // A failed show leaves its error line up for two seconds or until a key, whatever /T
            // says.
            wait_flushed(2);
        }
        note_if_unseen();
        // The BIOS mode is put back after every file, so the next progress line or the final
        // prompt is readable.
        vga_restore_mode(bios_mode, bios_page);
        rc = dos_find_next(find);
    }
    dos_flush();
    // The loop ends on the first nonzero find status, and that status is the exit code.
    return rc;
}
