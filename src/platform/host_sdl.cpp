// The SDL2 window: the 320 x 200 frame through the DAC into the window surface (a software
// framebuffer, no GPU renderer, which keeps start-up fast and memory small), and the keyboard
// as PC scan code set 1 bytes by physical key position.
#include <SDL.h>

#include <cstdio>
#include <memory>

#include "host.h"
#include "host_scale.h"
#include "host_internal.h"
#include "host_sdlapi.h"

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
static bool held[128];                       // scan codes delivered down and not yet up
static bool swallowed[SDL_NUM_SCANCODES];    // keys whose events the platform keeps for itself
static uint8_t scancodes[SDL_NUM_SCANCODES]; // SDL scancode -> set 1 make code (0: none)

static void setfullscreen(bool on);

// Set 1 make codes by physical key. The cursor block and the other E0-prefixed keys give the
// code that follows their prefix, which is what the game's handler (it ignores the prefix)
// always saw: the arrows act as the keypad's, right Ctrl and Alt as the left ones.
static void buildscancodes(void) {
    static const struct {
        SDL_Scancode sdl;
        uint8_t code;
    } table[] = {
        {SDL_SCANCODE_ESCAPE, 1},
        {SDL_SCANCODE_1, 2},
        {SDL_SCANCODE_2, 3},
        {SDL_SCANCODE_3, 4},
        {SDL_SCANCODE_4, 5},
        {SDL_SCANCODE_5, 6},
        {SDL_SCANCODE_6, 7},
        {SDL_SCANCODE_7, 8},
        {SDL_SCANCODE_8, 9},
        {SDL_SCANCODE_9, 10},
        {SDL_SCANCODE_0, 11},
        {SDL_SCANCODE_MINUS, 12},
        {SDL_SCANCODE_EQUALS, 13},
        {SDL_SCANCODE_BACKSPACE, 14},
        {SDL_SCANCODE_TAB, 15},
        {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_W, 17},
        {SDL_SCANCODE_E, 18},
        {SDL_SCANCODE_R, 19},
        {SDL_SCANCODE_T, 20},
        {SDL_SCANCODE_Y, 21},
        {SDL_SCANCODE_U, 22},
        {SDL_SCANCODE_I, 23},
        {SDL_SCANCODE_O, 24},
        {SDL_SCANCODE_P, 25},
        {SDL_SCANCODE_LEFTBRACKET, 26},
        {SDL_SCANCODE_RIGHTBRACKET, 27},
        {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_LCTRL, 29},
        {SDL_SCANCODE_A, 30},
        {SDL_SCANCODE_S, 31},
        {SDL_SCANCODE_D, 32},
        {SDL_SCANCODE_F, 33},
        {SDL_SCANCODE_G, 34},
        {SDL_SCANCODE_H, 35},
        {SDL_SCANCODE_J, 36},
        {SDL_SCANCODE_K, 37},
        {SDL_SCANCODE_L, 38},
        {SDL_SCANCODE_SEMICOLON, 39},
        {SDL_SCANCODE_APOSTROPHE, 40},
        {SDL_SCANCODE_GRAVE, 41},
        {SDL_SCANCODE_LSHIFT, 42},
        {SDL_SCANCODE_BACKSLASH, 43},
        {SDL_SCANCODE_NONUSHASH, 43},
        {SDL_SCANCODE_Z, 44},
        {SDL_SCANCODE_X, 45},
        {SDL_SCANCODE_C, 46},
        {SDL_SCANCODE_V, 47},
        {SDL_SCANCODE_B, 48},
        {SDL_SCANCODE_N, 49},
        {SDL_SCANCODE_M, 50},
        {SDL_SCANCODE_COMMA, 51},
        {SDL_SCANCODE_PERIOD, 52},
        {SDL_SCANCODE_SLASH, 53},
        {SDL_SCANCODE_RSHIFT, 54},
        {SDL_SCANCODE_KP_MULTIPLY, 55},
        {SDL_SCANCODE_LALT, 56},
        {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_CAPSLOCK, 58},
        {SDL_SCANCODE_F1, 59},
        {SDL_SCANCODE_F2, 60},
        {SDL_SCANCODE_F3, 61},
        {SDL_SCANCODE_F4, 62},
        {SDL_SCANCODE_F5, 63},
        {SDL_SCANCODE_F6, 64},
        {SDL_SCANCODE_F7, 65},
        {SDL_SCANCODE_F8, 66},
        {SDL_SCANCODE_F9, 67},
        {SDL_SCANCODE_F10, 68},
        {SDL_SCANCODE_NUMLOCKCLEAR, 69},
        {SDL_SCANCODE_SCROLLLOCK, 70},
        {SDL_SCANCODE_KP_7, 71},
        {SDL_SCANCODE_KP_8, 72},
        {SDL_SCANCODE_KP_9, 73},
        {SDL_SCANCODE_KP_MINUS, 74},
        {SDL_SCANCODE_KP_4, 75},
        {SDL_SCANCODE_KP_5, 76},
        {SDL_SCANCODE_KP_6, 77},
        {SDL_SCANCODE_KP_PLUS, 78},
        {SDL_SCANCODE_KP_1, 79},
        {SDL_SCANCODE_KP_2, 80},
        {SDL_SCANCODE_KP_3, 81},
        {SDL_SCANCODE_KP_0, 82},
        {SDL_SCANCODE_KP_PERIOD, 83},
        {SDL_SCANCODE_NONUSBACKSLASH, 86},
        {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_F12, 88},
        // The E0-prefixed keys, by the byte after the prefix.
        {SDL_SCANCODE_KP_ENTER, 28},
        {SDL_SCANCODE_RCTRL, 29},
        {SDL_SCANCODE_KP_DIVIDE, 53},
        {SDL_SCANCODE_PRINTSCREEN, 55},
        {SDL_SCANCODE_RALT, 56},
        {SDL_SCANCODE_HOME, 71},
        {SDL_SCANCODE_UP, 72},
        {SDL_SCANCODE_PAGEUP, 73},
        {SDL_SCANCODE_LEFT, 75},
        {SDL_SCANCODE_RIGHT, 77},
        {SDL_SCANCODE_END, 79},
        {SDL_SCANCODE_DOWN, 80},
        {SDL_SCANCODE_PAGEDOWN, 81},
        {SDL_SCANCODE_INSERT, 82},
        {SDL_SCANCODE_DELETE, 83},
        {SDL_SCANCODE_LGUI, 91},
        {SDL_SCANCODE_RGUI, 92},
        {SDL_SCANCODE_APPLICATION, 93},
        // Pause sends E1 1D 45: the handler saw the Num lock code.
        {SDL_SCANCODE_PAUSE, 69},
        // The Japanese and Brazilian keys of 106/107-key keyboards.
        {SDL_SCANCODE_INTERNATIONAL1, 115},
        {SDL_SCANCODE_INTERNATIONAL2, 112},
        {SDL_SCANCODE_INTERNATIONAL3, 125},
        {SDL_SCANCODE_INTERNATIONAL4, 121},
        {SDL_SCANCODE_INTERNATIONAL5, 123},
    };
    for (const auto &t : table) scancodes[t.sdl] = t.code;
}

