// DOS names on a Linux file system: separators, directory parts, case-insensitive lookup and
// the wildcard match of the directory search.
#pragma once
#include <string>

// The name with every '\' turned into '/'.
std::string dos_slashes(const std::string& name);
// Everything up to and including the last separator ('/' or '\'); "" when there is none.
std::string dos_dir_part(const std::string& name);
// Everything after the last separator.
std::string dos_name_part(const std::string& name);
// The host directory that a DOS directory part ("a/b/", "/x/", "") stands for, each part
// matched case-insensitively when no exact match exists. Keeps a trailing '/'.
std::string dos_resolve_dir(const std::string& dir);
// The real name of an entry of host directory dir that equals name, exactly or else ignoring
// case (the first in byte order); "" when there is none.
std::string dos_lookup_name(const std::string& dir, const std::string& name);
// ASCII upper-casing (letters a-z only).
std::string dos_upper(const std::string& s);
// The directory search's wildcard match, case-insensitive. A pattern without a dot (or whose
// only dot is its first character) is matched against the whole name; otherwise pattern and name are split at their
// last dot and matched field by field ('*' any run within a field, '?' one character or nothing at a field's end), so
// "*" and "*.*" match every name.
bool dos_wild_match(const std::string& pattern, const std::string& name);
