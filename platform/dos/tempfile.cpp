#include "platform/dos/tempfile.hpp"

#include <sys/stat.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "platform/dos/files.hpp"
#include "platform/exit_hooks.hpp"

namespace {
unsigned g_counter = 0;
// Never destroyed: the exit hooks read it after the program's statics may be gone. Made with
// the first file, so that the hook that removes the files needs no memory of its own.
std::vector<std::string>* g_live = nullptr;
std::vector<std::string>& live() {
    if (!g_live) g_live = new std::vector<std::string>;
    return *g_live;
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
    if (!g_live) return;
    for (const auto& n : *g_live) ::unlink(n.c_str());
    g_live->clear();
}

void dos_temp_forget(const std::string& host_name) {
    if (!g_live) return;
    g_live->erase(std::remove(g_live->begin(), g_live->end(), host_name), g_live->end());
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
        // What the file's records take is had before it exists: a file made is always known.
        std::string host = dos_host_path(name, true);
        live().reserve(live().size() + 1);
        struct stat st;
        const bool taken = lstat(host.c_str(), &st) == 0;
        int16_t h;
        try {
            h = dos_open(name, DOS_RDWR | DOS_CREAT | DOS_EXCL | DOS_TRUNC | DOS_BINARY, DOS_S_IREAD | DOS_S_IWRITE);
        } catch (const std::bad_alloc&) {
            // The open may have made the file before it ran out; no handle to it was kept.
            if (!taken) ::unlink(host.c_str());
            throw;
        }
        if (h > 0) {
            live().push_back(std::move(host));
            name_out.swap(name);
            return h;
        }
        // Anything but "that name is taken" (an unwritable directory, no handles left) ends it.
        // Names are matched case-blind, so a stale "zq1" takes the name "ZQ1" as much as a
        // "ZQ1" does: the lookup finds the name in any case.
        if (lstat(dos_host_path(name).c_str(), &st) != 0) return h;
    }
    return -DOSERR_ACCESS;
}
