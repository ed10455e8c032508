/*
 * Resolves SDL2 at run time into one shared table of function pointers. sdl_load must have
 * succeeded before sdl_start or sdl_stop, since both call straight through that table, whose
 * entries are null until then. Its outcome is kept for the whole run, so a failed load is not
 * retried.
 */
#include "platform/host_sdlapi.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

typesdlapi sdl;

bool sdl_load(const char **why) {
    static int state = 0; // 0 not tried, 1 loaded, -1 failed
    static std::string reason;
    if (state == 0) {
        // Failure is assumed first, so the path without a library needs only a reason.
        state = -1;
        void *lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char *e = dlerror();
            reason = e != nullptr ? e : "libSDL2-2.0.so.0 cannot be loaded";
        } else {
            state = 1;
// The test of state stops the lookups at the first missing function, so reason names that one.
#define SDL_LOAD(f)                                                                                \
    if (state == 1 && (sdl.f = (decltype(&::f))dlsym(lib, #f)) == nullptr) {                       \
        reason = "SDL2 lacks " #f;                                                                 \
        state = -1;                                                                                \
    }
            SDL_FUNCTIONS(SDL_LOAD)
#undef SDL_LOAD
        }
    }
    if (why != nullptr) *why = reason.c_str();
    return state == 1;
}

bool sdl_start(Uint32 subsystem) {
    // The platform handles SIGINT and SIGTERM itself (for headless runs too); the window surface
    // is plain memory, no GPU renderer behind it.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return sdl.SDL_InitSubSystem(subsystem) == 0;
}

void sdl_stop(Uint32 subsystem) {
    sdl.SDL_QuitSubSystem(subsystem);
    // With video and audio both running, stopping video leaves the audio bit set and SDL_Quit is
    // skipped.
    if (sdl.SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_AUDIO) == 0) sdl.SDL_Quit();
}