uint8_t window_scancode(int sdlscancode) {
    if (scancodes[SDL_SCANCODE_ESCAPE] == 0) buildscancodes();
    return sdlscancode >= 0 && sdlscancode < SDL_NUM_SCANCODES ? scancodes[sdlscancode] : 0;
}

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

bool window_open(const typewindowoptions *o) {
    if (window) return true;
    const char *why;
    if (!sdl_load(&why)) {
        fprintf(stderr, "spellstack: cannot open a window: %s (--headless runs without one)\n",
                why);
        return false;
    }
    options = *o;
    // The platform handles SIGINT and SIGTERM itself (for headless runs too); the window surface
    // is plain memory, no GPU renderer behind it.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!videoinit) {
        if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            fprintf(stderr, "spellstack: cannot open a window: %s (--headless runs without one)\n",
                    sdl.SDL_GetError());
            return false;
        }
        videoinit = true;
    }
    int w = 320 * o->scale, h = (o->aspect ? 240 : 200) * o->scale;
    window.reset(sdl.SDL_CreateWindow("Spellstack", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      w, h, SDL_WINDOW_RESIZABLE));
    if (!window) {
        fprintf(stderr, "spellstack: cannot open a window: %s (--headless runs without one)\n",
                sdl.SDL_GetError());
        return false;
    }
    sdl.SDL_SetWindowMinimumSize(window.get(), 320, 200);
    seticon(window.get());
    fullscreen = false;
    if (o->fullscreen) setfullscreen(true);
    sdl.SDL_StopTextInput(); // raw keys only: no input method between the keyboard and the game
    scaler.windowwidth = -1;
    return true;
}

void window_close(void) {
    staging.reset();
    window.reset();
    if (videoinit) sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoinit = false;
    if (sdl_load(nullptr)) sdl.SDL_Quit();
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

// Every key the game holds goes up, so that none sticks while another window has the keyboard.
static void releaseall(void) {
    for (int k = 0; k < 128; k++)
        if (held[k]) {
            held[k] = false;
            host_livekey((uint8_t)(k | 0x80));
        }
}

static void keyevent(const SDL_KeyboardEvent &e) {
    SDL_Scancode sc = e.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
    bool down = e.type == SDL_KEYDOWN;
    if (down && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) &&
        (e.keysym.mod & KMOD_ALT) != 0) {
        if (!e.repeat) setfullscreen(!fullscreen);
        swallowed[sc] = true;
        return;
    }
    if (swallowed[sc]) { // the rest of an Alt+Enter: its repeats and its release
        if (!down) swallowed[sc] = false;
        return;
    }
    uint8_t code = window_scancode(sc);
    if (code == 0) return;
    held[code] = down;
    host_livekey(down ? code : (uint8_t)(code | 0x80));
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
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseall();
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && lastscreen != nullptr)
                window_show(lastscreen, lastdac);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED && window)
                sdl.SDL_UpdateWindowSurface(window.get());
            break;
        default:
            break;
        }
    }
}
