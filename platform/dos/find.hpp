// The DOS directory search (find first / find next). The directory is read once, at find
// first, into a sorted snapshot of its regular files, so files created during a run are never
// visited and the order does not depend on the file system.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FindRec {
    std::string name;   // real name of the current match (no directory)
    uint32_t size = 0;  // its length in bytes
    std::vector<std::pair<std::string, uint32_t>> snapshot;
    size_t next = 0;
};

// attr 0: normal files only. Returns 0 with the first match in f, or the DOS error
// 2 (no such file), 3 (no such path) or 18 (no more files).
[[nodiscard]] int16_t dos_find_first(const std::string& pattern, uint16_t attr, FindRec& f);
// Returns 0 with the next match in f, or 18 when there is none.
[[nodiscard]] int16_t dos_find_next(FindRec& f);
