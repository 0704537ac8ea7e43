#include "apps/common/out_of_memory.hpp"

#include <cstdlib>

#include "platform/dos/console.hpp"
#include "platform/dos/files.hpp"

int exit_no_memory(const char* program) {
    // The line may follow a progress line that has no line end yet.
    dos_printf("\nERROR %s: not enough memory\n", program);
    dos_flush();
    return DOSERR_NO_MEMORY;
}

NoMemoryAtStart::NoMemoryAtStart(const char* program) {
    // Asked of the C heap: the C++ one reports a failure with an exception, which is what the
    // memory is for (even its nothrow form throws and catches inside).
    void* first = std::malloc(96 * 1024);
    if (!first) std::_Exit(exit_no_memory(program));
    std::free(first);
}
