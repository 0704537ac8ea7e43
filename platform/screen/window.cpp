#include "platform/screen/window.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/bios/keyboard.hpp"

#ifdef ZOLT_HAVE_SDL2
#include <SDL.h>
#endif

#ifdef ZOLT_HAVE_SDL2

namespace {

struct Window {
    bool failed = false;
    bool video_ready = false;
    bool closed = false;
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_Texture* tex = nullptr;
    int tex_w = 0, tex_h = 0;
    bool has_picture = false;
};

Window g;

bool named(const char* var) {
    const char* v = std::getenv(var);
    return v && *v;
}

// The window systems of the displays that are named, in the library's own order of trying.
std::vector<std::string> named_drivers() {
    std::vector<std::string> d;
    if (named("DISPLAY")) d.push_back("x11");
    if (named("WAYLAND_DISPLAY")) d.push_back("wayland");
    return d;
}

// Connects to the display once. A display that is named but cannot be reached (a stale
// DISPLAY after ssh, a container) fails here, and the program says so in its own words. Only
// the named display's window system is tried: the library would otherwise go on to drivers
// that draw where nobody sees it (offscreen, dummy) and report success. A driver that the
// person chose through SDL_VIDEODRIVER is taken as it is.
bool init_video() {
    if (g.video_ready) return true;
    if (g.failed) return false;
    // The machine handles SIGINT and SIGTERM itself (terminal and temporary files).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool chosen = named("SDL_VIDEODRIVER");
    std::vector<std::string> drivers = named_drivers();
    std::string list;
    for (const std::string& d : drivers) list += (list.empty() ? "" : ",") + d;
    // Set over an empty SDL_VIDEODRIVER too, which the library would read as "try them all".
    if (!chosen) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, list.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        g.failed = true;
        return false;
    }
    const char* current = SDL_GetCurrentVideoDriver();
    if (!chosen && (!current || std::find(drivers.begin(), drivers.end(), current) == drivers.end())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g.failed = true;
        return false;
    }
    g.video_ready = true;
    return true;
}

bool open_window(int w, int h) {
    if (g.win) return true;
    if (g.failed || g.closed) return false;
    if (!init_video()) return false;
    g.win =
        SDL_CreateWindow("ZOLT screen", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, SDL_WINDOW_RESIZABLE);
    if (g.win) {
        g.ren = SDL_CreateRenderer(g.win, -1, 0);
        if (!g.ren) g.ren = SDL_CreateRenderer(g.win, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!g.win || !g.ren) {
        if (g.win) SDL_DestroyWindow(g.win);
        g.win = nullptr;
        g.failed = true;
        return false;
    }
    return true;
}

void destroy() {
    if (g.tex) SDL_DestroyTexture(g.tex);
    if (g.ren) SDL_DestroyRenderer(g.ren);
    if (g.win) SDL_DestroyWindow(g.win);
    g.tex = nullptr;
    g.ren = nullptr;
    g.win = nullptr;
    g.tex_w = g.tex_h = 0;
    g.has_picture = false;
}

// The picture scaled to the window, as large as fits with its shape kept, centred.
void render() {
    if (!g.ren) return;
    SDL_SetRenderDrawColor(g.ren, 0, 0, 0, 255);
    SDL_RenderClear(g.ren);
    if (g.has_picture && g.tex) {
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(g.ren, &ow, &oh);
        double sx = double(ow) / g.tex_w, sy = double(oh) / g.tex_h;
        double s = sx < sy ? sx : sy;
        SDL_Rect dst;
        dst.w = int(g.tex_w * s);
        dst.h = int(g.tex_h * s);
        dst.x = (ow - dst.w) / 2;
        dst.y = (oh - dst.h) / 2;
        SDL_RenderCopy(g.ren, g.tex, nullptr, &dst);
    }
}

// Set-1 scan codes of the letters and digits, so that a program that looks at the scan code
// sees what a PC keyboard gives.
uint8_t scan_of(SDL_Keycode k) {
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (k >= SDLK_a && k <= SDLK_z) return letters[k - SDLK_a];
    if (k >= SDLK_1 && k <= SDLK_9) return static_cast<uint8_t>(0x02 + (k - SDLK_1));
    if (k == SDLK_0) return 0x0B;
    return 0;
}

// The BIOS key word (scan code << 8 | character) of a key press; 0 for keys that give none
// (shift and the like).
uint16_t bios_key(const SDL_Keysym& ks) {
    SDL_Keycode k = ks.sym;
    switch (k) {
        case SDLK_ESCAPE: return KEY_ESC;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KEY_ENTER;
        case SDLK_SPACE: return 0x3920;
        case SDLK_TAB: return 0x0F09;
        case SDLK_BACKSPACE: return 0x0E08;
        case SDLK_UP: return 0x4800;
        case SDLK_DOWN: return 0x5000;
        case SDLK_LEFT: return 0x4B00;
        case SDLK_RIGHT: return 0x4D00;
        default: break;
    }
    if (k >= SDLK_F1 && k <= SDLK_F10) return static_cast<uint16_t>((0x3B + (k - SDLK_F1)) << 8);
    if (k > 0 && k < 128) {
        uint8_t c = static_cast<uint8_t>(k);
        bool upper = ((ks.mod & KMOD_SHIFT) != 0) != ((ks.mod & KMOD_CAPS) != 0);
        if (c >= 'a' && c <= 'z' && upper) c = static_cast<uint8_t>(c - 'a' + 'A');
        return static_cast<uint16_t>((scan_of(k) << 8) | c);
    }
    return 0;
}

}  // namespace

