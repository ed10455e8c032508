// SDL2, loaded on first use rather than linked: a headless run never maps it nor the dozens of
// libraries it brings (X11, Wayland, sound), which keeps it small and quick to start. Every SDL
// function the platform calls is listed here, one per line, and called through `sdl`.
#pragma once

#include <SDL.h>

// clang-format off
#define SDL_FUNCTIONS(X)                                                                           \
    X(SDL_SetHint)                                                                                 \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_WasInit)                                                                                 \
    X(SDL_Quit)                                                                                    \
    X(SDL_GetError)                                                                                \
    X(SDL_CreateWindow)                                                                            \
    X(SDL_DestroyWindow)                                                                           \
    X(SDL_SetWindowMinimumSize)                                                                    \
    X(SDL_SetWindowIcon)                                                                           \
    X(SDL_RWFromFile)                                                                              \
    X(SDL_LoadBMP_RW)                                                                              \
    X(SDL_StopTextInput)                                                                           \
    X(SDL_ShowCursor)                                                                              \
    X(SDL_GetWindowSurface)                                                                        \
    X(SDL_UpdateWindowSurface)                                                                     \
    X(SDL_CreateRGBSurfaceWithFormat)                                                              \
    X(SDL_FreeSurface)                                                                             \
    X(SDL_FillRect)                                                                                \
    X(SDL_MapRGB)                                                                                  \
    X(SDL_LockSurface)                                                                             \
    X(SDL_UnlockSurface)                                                                           \
    X(SDL_UpperBlit)                                                                               \
    X(SDL_GetWindowDisplayIndex)                                                                   \
    X(SDL_GetDisplayBounds)                                                                        \
    X(SDL_GetDisplayUsableBounds)                                                                  \
    X(SDL_GetWindowBordersSize)                                                                    \
    X(SDL_GetWindowPosition)                                                                       \
    X(SDL_GetWindowSize)                                                                           \
    X(SDL_SetWindowPosition)                                                                       \
    X(SDL_SetWindowSize)                                                                           \
    X(SDL_SetWindowBordered)                                                                       \
    X(SDL_PollEvent)                                                                               \
    X(SDL_OpenAudioDevice)                                                                         \
    X(SDL_CloseAudioDevice)                                                                        \
    X(SDL_PauseAudioDevice)                                                                        \
    X(SDL_LockAudioDevice)                                                                         \
    X(SDL_UnlockAudioDevice)                                                                       \
    X(SDL_GetCurrentAudioDriver)                                                                   \
    X(SDL_NumJoysticks)                                                                            \
    X(SDL_JoystickGetDeviceInstanceID)                                                             \
    X(SDL_JoystickInstanceID)                                                                      \
    X(SDL_JoystickFromInstanceID)                                                                  \
    X(SDL_GameControllerOpen)                                                                      \
    X(SDL_GameControllerClose)                                                                     \
    X(SDL_GameControllerGetJoystick)                                                               \
    X(SDL_GameControllerSetPlayerIndex)                                                            \
    X(SDL_JoystickAttachVirtualEx)                                                                 \
    X(SDL_JoystickDetachVirtual)                                                                   \
    X(SDL_JoystickSetVirtualButton)                                                                \
    X(SDL_JoystickSetVirtualAxis)
// clang-format on

struct typesdlapi {
#define SDL_DECLARE(f) decltype(&::f) f;
    SDL_FUNCTIONS(SDL_DECLARE)
#undef SDL_DECLARE
};
extern typesdlapi sdl;

// Loads SDL2 and every function above, once; false with *why set when it cannot (no library,
// or a library without one of them). Later calls return the first answer.
bool sdl_load(const char **why);

// Starts one of SDL's subsystems (the window's video, the audio device) with the platform's
// hints set first; false when SDL cannot (SDL_GetError says why).
bool sdl_start(Uint32 subsystem);
// Stops it; the last one stopped shuts SDL down, so closing the window leaves the sound playing
// and the other way round.
void sdl_stop(Uint32 subsystem);
