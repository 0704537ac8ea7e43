/*
 * Runs the file-to-file decompressor. It checks that a source and a target are named, reads each
 * slash option into the run-wide OutputType, and refuses a command line with extra names. It then
 * walks every source the name pattern matches. For each one it reads the image header, accepts
 * only the own, JFIF and JPEG-in-TIFF formats, checks the target against the source and hands both
 * to the driver for the chosen type. A failed file prints its status and the walk goes on; the
 * same report serves failures raised by the name walk itself.
 */
#include "apps/unpack/decomp_main.hpp"

#include <cstring>
#include <string>

#include "apps/common/command_line.hpp"
#include "apps/common/naming.hpp"
#include "apps/unpack/convert.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/detect.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/find.hpp"
#include "platform/dos/names.hpp"

// The 24-bit TGA type stays in force unless an option word matches. Options are read before any
// file, so the last recognised option decides the type for every file of the run.
int16_t OutputType = OUT_TGA24;

namespace {

const char* const kTitle = "\nDOS - File to file software decompresion utility Version 3.0\n";

const char* const kUsage[] = {
    "USEAGE: ZOLTUNPK <source file> <target file> [/option1]\n",
    "<source file> is any ZOLT, JFIF, or JTIF compressed file formats\n",
    "<target file> is any DOS file name\n",
    "[option1] /TGA8 decompress to 8bits color mapped TGA image file format\n",
    "          /TGA16 decompress to 16bits TGA image file format\n",
    "          default /TGA24 decompress to 24bits TGA image file format\n",
    "          /TGA32 decompress to 32bits TGA image file format\n",
    "          /TIF24 decompress to 24bits TIF image file format\n",
    "          /TIF8 decompress to 8bits color mapped TIF image file format\n",
    "          /BMP24 decompress to 24bits Windows BMP image file format\n",
    "          /BMP8 decompress to 8bits color mapped Windows BMP image file format\n",
    "          /PM24 decompress to 24bits OS/2 BMP image file format\n",
    "          /PM8 decompress to 8bits color mapped OS/2 BMP image file format\n",
    "          /PCX decompress to 8bits color mapped PCX image file format\n",
    "          /GIF decompress to 8bits color mapped GIF image file format\n",
    "DOS wildcards are also supported for <source file> and <target file>\n",
    "EXAMPLE ZOLTUNPK *.cmp *.TGA /TGA24\n",
    "  will decompress all cmp files to 24bits TGA files.\n",
};

// Shown by print_quote_request when the shell seems to have expanded a wildcard, to show the
// pattern quoted.
const char* const kQuoteExample = "zoltunpk '*.cmp' '*.tga' /TGA24";

void print_usage() {
    dos_printf("%s", kTitle);
    for (const char* line : kUsage) dos_printf("%s", line);
}

struct OptionEntry {
    const char* chars;
    int16_t type;
};

// Each entry matches when its letters begin the option word, and the first match wins. So "/GIFX"
// selects OUT_GIF, and "TGA16" is not caught by "TGA8" because its fourth letter differs.
const OptionEntry kOptions[] = {
    {"TGA8", OUT_TGA8}, {"TGA16", OUT_TGA16}, {"TGA24", OUT_TGA24}, {"TGA32", OUT_TGA32},
    {"TIF8", OUT_TIF8}, {"TIF24", OUT_TIF24}, {"BMP8", OUT_BMP8},   {"BMP24", OUT_BMP24},
    {"PM8", OUT_PM8},   {"PM24", OUT_PM24},   {"PCX", OUT_PCX},     {"GIF", OUT_GIF},
};

// Groups the types by the driver that writes them and passes the type on, so the driver picks the
// depth and header style itself; a type outside these cases gives ERR_OUTPUT_TYPE.
int16_t run_driver(const std::string& src, const std::string& dst, int16_t type) {
    switch (type) {
        case OUT_TGA8:
        case OUT_TGA16:
        case OUT_TGA24:
        case OUT_TGA32: return convert_to_tga(src, dst, type);
        case OUT_BMP8:
        case OUT_BMP24:
        case OUT_PM8:
        case OUT_PM24: return convert_to_bmp(src, dst, type);
        case OUT_TIF8:
        case OUT_TIF24: return convert_to_tif(src, dst, type);
        case OUT_PCX: return convert_to_pcx(src, dst, type);
        case OUT_GIF: return convert_to_gif(src, dst, type);
        default: return ERR_OUTPUT_TYPE;
    }
}

}  // namespace

// A word that matches no entry leaves the earlier setting and still returns 1, so "/TGA8 /XYZ"
// writes 8-bit TGA files and reports nothing.
int16_t parse_output_option(const char* word) {
    for (const auto& e : kOptions) {
        if (std::strncmp(word, e.chars, std::strlen(e.chars)) == 0) {
            OutputType = e.type;
            break;
        }
    }
    return 1;
}

int decomp_main(int argc, char** argv) {
    // With fewer than two names the usage and a note on the missing names are printed and the run
    // ends with 0.
    if (argc < 3) {
        print_usage();
        print_missing_names(argc, "");
        dos_flush();
        return 0;
    }
    // Names keep their case: the file system does not fold it. Option words are upper-cased.
    std::string source = argv[1];
    std::string target = argv[2];
    // Only words from the third on are options, and only those that start with a slash; a
    // slashless word is caught by names_expanded below.
    for (int i = 3; i < argc; ++i) {
        std::string word = dos_upper(argv[i]);
        if (!word.empty() && word[0] == '/') parse_output_option(word.c_str() + 1);
    }
    if (names_expanded(argc, argv)) {
        // More names than a source and a target: an option without its slash, an option put
        // first, or a wildcard the shell expanded (the second name is then an input file that
        // would be overwritten). The line states the rule.
        print_usage();
        print_quote_request("ZOLTUNPK", kQuoteExample);
        dos_flush();
        return 0;
    }

    // Used both for a failed file and by for_each_source for its own failures. A target that
    // cannot be created is taken as a sign of a wildcard target with a single source, and the
    // quoting example is shown first.
    auto failed = [&](const std::string& name, int16_t status) {
        dos_printf("%s", kTitle);
        if (status == ERR_DST_CREATE && wild_target_for_one_name(source, target))
            print_quote_request("ZOLTUNPK", kQuoteExample);
        dos_printf("\nERROR %d DECOMPRESSING IMAGE FILE %s\n", status, name.c_str());
    };
    return for_each_source(
        source, target, "zoltpack",
        [&](const std::string& src, const std::string& name, const std::string& dst) {
            ImageInfo info;
            // An unreadable header gives its own message and a bell (character 7), and the file is
            // skipped without the ERROR line.
            if (read_image_info(src, &info) != 1) {
                dos_printf("\nzoltpack: error opening file %s\n", name.c_str());
                dos_putch(7);
                return;
            }
            dos_printf("%s", kTitle);
            dos_printf("\nDecompressing image file %s to %s", src.c_str(), dst.c_str());
            dos_flush();
            int16_t status;
            // Any other recognised format is refused with ERR_BAD_FORMAT before the target is
            // touched.
            if (info.format == FMT_ZOLT || info.format == FMT_JFIF || info.format == FMT_JTIF) {
                // A target that is the source itself would be truncated before it is read.
                status = check_target(src, dst);
                if (status == 1) status = run_driver(src, dst, OutputType);
            } else {
                status = ERR_BAD_FORMAT;
            }
            if (status != 1) failed(name, status);
        },
        failed);
}
