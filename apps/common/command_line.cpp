#include "apps/common/command_line.hpp"

#include "lib/buffer/status.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/files.hpp"

bool names_expanded(int argc, char** argv) {
    for (int i = 3; i < argc; ++i)
        if (!argv[i] || argv[i][0] != '/') return true;
    return false;
}

void print_quote_request(const char* program, const char* example) {
    dos_printf("Quote wildcard patterns so that %s sees them, e.g. %s\n", program, example);
}

int16_t check_target(const std::string& source, const std::string& target) {
    return dos_same_file(source, target) ? ERR_DST_CREATE : 1;
}
