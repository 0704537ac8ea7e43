// The command-line guards both converting programs share: a line whose wildcard the shell has
// already expanded, and a target that is the source itself; and their walk over the sources.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// True when a word after the source and the target does not start with '/': more names than
// two, which an unquoted pattern expanded by the shell produces (the second name would then
// be one of the inputs, overwritten).
bool names_expanded(int argc, char** argv);
// The line that states the rule, after the usage text: "ERROR <program> takes two names, then
// option words that start with /; quote wildcard patterns, e.g. <example>\n".
void print_quote_request(const char* program, const char* example);
// True when the target holds '*' or '?' and the source pattern neither: a source the shell
// expanded into one file, whose target is then a literal name with a wildcard that cannot be
// created (naming from a pattern needs a '*' in both). The mains print the rule line above
// that file's error line.
bool wild_target_for_one_name(const std::string& source, const std::string& target);
// The line after the usage text when a name is missing: "ERROR NO <source file> and <target
// file> specified" when argc < 2, else "ERROR NO <target file> specified" and target_end (the
// compressor ends that line, the decompressor does not).
void print_missing_names(int argc, const char* target_end);
// ERR_DST_CREATE when the target names the source file itself (creating it would truncate the
// source before it is read) or a file that this run has already written (for_each_source
// starts the run); 1 otherwise, a target that does not exist yet included.
[[nodiscard]] int16_t check_target(const std::string& source, const std::string& target);
// Calls each(src, name, dst) for every file that the DOS pattern `source` matches: src is the
// name with the pattern's directory, name as found, dst the target for it (named from the
// `target` pattern when both hold a '*', else `target`). The console is flushed after each.
// When nothing matches, prints "<program>: no such file <source>" and gives the length of that
// line, which the DOS programs returned as their exit status; otherwise the search's last
// status (18, no more files). A file whose work (its names included) runs out of host memory
// is handed to failed(name, ERR_NO_MEMORY), which prints the program's error line for it, and
// the walk goes on.
using SourceStep = std::function<void(const std::string& src, const std::string& name, const std::string& dst)>;
using SourceFailed = std::function<void(const std::string& name, int16_t status)>;
int for_each_source(const std::string& source, const std::string& target, const char* program, const SourceStep& each,
                    const SourceFailed& failed);
