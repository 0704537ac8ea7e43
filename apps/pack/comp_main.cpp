/*
 * ZOLTPACK's command-line driver: it takes the source and target names, applies each slash option
 * to the shared compress_settings, and then hands every match of the source pattern to the
 * compressor for its image kind. All options are read before any file is touched, so every file of
 * a run uses the same format, quality and palette choice. Each file prints the title and a
 * progress line; a failure prints its status and the file's name.
 */
#include "apps/pack/comp_main.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/common/command_line.hpp"
#include "apps/common/naming.hpp"
#include "apps/pack/compress_jobs.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/detect.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/find.hpp"
#include "platform/dos/names.hpp"

CompressSettings compress_settings;

namespace {

const char* const kTitle = "\nDOS - File to file software compression utility Version 3.0\n";

const char* const kUsage[22] = {
    "USEAGE: ZOLTPACK <source file> <target file> [/option1] [/option2] \n",
    "<source file> is any TARGA, GIF, PCX, 8 or 24 bits TIF, 8 or 24 bits BMP\n",
    "<target file> is any DOS file name\n",
    "[option1] /ZP (ZOLT compression with VGA palette.)\n",
    "          /Z default (ZOLT compression without the VGA palette.)\n",
    "          /ZJF (ZOLT JFIF ZOLT JPEG Interchange File Format)\n",
    "          /JF (JFIF JPEG Interchange File Format)\n",
    "          /ZJT (ZOLT JTIF JPEG TIF)\n",
    "          /JT (JTIF JPEG TIF)\n",
    "[option2] /# any number from 2 to 255\n",
    "          or the following options for ZOLT compression only\n",
    "          /PQ1  default ZOLT Perfect Quality compression option1\n",
    "          /PQ2  default ZOLT Perfect Quality compression option2\n",
    "          /QFS ZOLT Quality by far more important than Size\n",
    "          /QMS ZOLT Quality more important than Size\n",
    "          /QS  ZOLT Quality and Size are equally Important\n",
    "          /SQS ZOLT Size more important than Quality sharp\n",
    "          /SQT ZOLT Size more important than Quality less Tiling\n",
    "          /MCQ ZOLT Maximum Compression, keep Quality as good as possible\n",
    "          /MC  ZOLT Maximum Compression\n",
    "EXAMPLE   ZOLTPACK *.TGA *.cmp /ZP /PQ2    will compress all TGA files to ZOLT\n",
    "with palette at ZOLT Perfect Quality compression option2.\n",
};

const char* const kQuoteExample = "zoltpack '*.tga' '*.jpg' /JF /50";

void print_usage() {
    dos_printf("%s", kTitle);
    for (const char* line : kUsage) dos_printf("%s", line);
}

// The positions are what parse_compress_option's switch tests: 0 to 5 choose the format, 6 to 14
// the quality presets and 15 to 16 the palette, so reordering the words changes what each one
// does.
const char* const kOptionWords[17] = {"ZP",  "Z",  "ZJF", "JF",  "ZJT", "JT", "PQ1",  "PQ2",   "QFS",
                                      "QMS", "QS", "SQS", "SQT", "MCQ", "MC", "SAVE", "NOSAVE"};

// atoi as the run time read it: blanks and tabs skipped, a sign, digits up to the first
// non-digit (none gives 0); out-of-range values saturate instead of wrapping.
long read_number(const char* word) {
    while (*word == ' ' || *word == '\t') ++word;
    // On overflow strtol gives LONG_MAX or LONG_MIN rather than wrapping, so a long run of digits
    // lands outside 1..255 and is rejected.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(word, &end, 10);
    // A word with no digits reads as 0, which the caller refuses like any other number out of
    // range.
    if (end == word) return 0;
    return v;
}

int16_t run_job(uint8_t format, const std::string& src, const std::string& dst) {
    const CompressSettings& c = compress_settings;
    if (format != FMT_TGA && format != FMT_TIF && format != FMT_BMP && format != FMT_BMP_ALT && format != FMT_PCX &&
        format != FMT_GIF)
        return ERR_BAD_FORMAT;
    // Only a status of 1 lets the job go on; any other value from check_target is passed back
    // unchanged.
    int16_t status = check_target(src, dst);
    if (status != 1) return status;
    switch (format) {
        case FMT_TGA: return compress_tga(src, dst, c.format, c.quality, c.save_palette);
        case FMT_TIF: return compress_tif(src, dst, c.format, c.quality, c.save_palette);
        case FMT_BMP:
        case FMT_BMP_ALT: return compress_bmp(src, dst, c.format, c.quality, c.save_palette);
        case FMT_PCX: return compress_pcx(src, dst, c.format, c.quality, c.save_palette);
        case FMT_GIF: return compress_gif(src, dst, c.format, c.quality, c.save_palette);
        default: return ERR_BAD_FORMAT;
    }
}

}  // namespace