bool window_built() { return true; }

bool window_available() {
    if (g.failed) return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

bool window_reachable() { return window_available() && init_video(); }

bool window_is_open() { return g.win != nullptr; }
bool window_was_closed() { return g.closed; }

bool window_show(const Frame& f) {
    int want_w = f.width > 0 ? f.width : 640, want_h = f.height > 0 ? f.height : 400;
    if (want_w < 640) want_w *= 2, want_h *= 2;
    if (!open_window(want_w, want_h)) return false;
    if (f.has_pixels()) {
        if (f.width != g.tex_w || f.height != g.tex_h) {
            if (g.tex) SDL_DestroyTexture(g.tex);
            g.tex = SDL_CreateTexture(g.ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
            g.tex_w = f.width;
            g.tex_h = f.height;
            SDL_SetWindowSize(g.win, want_w, want_h);
        }
        g.has_picture = g.tex && SDL_UpdateTexture(g.tex, nullptr, f.rgb.data(), f.width * 3) == 0;
    } else {
        g.has_picture = false;
    }
    render();
    SDL_RenderPresent(g.ren);
    return true;
}

void window_pump() {
    if (g.win) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                destroy();
                g.closed = true;
                break;
            }
            if (e.type == SDL_WINDOWEVENT &&
                (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                render();
                SDL_RenderPresent(g.ren);
            } else if (e.type == SDL_KEYDOWN) {
                uint16_t key = bios_key(e.key.keysym);
                if (key) kbd_push(key);
            }
        }
    }
    if (g.closed && kbd_pending() == 0) kbd_push(KEY_ESC);
}

bool window_read_pixels(std::vector<uint8_t>& rgb, int& w, int& h) {
    if (!g.ren) return false;
    render();
    if (SDL_GetRendererOutputSize(g.ren, &w, &h) != 0) return false;
    rgb.assign(size_t(w) * h * 3, 0);
    bool ok = SDL_RenderReadPixels(g.ren, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) == 0;
    SDL_RenderPresent(g.ren);
    return ok;
}

bool window_inject_key(const char* name) {
    if (!g.win) return false;
    SDL_Keycode k = SDL_GetKeyFromName(name);
    if (k == SDLK_UNKNOWN) return false;
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(g.win);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = k;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
    return SDL_PushEvent(&e) == 1;
}

bool window_inject_close() {
    if (!g.win) return false;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(g.win);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    return SDL_PushEvent(&e) == 1;
}

#else

bool window_built() { return false; }
bool window_available() { return false; }
bool window_reachable() { return false; }
bool window_is_open() { return false; }
bool window_show(const Frame&) { return false; }
void window_pump() {}
bool window_was_closed() { return false; }
bool window_read_pixels(std::vector<uint8_t>&, int&, int&) { return false; }
bool window_inject_key(const char*) { return false; }
bool window_inject_close() { return false; }

#endif
