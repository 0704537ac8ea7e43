// Helpers that the three programs share: target names from wildcard patterns, the directory
// part of a source pattern, and the timed wait.
#pragma once
#include <cstdint>
#include <string>

// 1 when s holds a '*'.
[[nodiscard]] int16_t has_star(const std::string& s);
// The target name for one found source name under a target pattern: '*' takes the rest of the
// found base (or extension), '?' the found name's character at its place, other characters
// are copied. A pattern's directory part is copied as it stands.
std::string wildcard_target_name(const std::string& found, const std::string& pattern);
// The directory part of a path: up to and including its last '\' or '/', "" when it has none.
std::string path_dir_part(const std::string& src);
// Waits n seconds or until a key is pressed (the key is read and dropped); n <= 0 returns at once.
void wait_seconds_or_key(int16_t n);
