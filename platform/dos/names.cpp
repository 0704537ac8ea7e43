/*
 * Maps DOS names onto host paths. Separators become '/', and a path is split at its last
 * separator. Each directory part is looked up by its exact name first and then by comparing
 * upper-cased ASCII. The wildcard matcher splits the pattern and the name at their last dot and
 * matches each field with a backtracking matcher.
 */
#include "platform/dos/names.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

std::string dos_slashes(const std::string& name) {
    std::string s = name;
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string dos_dir_part(const std::string& name) {
    size_t p = name.find_last_of("/\\");
    return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

std::string dos_name_part(const std::string& name) {
    size_t p = name.find_last_of("/\\");
    return p == std::string::npos ? name : name.substr(p + 1);
}

std::string dos_upper(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string dos_lookup_name(const std::string& dir, const std::string& name) {
    // Empty, "." and ".." need no lookup and are returned unchanged.
    if (name.empty() || name == "." || name == "..") return name;
    std::string d = dir.empty() ? std::string(".") : dir;
    struct stat st;
    std::string exact = d + (d.back() == '/' ? "" : "/") + name;
    // lstat, not stat: an entry with the exact name wins even when it is a link whose target is
    // missing.
    if (lstat(exact.c_str(), &st) == 0) return name;
    DIR* dp = opendir(d.c_str());
    if (!dp) return std::string();
    std::string want = dos_upper(name);
    std::vector<std::string> hits;
    while (dirent* e = readdir(dp)) {
        std::string n = e->d_name;
        if (dos_upper(n) == want) hits.push_back(n);
    }
    closedir(dp);
    if (hits.empty()) return std::string();
    // Entries may differ only in case. For "a.Txt", the entries "a.txt" and "A.TXT" both match,
    // and sorting picks "A.TXT".
    std::sort(hits.begin(), hits.end());
    return hits.front();
}

std::string dos_resolve_dir(const std::string& dir) {
    std::string d = dos_slashes(dir);
    std::string out;
    size_t i = 0;
    // A leading '/' keeps the result absolute; otherwise the first part is looked up in ".".
    if (!d.empty() && d[0] == '/') {
        out.push_back('/');
        i = 1;
    }
    while (i < d.size()) {
        size_t j = d.find('/', i);
        if (j == std::string::npos) j = d.size();
        std::string part = d.substr(i, j - i);
        // Empty parts, from doubled or trailing separators, are skipped.
        if (!part.empty()) {
            std::string found = dos_lookup_name(out.empty() ? "." : out, part);
            // A part with no match is kept as written.
            out += (found.empty() ? part : found);
            out += '/';
        }
        i = j + 1;
    }
    return out;
}

namespace {

char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Field match: '*' any run, '?' one character or nothing once the name is used up.
bool field_match(const char* p, const char* n) {
    while (*p) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;
            // Tries the rest of the pattern against every suffix of the name, including the empty
            // one.
            for (const char* s = n;; ++s) {
                if (field_match(p, s)) return true;
                if (!*s) return false;
            }
        }
        if (*p == '?') {
            // Past the end of the name, '?' consumes nothing, so "AB?" matches "AB".
            if (*n) ++n;
            ++p;
            continue;
        }
        if (!*n || up(*p) != up(*n)) return false;
        ++p;
        ++n;
    }
    return *n == '\0';
}

}  // namespace

bool dos_wild_match(const std::string& pattern, const std::string& name) {
    size_t pd = pattern.rfind('.');
    // A pattern with no dot, or whose only dot leads it (".*" for dotfiles), takes the name whole.
    if (pd == std::string::npos || pd == 0) return field_match(pattern.c_str(), name.c_str());
    std::string pb = pattern.substr(0, pd), pe = pattern.substr(pd + 1);
    size_t nd = name.rfind('.');
    // A name without a dot has an empty extension. "*.*" therefore matches "README", because '*'
    // matches the empty field. "*.TXT" against "readme.txt" compares "*" with "readme" and "TXT"
    // with "txt", and both match.
    std::string nb = nd == std::string::npos ? name : name.substr(0, nd);
    std::string ne = nd == std::string::npos ? std::string() : name.substr(nd + 1);
    return field_match(pb.c_str(), nb.c_str()) && field_match(pe.c_str(), ne.c_str());
}
