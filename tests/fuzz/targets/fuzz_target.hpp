// What every fuzz target shares: the input written as a source file in a scratch folder of its
// own, the machine set up once, and the checks that a user relies on after each run. A target
// file holds one ZOLT_FUZZ_TARGET(name) { ... } body. Built with ZOLT_LIBFUZZER the body is the
// libFuzzer entry point (a failed check prints and aborts, so libFuzzer keeps the input);
// built into the ordinary test program the body is registered under its name, and the replay
// test walks the kept corpora through it (a failed check fails the test).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zf {

using Bytes = std::vector<uint8_t>;
using TargetFn = void (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    TargetFn fn;
};
// The targets built into this program, in no fixed order.
std::vector<Target>& targets();
struct Register {
    Register(const char* name, TargetFn fn) { targets().push_back({name, fn}); }
};

// Where a failed check goes: by default it is printed and the process aborts.
using FailHandler = void (*)(const std::string& what);
void set_fail_handler(FailHandler h);
void fail(const std::string& what);
inline void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

// The largest file a run may write: a picture that would write more stops with the write's
// status, so that fuzzing time goes to parsing. The programs themselves keep no such limit.
constexpr int64_t kWriteLimit = 4 << 20;

// What a successful run's output file must hold.
enum class Output { none, tga, bmp, tif, pcx, gif };

// Checks the structure of a written file: its length is the one its own header gives.
// Returns an empty string, or what is wrong.
std::string output_fault(Output kind, const Bytes& file);

// Builds the emulated machine the runs share (expanded and extended memory smaller than a
// picture bomb asks for), with `extra` settings on top; the first run does it, a test program
// calls it before its runs. A target that needs more of the machine builds it again with its
// settings when machine_extra() differs from them.
using Settings = std::vector<std::pair<std::string, std::string>>;
void build_machine(const Settings& extra = {});
const Settings& machine_extra();

// Writes the input as the source file, runs `fn(src, dst)` and checks: the status is 1 or negative; no DOS handle, host
// descriptor, memory block, EMS or XMS handle or temporary file is left; the source is unchanged; a run that gave 1
// wrote a file whose length its own header gives. Returns the status.
int16_t run_file(const uint8_t* data, size_t size, Output kind,
                 const std::function<int16_t(const std::string& src, const std::string& dst)>& fn);

// The status of the last run_file.
int16_t last_status();

// The run's variant, chosen by the input's length so that a kept input always replays the same.
inline size_t variant(size_t size, size_t count) { return size % count; }

}  // namespace zf

#define ZOLT_FUZZ_TARGET(name)                            \
    static void zf_target_##name(const uint8_t*, size_t); \
    ZOLT_FUZZ_ENTRY(name)                                 \
    static void zf_target_##name(const uint8_t* data, size_t size)

#ifdef ZOLT_LIBFUZZER
#define ZOLT_FUZZ_ENTRY(name)                                                 \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        zf_target_##name(data, size);                                         \
        return 0;                                                             \
    }
#else
#define ZOLT_FUZZ_ENTRY(name) static zf::Register zf_register_##name(#name, zf_target_##name);
#endif
