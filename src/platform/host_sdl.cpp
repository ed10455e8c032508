// The SDL2 window: the 320 x 200 frame through the DAC into the window surface (a software
// framebuffer, no GPU renderer, which keeps start-up fast and memory small), and the keyboard
// as PC scan code set 1 bytes by physical key position.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/host.h"
#include "platform/host_display.h"
#include "platform/host_files.h"
#include "platform/host_keys.h"
#include "platform/host_scale.h"
#include "platform/host_internal.h"
#include "platform/host_sdlapi.h"

struct windowdeleter {
    void operator()(SDL_Window *w) const { sdl.SDL_DestroyWindow(w); }
};
struct surfacedeleter {
    void operator()(SDL_Surface *s) const { sdl.SDL_FreeSurface(s); }
};

static std::unique_ptr<SDL_Window, windowdeleter> window;
// Used only when the window surface is not 32 bits per pixel: the picture is drawn here and
// blitted (converted) into the window.
static std::unique_ptr<SDL_Surface, surfacedeleter> staging;
static typewindowoptions options;
static typescaler scaler;
static bool fullscreen;
static bool videoinit = false;
static const uint8_t *lastscreen = nullptr;
static const uint8_t (*lastdac)[3] = nullptr;
static typewindowkeys keys; // the keys on their way to the game
static_assert(SDL_NUM_SCANCODES <= keys_physical);

static void setfullscreen(bool on);

// The window's icon, for the task bar and the window switcher: "images\icon.bmp" of the data
// set, the game's icon as a 32-bit BMP with alpha, which SDL reads by itself. Without it the
// window has none.
static void seticon(SDL_Window *w) {
    const char *path = host_resolve("images\\icon.bmp");
    if (path[0] == '\0') return;
    std::unique_ptr<SDL_Surface, surfacedeleter> icon(
        sdl.SDL_LoadBMP_RW(sdl.SDL_RWFromFile(path, "rb"), 1));
    if (icon) sdl.SDL_SetWindowIcon(w, icon.get());
}

// The largest scale that fits, with and without aspect, as last worked out (0: not yet); any
// event of the window or the displays (moved, resized, a display added) has it worked out again.
static int fitscale[2] = {0, 0};

