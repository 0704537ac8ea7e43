// Helpers shared by the tests: temporary directories, running the programs, outside tools.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace zt {

// Settings of the emulated machine: pairs of a ZOLT_EMU_ name without its prefix and a value.
using Settings = std::vector<std::pair<std::string, std::string>>;

// A fresh directory under the system's temporary area, removed with everything in it when the
// object goes away. The process's current directory is not changed.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Sets an environment variable (or with nullptr removes it) for the life of the record, then
// puts back what was there.
struct ScopedEnv {
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// Every test process has a temporary folder of its own, made before its first test and removed
// with all in it after its last (a test environment in test_support.cpp). TMP (where the library
// and the programs put swap files) and TMPDIR (where TempDir, the outside tools and the child
// programs make theirs) name it, so nothing a test makes meets what another test process, or
// anything else on the machine, holds in /tmp.

// True when the tests run in CI (CI=true), where a missing tool or library is a failure.
bool in_ci();
// Skips the test on a machine that lacks what it needs; in CI, fails it instead.
#define ZT_REQUIRE(have, why)                 \
    do {                                      \
        if (!(have)) {                        \
            if (::zt::in_ci()) FAIL() << why; \
            GTEST_SKIP() << why;              \
        }                                     \
    } while (0)

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a command line through /bin/sh in directory `cwd` (empty: the current one), with extra
// environment settings "NAME=value", standard input from /dev/null.
RunResult run(const std::string& cmd, const std::string& cwd = "", const std::vector<std::string>& env = {});
// The path of one of the built programs ("zoltunpk", ...).
std::string program(const std::string& name);
// The settings program tests run under: the virtual clock and no keyboard.
extern const std::vector<std::string> kProgramEnv;
// Runs the decompressor with a command line's words (already quoted for the shell).
RunResult zoltunpk(const std::string& args, const std::string& cwd, const std::vector<std::string>& env = kProgramEnv);
// A shell command that runs `cmd` (a shell command line) under a virtual X server of its own,
// with a screen of 1024 x 768 at 24 bits.
std::string under_xvfb(const std::string& cmd);
// True when an outside tool is on the PATH.
bool have_tool(const std::string& name);
// ImageMagick's convert and identify, called by their real names (a different `convert` may
// come first on the PATH).
std::string im_convert();
std::string im_identify();
// A Python 3 that has PIL (python3-pil): the system's own when the first python3 on the PATH
// lacks it. PIL is the judge of TGA files whose origin is on the right, which netpbm's reader
// mirrors and this ImageMagick reads right only with -auto-orient.
std::string pil_python();
// A command that writes PIL's decode of `file` as a binary PPM to standard output.
std::string pil_to_ppm(const std::string& file);

// A shell command that copies the one-strip little-endian TIFF `in` to `out` with its
// StripByteCounts made the LONG FFFFFFFFh, as writers do that did not know the length; the
// data stay complete. Both names are string literals.
#define ZT_TIFF_COUNT_UNKNOWN(in, out)                                       \
    "python3 -c \"import struct; b = bytearray(open('" in                    \
    "', 'rb').read()); o = struct.unpack_from('<I', b, 4)[0]; "              \
    "e = [o + 2 + 12 * i for i in range(struct.unpack_from('<H', b, o)[0]) " \
    "if struct.unpack_from('<H', b, o + 2 + 12 * i)[0] == 279][0]; "         \
    "struct.pack_into('<HII', b, e + 2, 4, 1, 0xFFFFFFFF); open('" out "', 'wb').write(b)\""

std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
// Quotes a string for /bin/sh.
std::string sh_quote(const std::string& s);

// The emulated machine built afresh from the current settings, with a scripted keyboard and
// the virtual clock, the library forgetting the memory drivers it had found; call at the start
// of a unit test that touches machine services.
void fresh_machine(const Settings& settings = {});

}  // namespace zt
