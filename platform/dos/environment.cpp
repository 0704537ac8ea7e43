/*
 * Reads the host environment; value is left untouched when the variable is unset.
 */
#include "platform/dos/environment.hpp"

#include <cstdlib>

int dos_getenv(const std::string& name, std::string* value) {
    const char* v = std::getenv(name.c_str());
    if (!v) return 0;
    if (value) *value = v;
    return 1;
}
