/*
 * Checks a converting program's command line and walks its sources. names_expanded and
 * wild_target_for_one_name spot a wildcard that the shell expanded before the program saw it, and
 * the print functions emit the matching error lines. for_each_source first clears the record of
 * files written in this run. It then finds each match of the source pattern and hands its path,
 * name and target to the caller's step. check_target consults that record, so its answer about
 * earlier targets covers only the files written since the walk began.
 */
#include "apps/common/command_line.hpp"

#include <new>

#include "apps/common/naming.hpp"
#include "lib/buffer/status.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/find.hpp"

bool names_expanded(int argc, char** argv) {
    // Starts at 3 because argv[0] is the program, 1 the source and 2 the target; for "prog a.tga
    // b.tga c.tga", argv[3] is "c.tga", so the result is true.
    for (int i = 3; i < argc; ++i)
        if (!argv[i] || argv[i][0] != '/') return true;
    return false;
}

void print_quote_request(const char* program, const char* example) {
    dos_printf("ERROR %s takes two names, then option words that start with /; quote wildcard patterns, e.g. %s\n",
               program, example);
}

bool wild_target_for_one_name(const std::string& source, const std::string& target) {
    return target.find_first_of("*?") != std::string::npos && source.find_first_of("*?") == std::string::npos;
}

void print_missing_names(int argc, const char* target_end) {
    if (argc < 2)
        dos_printf("ERROR NO <source file> and <target file> specified");
    else
        dos_printf("ERROR NO <target file> specified%s", target_end);
}

int16_t check_target(const std::string& source, const std::string& target) {
    // The same-file test comes first, so a target equal to the source is refused even before
    // anything has been written.
    if (dos_same_file(source, target)) return ERR_DST_CREATE;
    // Two sources of one run that name the same target (one name for all, or paired names
    // that meet): the later one would destroy the earlier one's result.
    if (dos_written_since_reset(target)) return ERR_DST_CREATE;
    return 1;
}

int for_each_source(const std::string& source, const std::string& target, const char* program, const SourceStep& each,
                    const SourceFailed& failed) {
    bool pairing = has_star(source) && has_star(target);
    // Found names carry no directory, so the pattern's directory is put back in front of each one.
    std::string dir = path_dir_part(source);
    dos_written_reset();  // what check_target counts as written by this run
    FindRec find;
    int16_t rc = dos_find_first(source, 0, find);
    if (rc != 0) {
        int n = dos_printf("%s: no such file %s\n", program, source.c_str());
        dos_flush();
        return n;
    }
    while (rc == 0) {
        // Only std::bad_alloc is caught, so a file short of memory is reported and the walk moves
        // on to the next match; any other exception leaves the walk.
        try {
            each(dir + find.name, find.name, pairing ? wildcard_target_name(find.name, target) : target);
        } catch (const std::bad_alloc&) {
            failed(find.name, ERR_NO_MEMORY);
        }
        dos_flush();
        rc = dos_find_next(find);
    }
    dos_flush();
    // The loop ends on the first nonzero search status, and that status is the result.
    return rc;
}
