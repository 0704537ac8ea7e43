/*
 * Provides the run time's millisecond clock: either real time measured from g_start on the steady
 * clock, or a counter that advances by one on each reading. Each function reads the setting lazily
 * on first use. clock_reset rereads the setting and restarts both clocks.
 */
#include "platform/dos/clock.hpp"

#include <chrono>
#include <thread>

#include "platform/config.hpp"

namespace {
bool loaded = false;
bool g_virtual = false;
uint32_t g_virtual_ms = 0;
std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();
void load() {
    if (loaded) return;
    loaded = true;
    auto v = emu_setting("CLOCK");
    g_virtual = v && *v == "virtual";
}
}  // namespace

bool clock_is_virtual() {
    load();
    return g_virtual;
}

uint32_t clock_ms() {
    load();
    // The first virtual reading after a start or reset is 1.
    if (g_virtual) return ++g_virtual_ms;
    auto d = std::chrono::steady_clock::now() - g_start;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void emu_idle() {
    load();
    if (!g_virtual) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void clock_reset() {
    loaded = false;
    g_virtual_ms = 0;
    g_start = std::chrono::steady_clock::now();
    load();
}
