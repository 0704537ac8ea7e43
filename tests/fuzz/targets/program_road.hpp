// What the file-to-file programs' targets share (ZOLTPACK and ZOLTUNPK on a fuzzed command line
// and fuzzed files): the input's first line is the command line (its words split at blanks, at
// most eight), the rest the file IN.DAT, or, split at the first "\n==\n", the files IN.DAT and
// OUT.DAT. The program's main runs in the scratch folder, its printed lines captured, on a
// machine without a display adapter, with the coprocessor board, no keyboard and the virtual
// clock, as the programs' own mains set it up.
//
// Besides the harness's checks, the exit status must be one the program gives (0 after the
// usage text or a refused command line, 18 after the walk, or the length of the "no such file"
// line); every ERROR line carries a negative code (or 0, a conversion load that failed); IN.DAT is never overwritten
// (the target that names the source is refused); every file the run leaves is the target of a source it walked, and a
// target reported done is checked by `done` (its path, then the source's name). The targets are removed after the run.
// As in the viewer's targets, a file that declares a picture of more than the write limit's worth of 24-bit pixels is
// not run.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "fuzz/targets/fuzz_target.hpp"

namespace zf {

struct Program {
    int (*main)(int argc, char** argv);
    const char* argv0;
    const char* label;  // the name the "no such file" line starts with
    // Called before each run, to put the program's settings back to their start.
    void (*reset)();
    // Checks a target the run reported as written.
    std::function<void(const std::string& path)> done;
};

void fuzz_program(const uint8_t* data, size_t size, const Program& p);

// A program target's input taken apart: the command line's words as a shell hands them over
// (split at blanks, at most eight, none empty, each cut at a NUL), the file IN.DAT and, when
// the rest holds "\n==\n", OUT.DAT after it. The viewer's command-line target reads its input
// the same way.
struct ProgramInput {
    std::vector<std::string> words;
    std::string first, second;
    bool two = false;
};
ProgramInput split_program_input(const uint8_t* data, size_t size);

// Runs the program's main in `dir` with the words (after its reset, on a fresh clock and
// escape state), its standard output captured in `out`; its exit status.
int run_main(const Program& p, const std::vector<std::string>& words, const std::string& dir, std::string& out);

}  // namespace zf
