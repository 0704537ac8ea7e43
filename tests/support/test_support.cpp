/*
 * Implements the helpers the tests share: saving and restoring environment variables, a temporary
 * folder for the whole test process, temporary directories, running shell commands with their
 * output caught, finding outside tools, file reading and writing, and rebuilding the emulated
 * machine. The process folder is made by a gtest global environment before the first test, and TMP
 * and TMPDIR are pointed at it. TempDir and run then make their directories inside it through
 * fs::temp_directory_path. run hands one /bin/sh line to std::system and reads the command's
 * output back from files in a TempDir of its own.
 */
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "lib/buffer/ems.hpp"
#include "lib/buffer/xms.hpp"
#include "lib/display/display_mode.hpp"
#include "platform/config.hpp"
#include "platform/dos/tempfile.hpp"
#include "platform/machine.hpp"

namespace fs = std::filesystem;

namespace zt {

// The value getenv returns is copied into old_ before setenv runs, since setenv may overwrite the
// storage that pointer refers to.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* o = std::getenv(name)) {
        had_ = true;
        old_ = o;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

// had_ tells a variable that was absent from one that held an empty string, so an empty original
// comes back empty rather than removed.
ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

namespace {

// The process's temporary folder: a test environment, so that it stands before the first test
// and goes after the last; a test that changes TMP or TMPDIR puts them back (ScopedEnv).
class ProcessTemp : public ::testing::Environment {
public:
    // mkdtemp fills in the six X's in place, so the template is copied into a writable,
    // null-terminated buffer. Failure aborts, because no test can run without the folder.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "zolt-tests-XXXXXX").string();
        std::vector<char> b(tmpl.begin(), tmpl.end());
        b.push_back('\0');
        if (!mkdtemp(b.data())) {
            std::perror(tmpl.c_str());
            std::abort();
        }
        path_ = b.data();
        ::setenv("TMP", b.data(), 1);
        ::setenv("TMPDIR", b.data(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of teardown.
        fs::remove_all(path_, ec);
    }

private:
    std::string path_;
};

// The initializer runs during static initialization, before RUN_ALL_TESTS, and gtest takes
// ownership of the object. The variable exists only to make that call.
[[maybe_unused]] ::testing::Environment* const g_process_temp = ::testing::AddGlobalTestEnvironment(new ProcessTemp);

}  // namespace

bool in_ci() {
    const char* ci = std::getenv("CI");
    // An unset or empty CI, or the values "false" or "0", count as not CI. Any other value, such
    // as "1" or "yes", counts as CI.
    return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zolt-test-XXXXXX").string();
    std::vector<char> b(tmpl.begin(), tmpl.end());
    b.push_back('\0');
    if (!mkdtemp(b.data())) std::abort();
    path = b.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Each apostrophe closes the quote, adds an escaped apostrophe and reopens it: it's becomes
// 'it'\''s'.
std::string sh_quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

RunResult run(const std::string& cmd, const std::string& cwd, const std::vector<std::string>& env) {
    TempDir io;
    std::string full;
    if (!cwd.empty()) full += "cd " + sh_quote(cwd) + " && ";
    for (const auto& e : env) full += "export " + sh_quote(e) + "; ";
    // The subshell makes the redirections cover the whole command, even one joined with ; or &&.
    // Each env entry such as 'A=b' is exported only inside this shell.
    full += "( " + cmd + " ) </dev/null >" + sh_quote(io / "out") + " 2>" + sh_quote(io / "err");
    int st = std::system(full.c_str());
    RunResult r;
    // A shell killed by a signal, or a failed system call, gives -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(io / "out");
    r.err = slurp(io / "err");
    return r;
}

std::string program(const std::string& name) { return std::string(ZOLT_BIN_DIR) + "/" + name; }

const std::vector<std::string> kProgramEnv = {"ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_KEYBOARD=none"};

RunResult zoltunpk(const std::string& args, const std::string& cwd, const std::vector<std::string>& env) {
    return run(sh_quote(program("zoltunpk")) + " " + args, cwd, env);
}

std::string under_xvfb(const std::string& cmd) {
    return sh_quote(std::string(ZOLT_SRC_DIR) + "/tests/support/with_xvfb.sh") + " 1024x768x24 sh -c " + sh_quote(cmd);
}

bool have_tool(const std::string& name) {
    return std::system(("command -v " + sh_quote(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Falls back to ImageMagick 7's "magick" when the ImageMagick 6 name is not on the PATH.
std::string im_convert() { return have_tool("convert-im6.q16") ? "convert-im6.q16" : "magick"; }
std::string im_identify() { return have_tool("identify-im6.q16") ? "identify-im6.q16" : "magick identify"; }

std::string pil_python() {
    // Static, so the probe for PIL runs once per process.
    static const std::string py =
        std::system("python3 -c 'import PIL' >/dev/null 2>&1") == 0 ? "python3" : "/usr/bin/python3";
    return py;
}

std::string pil_to_ppm(const std::string& file) {
    // The Python expression b'...' % i.size puts the width and height into the P6 header. The C++
    // \\n reaches Python as \n.
    return pil_python() +
           " -c \"import sys; from PIL import Image; i = Image.open(sys.argv[1]).convert('RGB'); "
           "sys.stdout.buffer.write(b'P6 %d %d 255\\n' % i.size + i.tobytes())\" " +
           sh_quote(file);
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void fresh_machine(const Settings& settings) {
    // Config reset and overrides come before emu_machine_reset so the new machine is built from
    // them. The caller's settings come after CLOCK and KEYS, so they can override those two.
    emu_config_reset();
    emu_setting_override("CLOCK", "virtual");
    emu_setting_override("KEYS", "");
    for (const auto& [k, v] : settings) emu_setting_override(k, v.c_str());
    dos_temp_reset_counter();
    emu_machine_reset();
    // The library looks for the memory drivers again on the new machine.
    ems_reset_state();
    xms_reset_state();
    // The display driver detects the new adapter on its next mode set.
    display_reset();
}

}  // namespace zt
