#include "platform/exit_hooks.hpp"

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace {
constexpr int kMaxHooks = 16;
void (*g_hooks[kMaxHooks])() = {};
volatile std::sig_atomic_t g_count = 0;
volatile std::sig_atomic_t g_running = 0;
bool g_installed = false;

void on_signal(int sig) {
    emu_run_exit_hooks();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_exit_hook() { emu_run_exit_hooks(); }
}  // namespace

void emu_run_exit_hooks() {
    if (g_running) return;
    g_running = 1;
    // They run where no exception may leave: a hook that runs out of host memory leaves its
    // own work undone, and the others still run.
    for (int i = g_count - 1; i >= 0; --i) {
        try {
            if (g_hooks[i]) g_hooks[i]();
        } catch (const std::bad_alloc&) {
        }
    }
    g_running = 0;
}

void emu_at_exit(void (*hook)()) {
    if (!g_installed) {
        g_installed = true;
        std::atexit(on_exit_hook);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction sa {};
            sa.sa_handler = on_signal;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        }
    }
    for (int i = 0; i < g_count; ++i)
        if (g_hooks[i] == hook) return;
    if (g_count < kMaxHooks) {
        g_hooks[g_count] = hook;
        g_count = g_count + 1;
    }
}
