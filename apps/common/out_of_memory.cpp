#include "apps/common/out_of_memory.hpp"

#include "platform/dos/console.hpp"
#include "platform/dos/files.hpp"

int exit_no_memory(const char* program) {
    // The line may follow a progress line that has no line end yet.
    dos_printf("\nERROR %s: not enough memory\n", program);
    dos_flush();
    return DOSERR_NO_MEMORY;
}
