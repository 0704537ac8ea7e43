// The screen's back-end libraries, SDL2 for the window and libpng for PNG files, are loaded
// when a program first calls them rather than when it starts: the decompressor never opens a
// window, and loading SDL2 with the dozens of libraries it pulls in would cost every run of it
// several megabytes of memory and a slow start. Each library function the back-ends call is
// defined here; it loads the library on first use and calls the library's own function, found
// by name. Where a library cannot be loaded its functions fail as the library reports failure
// (null objects, -1), and the back-end reports itself unavailable.
#include <dlfcn.h>

#ifdef ZOLT_HAVE_SDL2
#include <SDL.h>
#endif
#ifdef ZOLT_HAVE_PNG
#include <png.h>
#endif

#if defined(ZOLT_HAVE_SDL2) || defined(ZOLT_HAVE_PNG)

namespace {

void* open_library(const char* const* names) {
    for (; *names; ++names)
        if (void* h = dlopen(*names, RTLD_NOW | RTLD_LOCAL)) return h;
    return nullptr;
}

template <typename F>
F find(void* library, const char* name) {
    return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

}  // namespace

#endif

#ifdef ZOLT_HAVE_SDL2

namespace {

void* sdl() {
    static const char* const names[] = {"libSDL2-2.0.so.0", "libSDL2.so", nullptr};
    static void* h = open_library(names);
    return h;
}

}  // namespace

// Looks the function up once; `fail` is what the call gives without the library.
#define ZOLT_SDL_CALL(name, fail, ...)                          \
    static const auto fn = find<decltype(&name)>(sdl(), #name); \
    if (!fn) return fail;                                       \
    return fn(__VA_ARGS__)

extern "C" {

SDL_bool SDL_SetHint(const char* name, const char* value) { ZOLT_SDL_CALL(SDL_SetHint, SDL_FALSE, name, value); }
SDL_bool SDL_SetHintWithPriority(const char* name, const char* value, SDL_HintPriority priority) {
    ZOLT_SDL_CALL(SDL_SetHintWithPriority, SDL_FALSE, name, value, priority);
}
int SDL_InitSubSystem(Uint32 flags) { ZOLT_SDL_CALL(SDL_InitSubSystem, -1, flags); }
void SDL_QuitSubSystem(Uint32 flags) { ZOLT_SDL_CALL(SDL_QuitSubSystem, , flags); }
const char* SDL_GetCurrentVideoDriver(void) { ZOLT_SDL_CALL(SDL_GetCurrentVideoDriver, nullptr); }
const char* SDL_GetError(void) { ZOLT_SDL_CALL(SDL_GetError, "the SDL2 library cannot be loaded"); }
SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    ZOLT_SDL_CALL(SDL_CreateWindow, nullptr, title, x, y, w, h, flags);
}
SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    ZOLT_SDL_CALL(SDL_CreateRenderer, nullptr, window, index, flags);
}
SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    ZOLT_SDL_CALL(SDL_CreateTexture, nullptr, renderer, format, access, w, h);
}
void SDL_DestroyWindow(SDL_Window* window) { ZOLT_SDL_CALL(SDL_DestroyWindow, , window); }
void SDL_DestroyRenderer(SDL_Renderer* renderer) { ZOLT_SDL_CALL(SDL_DestroyRenderer, , renderer); }
void SDL_DestroyTexture(SDL_Texture* texture) { ZOLT_SDL_CALL(SDL_DestroyTexture, , texture); }
SDL_Keycode SDL_GetKeyFromName(const char* name) { ZOLT_SDL_CALL(SDL_GetKeyFromName, SDLK_UNKNOWN, name); }
SDL_Scancode SDL_GetScancodeFromKey(SDL_Keycode key) {
    ZOLT_SDL_CALL(SDL_GetScancodeFromKey, SDL_SCANCODE_UNKNOWN, key);
}
int SDL_GetRendererOutputSize(SDL_Renderer* renderer, int* w, int* h) {
    ZOLT_SDL_CALL(SDL_GetRendererOutputSize, -1, renderer, w, h);
}
Uint32 SDL_GetWindowID(SDL_Window* window) { ZOLT_SDL_CALL(SDL_GetWindowID, 0, window); }
int SDL_PollEvent(SDL_Event* event) { ZOLT_SDL_CALL(SDL_PollEvent, 0, event); }
int SDL_PushEvent(SDL_Event* event) { ZOLT_SDL_CALL(SDL_PushEvent, -1, event); }
int SDL_RenderClear(SDL_Renderer* renderer) { ZOLT_SDL_CALL(SDL_RenderClear, -1, renderer); }
int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst) {
    ZOLT_SDL_CALL(SDL_RenderCopy, -1, renderer, texture, src, dst);
}
void SDL_RenderPresent(SDL_Renderer* renderer) { ZOLT_SDL_CALL(SDL_RenderPresent, , renderer); }
int SDL_RenderReadPixels(SDL_Renderer* renderer, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch) {
    ZOLT_SDL_CALL(SDL_RenderReadPixels, -1, renderer, rect, format, pixels, pitch);
}
int SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    ZOLT_SDL_CALL(SDL_SetRenderDrawColor, -1, renderer, r, g, b, a);
}
void SDL_SetWindowSize(SDL_Window* window, int w, int h) { ZOLT_SDL_CALL(SDL_SetWindowSize, , window, w, h); }
int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
    ZOLT_SDL_CALL(SDL_UpdateTexture, -1, texture, rect, pixels, pitch);
}

}  // extern "C"

#undef ZOLT_SDL_CALL

#endif

#ifdef ZOLT_HAVE_PNG

namespace {

void* png() {
    static const char* const names[] = {"libpng16.so.16", "libpng16.so", "libpng.so", nullptr};
    static void* h = open_library(names);
    return h;
}

}  // namespace

#define ZOLT_PNG_CALL(name, fail, ...)                          \
    static const auto fn = find<decltype(&name)>(png(), #name); \
    if (!fn) return fail;                                       \
    return fn(__VA_ARGS__)

extern "C" {

png_structp png_create_write_struct(png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn,
                                    png_error_ptr warn_fn) {
    ZOLT_PNG_CALL(png_create_write_struct, nullptr, version, error_ptr, error_fn, warn_fn);
}
png_infop png_create_info_struct(png_const_structrp p) { ZOLT_PNG_CALL(png_create_info_struct, nullptr, p); }
void png_destroy_write_struct(png_structpp p, png_infopp info) { ZOLT_PNG_CALL(png_destroy_write_struct, , p, info); }
jmp_buf* png_set_longjmp_fn(png_structrp p, png_longjmp_ptr fn_, size_t size) {
    ZOLT_PNG_CALL(png_set_longjmp_fn, nullptr, p, fn_, size);
}
void png_init_io(png_structrp p, png_FILE_p fp) { ZOLT_PNG_CALL(png_init_io, , p, fp); }
void png_set_IHDR(png_const_structrp p, png_inforp info, png_uint_32 w, png_uint_32 h, int depth, int colour,
                  int interlace, int compression, int filter) {
    ZOLT_PNG_CALL(png_set_IHDR, , p, info, w, h, depth, colour, interlace, compression, filter);
}
void png_write_info(png_structrp p, png_const_inforp info) { ZOLT_PNG_CALL(png_write_info, , p, info); }
void png_write_row(png_structrp p, png_const_bytep row) { ZOLT_PNG_CALL(png_write_row, , p, row); }
void png_write_end(png_structrp p, png_inforp info) { ZOLT_PNG_CALL(png_write_end, , p, info); }

}  // extern "C"

#undef ZOLT_PNG_CALL

#endif
