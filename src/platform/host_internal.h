// Between the parts of the platform: its core (host.cpp: options, the virtual clock, key
// delivery, recording, frame hashes), its file roots (host_files.cpp), the keyboard by position
// (host_keymap.cpp) and one of two window backends, behind the same window_ and pace_ operations:
// the SDL2 window with the steady clock's pacing (host_sdl.cpp, host_native.cpp) or the web page
// (host_web.cpp). Nothing above the platform includes this, tests and benchmarks aside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/host_display.h"
#include "platform/host_input.h"
#include "platform/host_audio.h"
#include "platform/host_test.h"

union SDL_Event;
struct SDL_VirtualJoystickDesc;
struct typescriptevent;

// Opens the window; false after printing a one-line error (no display, say).
bool window_open(const typewindowoptions *options);
// New settings for the open window: its size, the picture's layout and fullscreen change now.
void window_apply(const typewindowoptions *options);
// The largest scale whose window fits the display it is on (before it opens, the first).
int window_maxscale(bool aspect);
// Whether the window covers the display (Alt+Enter toggles it).
bool window_isfullscreen(void);
// Closes it; safe when it is not open.
void window_close(void);
// Shows the frame through the DAC now.
void window_show(const uint8_t *screen, const uint8_t (*dac)[3]);
// Handles every pending window event: key bytes go to host_livekey (through host_keys' steps),
// a close ends the run, Alt+Enter toggles fullscreen, focus loss releases the held keys, the
// pads' events go to pads_sdlevent.
void window_pump(void);

// The codes the game wants at once (host_keysatonce), for the window's key steps.
void window_keysatonce(const uint8_t *codes, size_t n);

// The window's pacing (never headless). Returns at the start of the next 1/70 s, keeping the
// window's events flowing meanwhile.
void pace_retrace(void);
// Waits ms milliseconds of wall-clock time, keeping the window's events flowing.
void pace_sleep(unsigned ms);
// Forgets the pacing, as before the first retrace wait.
void pace_reset(void);

// A file of the home directory was saved, written or removed (the web page keeps the directory
// in the browser's storage and copies it there).
void window_homechanged(void);
// A file the player may want to take away was saved in the home directory (a screen picture):
// the web page offers it as a download.
void window_offerfile(const char *dosname);
// A file of the data set was not found: the web page's data set comes in two parts, and a file
// of the second that has not come yet is waited for. True when the wait may have brought it.
bool window_awaitdata(const char *dosname);

// The page's data set after the first frame (host_webdata.cpp): a fresh start, no stream begun.
void webdata_reset(void);

// One key of today's keyboards and the PC key it stands for by position.
struct typekeyposition {
    int usage;           // its USB HID usage (keyboard page), as SDL's scancodes number keys
    uint8_t code;        // the set 1 make code of the PC key in its place
    const char *browser; // its KeyboardEvent.code
};
// Every key of today's keyboards that stands for a PC key, one row each.
const typekeyposition *keys_table(size_t *count);
// The set 1 make code of a key by its USB HID usage (an SDL scancode); 0 for a key the PC
// keyboard did not have.
uint8_t window_scancode(int usage);

// A key byte from the window, to be delivered at the next delivery point.
void host_livekey(uint8_t byte);
// Ends the run at once (host_exit(0)) when SIGINT or SIGTERM came; the pacing calls it while it
// waits.
void host_stopifsignalled(void);

// HOST:PORT read into its host and port (1..65535); false with *error when it is not one.
bool hostnet_splitaddress(const std::string &text, std::string *host, unsigned long *port,
                          std::string *error);

// Ends the run when Ctrl+C or SIGTERM came (the network's waits call it: a headless network
// match may wait a long time without a retrace).
void host_stopifasked(void);
// The signal that has asked the run to end, 0 for none (a write blocked on a pipe gives up).
int host_stopping(void);

// Forgets the data and home roots; they are chosen again on first use.
void files_forgetroots(void);
// Looks whether the home directory can be written (or made), and says so once when it cannot.
void files_checkhome(void);

// The video export (host_export.cpp): the ffmpeg program fed the frames shown over a pipe.
// Whether a file name ends in an extension the export makes (.mp4, .webm, .gif).
bool export_supported(const char *path);
// Starts ffmpeg writing path; frames shown numbered from `first` on go to it, and `total` of
// them are expected (for the progress bar). False, with a message, when it cannot start.
bool export_start(const char *path, uint32_t total, uint32_t first);
bool export_active(void);
// A frame as shown (320 x 200 x RGB), with its number (the retrace waits before it).
void export_frame(const uint8_t *rgb, uint32_t number);
// The last frame, then the end of the video: waits for ffmpeg, and puts the video in its place;
// false when it failed. Not whole (the run ends before the replay does, a signal): ffmpeg is
// stopped and no video is left. Either way nothing of a video that failed stays.
bool export_finish(bool whole);
// Rendered sound: `frames` stereo frames of 16-bit samples, little-endian. From the first frame
// of the video on (the sound rendered up to its retrace is before it) they are the video's
// sound; a GIF has none.
void export_audio(const uint8_t *bytes, size_t frames);

