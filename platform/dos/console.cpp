/*
 * Sends formatted text and single characters to standard output through stdio, so they share one
 * buffer.
 */
#include "platform/dos/console.hpp"

#include <cstdarg>
#include <cstdio>

int dos_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vprintf(fmt, ap);
    va_end(ap);
    return n;
}

void dos_putch(char c) { std::fputc(c, stdout); }

void dos_flush() { std::fflush(stdout); }
