/*
 * Runs the DOS directory search. Find first resolves the pattern's directory without regard to
 * case and stores every regular file that matches in the record's snapshot, sorted by name. Find
 * next then hands out one entry per call by moving the record's index forward.
 */
#include "platform/dos/find.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/dos/files.hpp"
#include "platform/dos/names.hpp"

int16_t dos_find_first(const std::string& pattern, uint16_t attr, FindRec& f) {
    (void)attr;  // only normal files are ever asked for
    f = FindRec{};
    std::string dir = dos_dir_part(dos_slashes(pattern));
    std::string name = dos_name_part(dos_slashes(pattern));
    std::string host = dir.empty() ? std::string() : dos_resolve_dir(dir);
    DIR* dp = opendir(host.empty() ? "." : host.c_str());
    if (!dp) return DOSERR_NO_PATH;
    bool dotfiles = !name.empty() && name[0] == '.';
    while (dirent* e = readdir(dp)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (n[0] == '.' && !dotfiles) continue;
        if (!dos_wild_match(name, n)) continue;
        struct stat st;
        // host is either empty or ends in '/', so the name is appended with no separator.
        if (stat((host + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Sizes above 32 bits are clamped to 0xFFFFFFFF rather than wrapped.
        uint32_t size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        f.snapshot.emplace_back(n, size);
    }
    closedir(dp);
    if (f.snapshot.empty()) return DOSERR_NO_FILE;
    std::sort(f.snapshot.begin(), f.snapshot.end());
    // The first match is delivered through find next, so f.next is 1 afterwards.
    return dos_find_next(f) == 0 ? 0 : DOSERR_NO_FILE;
}

int16_t dos_find_next(FindRec& f) {
    if (f.next >= f.snapshot.size()) return DOSERR_NO_MORE;
    f.name = f.snapshot[f.next].first;
    f.size = f.snapshot[f.next].second;
    f.next++;
    return 0;
}
