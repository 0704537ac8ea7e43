#include <new>

#include "apps/common/out_of_memory.hpp"
#include "apps/view/view_main.hpp"
#include "platform/machine.hpp"

namespace {
[[gnu::init_priority(101)]] const NoMemoryAtStart g_first_memory("ZOLTDISP");
}  // namespace

int main(int argc, char** argv) {
    try {
        // The viewer runs on the machine's default adapter unless the settings name another. The
        // machine starts before any file is touched, so that its settings are checked first.
        emu_machine_init();
        return view_main(argc, argv);
    } catch (const std::bad_alloc&) {
        return exit_no_memory("ZOLTDISP");
    }
}
