#include "platform/dos/tempfile.hpp"

#include <sys/stat.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "platform/dos/files.hpp"
#include "platform/exit_hooks.hpp"

namespace {
unsigned g_counter = 0;
// Never destroyed: the removal at exit runs after the statics made since its hook was set.
std::vector<std::string>& live() {
    static auto* v = new std::vector<std::string>;
    return *v;
}
bool hooked = false;

bool is_dir(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// TMP when it names a directory, as DOS programs had it; else the host's own place for
// temporary files, never the current directory, which may be read-only or the user's pictures.
std::string temp_dir() {
    const char* dir = "/tmp";
    for (const char* var : {"TMP", "TMPDIR"}) {
        if (is_dir(std::getenv(var))) {
            dir = std::getenv(var);
            break;
        }
    }
    std::string d = dir;
    if (d.back() != '/' && d.back() != '\\') d += '/';
    return d;
}
}  // namespace

void dos_temp_cleanup() {
    for (const auto& n : live()) ::unlink(n.c_str());
    live().clear();
}

void dos_temp_forget(const std::string& host_name) {
    auto& v = live();
    v.erase(std::remove(v.begin(), v.end(), host_name), v.end());
}

void dos_temp_reset_counter() { g_counter = 0; }

int16_t dos_temp_create(const std::string& prefix, std::string& name_out) {
    if (!hooked) {
        hooked = true;
        emu_at_exit(dos_temp_cleanup);
    }
    std::string dir = temp_dir();
    for (int tries = 0; tries < 100000; ++tries) {
        ++g_counter;
        std::string name = dir + prefix + std::to_string(g_counter);
        int16_t h =
            dos_open(name, DOS_RDWR | DOS_CREAT | DOS_EXCL | DOS_TRUNC | DOS_BINARY, DOS_S_IREAD | DOS_S_IWRITE);
        if (h > 0) {
            std::string host = dos_host_path(name, true);
            live().push_back(host);
            name_out = name;
            return h;
        }
        struct stat st;
        // Anything but "that name is taken" (an unwritable directory, no handles left) ends it.
        // Names are matched case-blind, so a stale "zq1" takes the name "ZQ1" as much as a
        // "ZQ1" does: the lookup finds the name in any case.
        if (lstat(dos_host_path(name).c_str(), &st) != 0) return h;
    }
    return -DOSERR_ACCESS;
}
