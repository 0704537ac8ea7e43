// The command-line guards both converting programs share: a line whose wildcard the shell has
// already expanded, and a target that is the source itself.
#pragma once
#include <cstdint>
#include <string>

// True when a word after the source and the target does not start with '/': more names than
// two, which an unquoted pattern expanded by the shell produces (the second name would then
// be one of the inputs, overwritten).
bool names_expanded(int argc, char** argv);
// The line that asks for quoted patterns, after the usage text:
// "Quote wildcard patterns so that <program> sees them, e.g. <example>\n".
void print_quote_request(const char* program, const char* example);
// ERR_DST_CREATE when the target names the source file itself (creating it would truncate the
// source before it is read); 1 otherwise, a target that does not exist yet included.
int16_t check_target(const std::string& source, const std::string& target);
