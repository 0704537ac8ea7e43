#include <new>

#include "apps/common/out_of_memory.hpp"
#include "apps/unpack/decomp_main.hpp"
#include "platform/machine.hpp"

namespace {
[[gnu::init_priority(101)]] const NoMemoryAtStart g_first_memory("ZOLTUNPK");
}  // namespace

int main(int argc, char** argv) {
    try {
        // The decompressor shows nothing: its machine has no display adapter unless the settings
        // say otherwise.
        emu_video_default("none");
        // The machine starts before any file is touched, so that its settings are checked first.
        emu_machine_init();
        return decomp_main(argc, argv);
    } catch (const std::bad_alloc&) {
        return exit_no_memory("ZOLTUNPK");
    }
}
