#include "platform/screen/screen.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <new>

#include "platform/bios/keyboard.hpp"
#include "platform/config.hpp"
#include "platform/devices/screen_hooks.hpp"
#include "platform/devices/targa_board.hpp"
#include "platform/devices/vga.hpp"
#include "platform/exit_hooks.hpp"
#include "platform/screen/png_file.hpp"
#include "platform/screen/window.hpp"

namespace {

enum class Backend { None, Window, Png };

struct ScreenState {
    bool installed = false;
    Backend backend = Backend::None;
    std::string frames_dir;
    bool dir_ready = false;
    bool warned = false;
    bool keep = false;
    bool none_chosen = false;  // ZOLT_EMU_SCREEN=none
    std::vector<Frame> kept;
    int count = 0;
    int64_t captures = 0;         // frames copied out of the devices
    int64_t fail_capture_at = 0;  // ZOLT_EMU_SCREEN_FAIL_ALLOC: that capture finds no memory
    bool dirty = false;
    std::chrono::steady_clock::time_point last_refresh{};
};

ScreenState& st() {
    static ScreenState* s = new ScreenState();  // outlives the exit hooks
    return *s;
}

// Worth logging: a graphics mode was drawn on and given colours (a HiColor mode has its own).
bool vga_worth_logging() {
    VgaState* s = vga_state();
    return s && s->window_mapped && s->touched && (s->dac_loaded || s->mode.kind == ModeKind::HiColor15);
}

void write_png(const Frame& f) {
    ScreenState& s = st();
    if (s.frames_dir.empty()) return;
    if (!s.dir_ready) {
        ::mkdir(s.frames_dir.c_str(), 0777);
        s.dir_ready = true;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%03d-%s.png", s.count, f.source == FrameSource::Vga ? "vga" : "targa");
    if (!png_write_frame(s.frames_dir + name, f) && !s.warned) {
        s.warned = true;
        std::fprintf(stderr, "emulated screen: cannot write %s%s%s\n", s.frames_dir.c_str(), name,
                     png_available() ? "" : " (built without libpng)");
    }
}

// A copy of what a device shows. Its pixels take host memory (a few megabytes for a large
// mode), which may not be there; std::bad_alloc then leaves the capture.
Frame capture_from(Frame (*capture)()) {
    ScreenState& s = st();
    if (++s.captures == s.fail_capture_at) throw std::bad_alloc();
    return capture();
}

// Logs the screen of one device as the next frame. A frame that nothing keeps (no PNG files,
// no test log) is counted but not copied. One the host has no memory for is skipped, with a
// line on the error stream: the program goes on, since the picture was shown all the same.
// The log is written from mode sets and the exit hooks, where no failure may leave.
void log_frame(Frame (*capture)(), FrameSource source) {
    ScreenState& s = st();
    ++s.count;
    if (s.frames_dir.empty() && !s.keep) return;
    try {
        Frame f = capture_from(capture);
        write_png(f);
        if (s.keep) s.kept.push_back(std::move(f));
    } catch (const std::bad_alloc&) {
        if (!s.frames_dir.empty())
            std::fprintf(stderr, "emulated screen: not enough memory to capture %s/frame-%03d-%s.png; not written\n",
                         s.frames_dir.c_str(), s.count, source == FrameSource::Vga ? "vga" : "targa");
    }
}

void log_vga_if_shown() {
    if (!vga_worth_logging()) return;
    log_frame(capture_vga, FrameSource::Vga);
    vga_state()->touched = false;
}

void log_targa_if_drawn() {
    TargaBoardState* b = targa_board_state();
    if (!b || !b->touched) return;
    log_frame(capture_targa, FrameSource::Targa);
    b->touched = false;
}

void refresh_window(bool force) {
    ScreenState& s = st();
    if (s.backend != Backend::Window || window_was_closed()) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && (!s.dirty || now - s.last_refresh < std::chrono::milliseconds(33))) return;
    // Without host memory for the copy the window keeps what it shows until a later refresh.
    try {
        Frame f = capture_from(capture_current);
        // The window opens for the first picture; a text screen before it shows nothing.
        if (!window_is_open() && !f.has_pixels()) return;
        s.dirty = false;
        s.last_refresh = now;
        if (window_show(f))
            kbd_set_pump(screen_pump_events);
        else
            s.backend = Backend::None;
    } catch (const std::bad_alloc&) {
        s.dirty = true;
    }
}

void at_exit() {
    if (!st().installed) return;
    log_vga_if_shown();
    log_targa_if_drawn();
}

}  // namespace

void screen_pump_events() {
    window_pump();
    refresh_window(false);
}

void screen_install() {
    ScreenState& s = st();
    s.installed = true;
    s.backend = Backend::None;
    s.frames_dir.clear();
    s.dir_ready = false;
    s.warned = false;
    s.kept.clear();
    s.keep = false;
    s.count = 0;
    s.captures = 0;
    s.fail_capture_at = emu_setting_int("SCREEN_FAIL_ALLOC", 0);
    s.dirty = false;
    auto mode = emu_setting("SCREEN");
    std::string m = mode ? *mode : "";
    s.none_chosen = m == "none";
    if (m.empty()) {
        s.backend = window_available() ? Backend::Window : Backend::None;
    } else if (m == "window") {
        s.backend = Backend::Window;
    } else if (m.rfind("png:", 0) == 0 && m.size() > 4) {
        s.backend = Backend::Png;
        s.frames_dir = m.substr(4);
    } else if (m != "none") {
        std::fprintf(stderr, "ZOLT_EMU_SCREEN: cannot read '%s'; no screen shown\n", m.c_str());
    }
    if (auto dir = emu_setting("FRAMES"); dir && !dir->empty()) s.frames_dir = *dir;
    if (window_is_open()) kbd_set_pump(screen_pump_events);
    ScreenHooks hooks;
    hooks.activity = screen_activity;
    hooks.before_wipe = screen_before_wipe;
    emu_set_screen_hooks(hooks);
    emu_at_exit(at_exit);
}

void screen_present() {
    log_vga_if_shown();
    log_targa_if_drawn();
    refresh_window(true);
}

void screen_before_wipe() {
    if (!st().installed) return;
    log_vga_if_shown();
}

void screen_activity() {
    ScreenState& s = st();
    if (s.backend != Backend::Window) return;
    s.dirty = true;
    refresh_window(false);
}

ScreenOutlook screen_outlook() {
    ScreenState& s = st();
    if (!s.frames_dir.empty()) return ScreenOutlook::Shown;
    // A window the person closed was seen.
    if (s.backend == Backend::Window && (window_was_closed() || window_reachable())) return ScreenOutlook::Shown;
    return s.none_chosen ? ScreenOutlook::NoneChosen : ScreenOutlook::NoDisplay;
}

void screen_note(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void screen_log_keep(bool on) { st().keep = on; }
const std::vector<Frame>& screen_log() { return st().kept; }
void screen_log_clear() { st().kept.clear(); }
int screen_log_count() { return st().count; }
