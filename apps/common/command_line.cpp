#include "apps/common/command_line.hpp"

#include "apps/common/naming.hpp"
#include "lib/buffer/status.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/find.hpp"

bool names_expanded(int argc, char** argv) {
    for (int i = 3; i < argc; ++i)
        if (!argv[i] || argv[i][0] != '/') return true;
    return false;
}

void print_quote_request(const char* program, const char* example) {
    dos_printf("ERROR %s takes two names, then option words that start with /; quote wildcard patterns, e.g. %s\n",
               program, example);
}

void print_missing_names(int argc, const char* target_end) {
    if (argc < 2)
        dos_printf("ERROR NO <source file> and <target file> specified");
    else
        dos_printf("ERROR NO <target file> specified%s", target_end);
}

int16_t check_target(const std::string& source, const std::string& target) {
    return dos_same_file(source, target) ? ERR_DST_CREATE : 1;
}

int for_each_source(const std::string& source, const std::string& target, const char* program, const SourceStep& each) {
    bool pairing = has_star(source) && has_star(target);
    std::string dir = path_dir_part(source);
    FindRec find;
    int16_t rc = dos_find_first(source, 0, find);
    if (rc != 0) {
        int n = dos_printf("%s: no such file %s\n", program, source.c_str());
        dos_flush();
        return n;
    }
    while (rc == 0) {
        each(dir + find.name, find.name, pairing ? wildcard_target_name(find.name, target) : target);
        dos_flush();
        rc = dos_find_next(find);
    }
    dos_flush();
    return rc;
}