int16_t parse_compress_option(const char* word) {
    CompressSettings& c = compress_settings;
    for (int i = 0; i < 17; ++i) {
        if (std::strcmp(word, kOptionWords[i]) != 0) continue;
        switch (i) {
            // Each comma pair sets both the format and the palette flag for /ZP and /Z.
            case 0: c.format = CF_ZOLT, c.save_palette = 1; break;
            case 1: c.format = CF_ZOLT, c.save_palette = 0; break;
            case 2: c.format = CF_ZJF; break;
            case 3: c.format = CF_JFIF; break;
            case 4: c.format = CF_ZJT; break;
            case 5: c.format = CF_JTIF; break;
            case 15: c.save_palette = 1; break;
            case 16: c.save_palette = 0; break;
            default: c.quality = static_cast<int16_t>(-(i - 5)); break;  // /PQ1 -1 ... /MC -9
        }
        return 1;
    }
    // A word that matches none of the 17 is taken as a number: "50" sets quality 50, while "0",
    // "256" and "ABC" (read as 0) all give -2.
    long v = read_number(word);
    if (v < 1 || v > 255) return -2;
    c.quality = static_cast<int16_t>(v);
    return 1;
}

int comp_main(int argc, char** argv) {
    // With fewer than two names the usage and the missing-name line are printed and the run ends
    // with 0.
    if (argc < 3) {
        print_usage();
        print_missing_names(argc, "\n");
        dos_flush();
        return 0;
    }
    // Names keep their case: the file system does not fold it. Option words are upper-cased.
    std::string source = argv[1];
    std::string target = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string word = dos_upper(argv[i]);
        // Arguments without a leading slash are skipped rather than rejected.
        if (word.empty() || word[0] != '/') continue;
        // The first bad option ends the whole run before any file is opened, after a pause of a
        // second or a key.
        if (parse_compress_option(word.c_str() + 1) == -2) {
            dos_flush();
            wait_seconds_or_key(1);
            print_usage();
            dos_flush();
            return 0;
        }
    }
    // The option loop has already run at this point, so a bad option is reported before the
    // request to quote the names.
    if (names_expanded(argc, argv)) {
        print_usage();
        print_quote_request("ZOLTPACK", kQuoteExample);
        dos_flush();
        return 0;
    }

    // Used both for a failed job and as for_each_source's own failure report.
    auto failed = [&](const std::string& name, int16_t status) {
        dos_printf("%s", kTitle);
        // The quoting hint is added only when the target could not be created and
        // wild_target_for_one_name holds.
        if (status == ERR_DST_CREATE && wild_target_for_one_name(source, target))
            print_quote_request("ZOLTPACK", kQuoteExample);
        dos_printf("\nERROR %d COMPRESSING IMAGE FILE %s", status, name.c_str());
    };
    return for_each_source(
        source, target, "ZOLTPACK",
        [&](const std::string& src, const std::string& name, const std::string& dst) {
            ImageInfo info;
            // A GIF's reader always gives 8-bit indices, whatever size its colour table has.
            if (read_image_info(src, &info) != 1 || (info.bits < 8 && info.format != FMT_GIF)) {
                dos_printf("\nZOLTPACK: error opening file %s\n", name.c_str());
                // Character 7 rings the console bell for a file that is skipped.
                dos_putch(7);
                return;
            }
            dos_printf("%s", kTitle);
            dos_printf("\nCompressing image file %s to %s\n", src.c_str(), dst.c_str());
            dos_flush();
            int16_t status = run_job(info.format, src, dst);
            // run_job returns 1 on success; any other status is reported through failed with the
            // file's name.
            if (status != 1) failed(name, status);
        },
        failed);
}