// The sound output (host_audio.cpp). Headless: the WAV file of --audio-out, opened (false with
// errno set when it cannot be) before the run starts.
bool audio_openwav(const char *path);
// The virtual clock moved on to `frames` retraces and `ms` milliseconds of delays since the
// start of the run: the WAV file (and the export's sound) is rendered up to there (48000/70
// frames a retrace, 48 a millisecond), and an output that follows the virtual clock (the web
// page's) is told.
void audio_advance(uint32_t frames, uint64_t ms);
// Where the virtual clock's `frames` and `ms` fall at `rate` frames a second.
uint64_t audio_position(int rate, uint32_t frames, uint64_t ms);
// The video export takes the sound: a headless run has an output without --audio-out.
void audio_forexport(void);
// The output rate of the WAV file.
constexpr int audio_wavrate = 48000;
// Forgets the output, as before host_init (test seam).
void audio_reset(void);

// The window's audio device (host_sdlaudio.cpp; the web page's Web Audio, host_webaudio.cpp).
// Opens it with the mixer its thread pulls (the page: that the main thread runs) and returns
// the rate, or 0 with *why set.
int device_open(typemixer mixer, const char **why);
// Closes it, after its thread has ended; safe when it is not open.
void device_close(void);
// Keeps the mixer from running until device_unlock.
void device_lock(void);
void device_unlock(void);
// Buffers filled late since it opened.
long device_underruns(void);
// The virtual clock moved on (audio_advance): the page mixes up to there; SDL's device ignores
// it, its thread pulls in real time.
void device_follow(uint32_t frames, uint64_t ms);

// The page's output (host_webaudio.cpp), told by the pacing (host_web.cpp) how far it may mix
// ahead of the virtual clock: at the start of a retrace wait, that retrace's frames (the game
// has asked for its sounds by then); while a delay of `ms` waits (0 once it is over), the part
// of it passed since `start` (the page's clock, emscripten_get_now()).
void webaudio_retrace(void);
void webaudio_sleeping(unsigned ms, double start);

// Writes "<time> <text>" to the recording (the time of the delivery point), when there is one.
void host_record(const std::string &text);

// ---- The pads ----

// Their steps (host_pads.cpp), whatever brings the events. A pad's inputs are its buttons
// (hostpadbutton), then the left stick's four directions from pads_stickup (up, down, left,
// right), which count as the D-pad's.
constexpr int pads_stickup = pad_buttons, pads_inputs = pad_buttons + 4;
// The lowest pad number that is free; 0 when all four are taken.
int pads_freenumber(void);
// Pad n comes (a script's pad when scripted: its bytes are the script's), or goes: what it held
// goes up, and a match its player plays pauses.
void pads_plug(int n, bool scripted);
void pads_unplug(int n);
// Input i of pad n goes down or up, or is held.
void pads_input(int n, int i, bool down);
bool pads_holds(int n, int i);
// At every delivery point, first: whether pads other than a script's count now (no script is
// playing), and the key bytes held back from the last delivery point for this one, appended to
// *out.
void pads_deliverypoint(bool live, std::vector<uint8_t> *out);
// A script's pad line at its time: the key bytes it gives, appended to *out.
void pads_scripted(const typescriptevent &e, std::vector<uint8_t> *out);
// Every byte passes here on its way to the game. Once a pulled-out pad is back, the next press
// becomes the pause key's press (which plays on).
void pads_resume(uint8_t *byte);
// The key byte the web page's touch control presses now, as the engine last gave it (0: none).
uint8_t pads_touchkey(int control);
// Forgets every pad, layout, key and state (host_testreset).
void pads_reset(void);

// Their source (host_padsdl.cpp natively, host_padweb.cpp in the web page: the Gamepad API).
// Opens SDL's game controllers: the window's run always, headless with --pads. False after
// printing a one-line reason when SDL cannot give them (the run goes on without pads).
bool pads_open(void);
// Closes them (before SDL_Quit); safe when they are not open.
void pads_close(void);
// One SDL event that may be a pad's: hot-plug, buttons, sticks and triggers.
void pads_sdlevent(const SDL_Event &e);
// Headless with SDL's pads open: takes every pending SDL event.
void pads_pump(void);
// Whether real pads count now; those found while a script played take their numbers.
void pads_seat(bool live);
// Pad n's player LED shows player (0 left, 1 right, -1 none), where it has one.
void pads_light(int n, int player);
// A script's pad line through an SDL virtual pad (plugged in, pressed, pulled out through SDL);
// false when SDL's pads are not open or cannot take it (the steps take it straight then).
bool pads_throughsdl(const typescriptevent &e);
// What an SDL virtual pad of the platform's (a script's pad) is: a game controller with SDL's
// standard mapping, its buttons A to D-pad right and its six axes.
SDL_VirtualJoystickDesc pads_virtualdesc(void);