// The room a window has on the display it is on (the first before it opens): the display's
// usable area (without task bars and docks), less the window's decorations once they are known.
int window_maxscale(bool aspect) {
    if (!videoinit) return 16;
    if (fitscale[aspect] != 0) return fitscale[aspect];
    const int index = window ? sdl.SDL_GetWindowDisplayIndex(window.get()) : 0;
    SDL_Rect usable;
    if (index < 0 || sdl.SDL_GetDisplayUsableBounds(index, &usable) != 0) return 16;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (window && sdl.SDL_GetWindowBordersSize(window.get(), &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    fitscale[aspect] = scale_fit(usable.w - left - right, usable.h - top - bottom, aspect);
    return fitscale[aspect];
}

static void refit(void) {
    fitscale[0] = fitscale[1] = 0;
}

// The window's size for its settings, no larger than the display lets it be.
static void windowsize(const typewindowoptions *o, int *w, int *h) {
    const int scale = std::min(o->scale, window_maxscale(o->aspect));
    *w = 320 * scale;
    *h = (o->aspect ? 240 : 200) * scale;
}

bool window_open(const typewindowoptions *o) {
    if (window) return true;
    const char *why;
    if (!sdl_load(&why)) {
        fprintf(stderr, "spellstack: cannot open a window: %s (--headless runs without one)\n",
                why);
        return false;
    }
    options = *o;
    if (!videoinit) {
        if (!sdl_start(SDL_INIT_VIDEO)) {
            fprintf(stderr, "spellstack: cannot open a window: %s (--headless runs without one)\n",
                    sdl.SDL_GetError());
            return false;
        }
        videoinit = true;
    }
    int w, h;
    windowsize(o, &w, &h);
    window.reset(sdl.SDL_CreateWindow("Spellstack", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      w, h, SDL_WINDOW_RESIZABLE));
    if (!window) {
        fprintf(stderr, "spellstack: cannot open a window: %s (--headless runs without one)\n",
                sdl.SDL_GetError());
        return false;
    }
    sdl.SDL_SetWindowMinimumSize(window.get(), 320, 200);
    // Its decorations, known now, may leave less room than the display's usable area.
    refit();
    int fitw, fith;
    windowsize(o, &fitw, &fith);
    if (fitw < w) {
        sdl.SDL_SetWindowSize(window.get(), fitw, fith);
        sdl.SDL_SetWindowPosition(window.get(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    seticon(window.get());
    fullscreen = false;
    if (o->fullscreen) setfullscreen(true);
    sdl.SDL_StopTextInput(); // raw keys only: no input method between the keyboard and the game
    std::vector<uint8_t> none;
    keys_releaseall(&keys, &none); // nothing held yet; what the game wants at once stays
    scaler.windowwidth = -1;
    return true;
}

void window_close(void) {
    pads_close();
    staging.reset();
    window.reset();
    refit();
    if (videoinit) sdl_stop(SDL_INIT_VIDEO);
    videoinit = false;
}

// Fills a surface black (the borders around the picture).
static void clearsurface(SDL_Surface *s) {
    sdl.SDL_FillRect(s, nullptr, sdl.SDL_MapRGB(s->format, 0, 0, 0));
}

void window_show(const uint8_t *screen, const uint8_t (*dac)[3]) {
    lastscreen = screen;
    lastdac = dac;
    if (!window) return;
    SDL_Surface *surface = sdl.SDL_GetWindowSurface(window.get());
    if (surface == nullptr) return;
    bool direct = surface->format->BytesPerPixel == 4;
    if (scaler.windowwidth != surface->w || scaler.windowheight != surface->h) {
        scaler_layout(&scaler, surface->w, surface->h, options.aspect, options.integer);
        staging.reset();
        if (!direct)
            staging.reset(sdl.SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                             SDL_PIXELFORMAT_XRGB8888));
        clearsurface(direct ? surface : staging.get());
    }
    SDL_Surface *target = direct ? surface : staging.get();
    if (target == nullptr) return;
    uint32_t pal[256];
    for (int i = 0; i < 256; i++)
        pal[i] = sdl.SDL_MapRGB(target->format, dac_to8(dac[i][0]), dac_to8(dac[i][1]),
                                dac_to8(dac[i][2]));
    if (SDL_MUSTLOCK(target)) sdl.SDL_LockSurface(target);
    scaler_draw(&scaler, screen, pal, (uint32_t *)target->pixels, target->pitch / 4);
    if (SDL_MUSTLOCK(target)) sdl.SDL_UnlockSurface(target);
    if (!direct) sdl.SDL_UpperBlit(target, nullptr, surface, nullptr);
    sdl.SDL_UpdateWindowSurface(window.get());
}

// Borderless fullscreen is a borderless window over the whole display, made by hand: SDL's
// desktop fullscreen only asks the window manager, and with none (a bare X server) the window
// would keep its size while SDL drew for the display's.
static int windowedx, windowedy, windowedw, windowedh;

static void setfullscreen(bool on) {
    SDL_Window *w = window.get();
    SDL_Rect display;
    if (on) {
        int index = sdl.SDL_GetWindowDisplayIndex(w);
        if (index < 0 || sdl.SDL_GetDisplayBounds(index, &display) != 0) return;
        sdl.SDL_GetWindowPosition(w, &windowedx, &windowedy);
        sdl.SDL_GetWindowSize(w, &windowedw, &windowedh);
        sdl.SDL_SetWindowBordered(w, SDL_FALSE);
        sdl.SDL_SetWindowPosition(w, display.x, display.y);
        sdl.SDL_SetWindowSize(w, display.w, display.h);
    } else {
        sdl.SDL_SetWindowBordered(w, SDL_TRUE);
        sdl.SDL_SetWindowSize(w, windowedw, windowedh);
        sdl.SDL_SetWindowPosition(w, windowedx, windowedy);
    }
    fullscreen = on;
    sdl.SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

void window_apply(const typewindowoptions *o) {
    if (!window) return;
    bool resize = o->scale != options.scale || o->aspect != options.aspect;
    bool relayout = o->aspect != options.aspect || o->integer != options.integer;
    options = *o;
    int w, h;
    windowsize(o, &w, &h);
    if (resize && fullscreen) {
        // Kept for leaving fullscreen.
        windowedw = w;
        windowedh = h;
    } else if (resize) {
        sdl.SDL_SetWindowSize(window.get(), w, h);
    }
    if (o->fullscreen != fullscreen) setfullscreen(o->fullscreen);
    if (relayout) scaler.windowwidth = -1;
    if (lastscreen != nullptr) window_show(lastscreen, lastdac);
}

void window_keysatonce(const uint8_t *codes, size_t n) {
    keys_setatonce(&keys, codes, n);
}

bool window_isfullscreen(void) {
    return fullscreen;
}

static uint32_t nowms(void) {
    using namespace std::chrono;
    return (uint32_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static void sendkeys(const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) host_livekey(b);
}

static void keyevent(const SDL_KeyboardEvent &e) {
    SDL_Scancode sc = e.keysym.scancode;
    keyaction action = e.type == SDL_KEYUP ? keys_up : e.repeat ? keys_repeat : keys_down;
    std::vector<uint8_t> bytes;
    if (keys_event(&keys, sc, window_scancode(sc), action, nowms(), &bytes))
        setfullscreen(!fullscreen);
    sendkeys(bytes);
}

void window_pump(void) {
    if (!videoinit) return;
    SDL_Event e;
    while (sdl.SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            host_exit(0);
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            keyevent(e.key);
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
            pads_sdlevent(e);
            break;
        case SDL_DISPLAYEVENT:
            refit();
            break;
        case SDL_WINDOWEVENT:
            refit();
            // Every key the game holds goes up, so that none sticks while another window has
            // the keyboard.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                std::vector<uint8_t> bytes;
                keys_releaseall(&keys, &bytes);
                sendkeys(bytes);
            }
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && lastscreen != nullptr)
                window_show(lastscreen, lastdac);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED && window)
                sdl.SDL_UpdateWindowSurface(window.get());
            break;
        default:
            break;
        }
    }
    std::vector<uint8_t> bytes;
    keys_wait(&keys, nowms(), &bytes);
    sendkeys(bytes);
}
