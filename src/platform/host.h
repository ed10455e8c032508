// The platform layer: the one place that knows the host (SDL2, the browser, the OS, the file
// system).
//
// The game above it is written as if it ran on a DOS PC with a VGA card: it writes palette
// entries to "the DAC", draws into SCREEN, waits for "the retrace", receives scan code bytes in
// "the keyboard interrupt" and opens files by DOS names. This interface makes each of those true
// on the host, through one of these backends:
//   - the SDL2 window (default): SCREEN is shown through the DAC, scaled, at exactly 70 retrace
//     waits per second of wall-clock time;
//   - the web page (the WebAssembly build, in place of the window): a canvas, paced at 70 retrace
//     waits per second by the display's frames, the home directory kept in the browser;
//   - headless (--headless): a virtual clock (1/70 s per retrace wait, the milliseconds of each
//     delay), key bytes from a script, nothing ever sleeps.
// Any backend can record (--record) or play back (--play) the key bytes and clock readings, so
// a recorded run replays frame for frame.
//
// Every key byte reaches the game on the main thread, inside host_waitretrace and host_delay, so
// the keyboard state needs no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Parses the platform's own options out of argv (they are removed, *argc shrinks); what is left
// is the game's. Picks the backend: the window, or headless with --headless (before host_init,
// and without it, the platform is headless). Returns false after printing a one-line error when
// a platform option is malformed. Called once, first thing in main.
bool host_init(int *argc, char **argv);

// The names that scripts and recordings spell keys with: the keyboard's table of 128 (null or
// empty where a key has none). Handed down first thing in main, before host_init reads a
// script; until then keys are read and written by scan code only.
void host_keynames(const char *const names[128]);

// The platform's part of the usage text (one line per option), for the game's --help.
const char *host_usage(void);

// "Mode 13h on": opens the window (or the headless surface). Called by initgraphx.
void host_opendisplay(void);
// "Back to text mode": closes the window. Called by endgraphx; safe to call twice.
void host_closedisplay(void);

// The 64,000-byte VGA display memory: 320 x 200 palette indices, row by row. Valid for the
// whole run (before host_opendisplay too).
uint8_t *host_screen(void);

// Writes one DAC entry, 6 bits per component (0..63), as the VGA's port 0x3C9 took them.
void host_setdac(uint8_t index, uint8_t r6, uint8_t g6, uint8_t b6);

// Shows SCREEN through the DAC now. Called by graphx whenever a frame has been copied into
// SCREEN; the retrace wait also re-shows it when the DAC or SCREEN changed in between.
void host_present(void);

// Tells the platform that SCREEN was written by something other than a whole-frame present, so
// that the next retrace wait shows it.
void host_screenchanged(void);

// Returns at the start of the next 1/70 s (the next point of a fixed 70 Hz grid of wall-clock
// time; headless, at once). Shows SCREEN first when it or the DAC changed since it was last
// shown, and delivers pending key bytes before it returns.
void host_waitretrace(void);

// From now on every key event is delivered as its scan code set 1 byte to handler (make code,
// or make code | 0x80 for a release). Called by kbinit / kbend.
void host_startkeys(void (*handler)(uint8_t));
void host_stopkeys(void);

// Waits ms milliseconds, delivering key bytes meanwhile (at its end; a delay of 0 returns at
// once and delivers nothing).
void host_delay(unsigned ms);

// The real-time clock reading used to seed the random generator (recorded and replayed).
long host_clock(void);

// The game is blocked until a key goes down (a wait for a new key, or for Enter or Esc being
// down). Headless, with the script exhausted, no key can ever come: the run ends with exit
// status 0 and a one-line message on standard error. Elsewhere it does nothing.
void host_awaitkey(void);

// True when running headless.
bool host_isheadless(void);

// Number of retrace waits since the start of the run (the frame number of the next frame).
uint32_t host_framecount(void);

// Sound. The engine's mixer writes `frames` stereo frames (left, right: 16-bit signed, at the
// rate host_startaudio returned) into out. In the window the audio device's thread calls it,
// with the audio lock held; headless with --audio-out the retrace wait calls it for exactly
// 48000/70 frames (the fraction carried) and a delay for 48 frames a millisecond, so the WAV
// file follows the virtual clock sample for sample.
typedef void (*typemixer)(int16_t *out, int frames);
// Starts the sound output with this mixer: the window's audio device (48 kHz stereo, or the
// rate the device insists on, 512 frames a buffer), or headless the WAV file of --audio-out.
// Returns the output rate, or 0 with *why saying why there is none (headless without
// --audio-out, no audio device). Called once, by the sound module.
int host_startaudio(typemixer mixer, const char **why);
// Stops the device, or writes the WAV file's sizes and closes it; safe to call twice.
void host_stopaudio(void);
// Between the two, the mixer does not run: the main thread changes what the mixer reads.
void host_lockaudio(void);
void host_unlockaudio(void);
// Device buffers filled late since the start (an underrun the player may have heard): the
// mixer took longer than the buffer lasts, or the device waited four buffers for it.
long host_audiounderruns(void);

// Ends the program cleanly: recording flushed, display closed. Never returns.
[[noreturn]] void host_exit(int status);

// Files. A DOS name uses "\" between folders ("images\menus\mainmenu.ini"); each component is
// matched without regard to case. Reading looks in the home directory, then in the data
// directory; writing, appending and removing go to the home directory. A name never leaves
// the two roots (".." and absolute paths are refused). A file read in text mode (a mode
// without "b") reads as DOS text mode read it: each CR LF arrives as one LF; such a stream can
// be rewound, not moved elsewhere.
FILE *host_fopen(const char *dosname, const char *mode);
bool host_exists(const char *dosname);
int host_remove(const char *dosname);

// Replaces a file in the home directory as a whole: the bytes go to a new file beside it,
// which is then renamed over the old one, so a crash or a full disk leaves the previous file
// whole. Returns false (the old file untouched) when anything fails.
bool host_savefile(const char *dosname, const void *data, size_t size);

// Makes the folder of the home directory that a DOS name names (and the home directory, when
// needed); true when it is there afterwards.
bool host_makefolder(const char *dosname);
// Calls entry(name, context) for every file of that folder of the home directory, in byte order
// of the names as the host spells them (names beginning with "." are not listed). Returns how
// many, or -1 when there is no such folder.
int host_listfolder(const char *dosname, void (*entry)(const char *name, void *context),
                    void *context);
// A file the user named by its host path (on the command line), not a DOS name.
FILE *host_fopenpath(const char *path, const char *mode);

// The date and time of the wall clock (local time), for what a file says of when it was made.
// Never read inside a match. Headless: 2000-01-01 00:00:00 plus the virtual time, so that a
// headless run stays the same every time.
struct typedate {
    int16_t year;
    uint8_t month, day, hour, minute, second;
};
typedate host_date(void);

// From now on n retrace waits take one 1/70 s of the window's clock (1, as the VGA; the replay
// viewer's fast forward uses 4). The window shows one frame in n; dumps, hashes and the export
// see every frame.
void host_setpace(int n);
// While on, retrace waits and delays return at once and count nothing: no time passes, nothing
// is shown, dumped, hashed or exported, and no key byte is delivered (those of the window wait
// for the end). The window's own events are still handled. A match is run unseen so (the
// statistics of a replay).
void host_quiet(bool on);

// The video export. --export FILE (which makes the run headless and gives it a sound output)
// names it; from host_exportbegin on, every frame shown goes to FILE through the ffmpeg
// program, one video frame per retrace (70 frames per second; a GIF takes every second frame),
// with the sound rendered from then on (a GIF has none), and a progress bar with the time left
// runs on the terminal, counting towards `frames`. host_exportbegin is false,
// with a message on standard error, when the export cannot start (no ffmpeg); host_exportend
// waits for ffmpeg and is false when the video could not be made.
const char *host_exportpath(void); // "" without --export
bool host_exportbegin(uint32_t frames);
bool host_exportend(void);

// A saved file the player may want to take away (a screen picture): the web page offers it as a
// download; elsewhere nothing happens (it is in the home directory).
void host_offerfile(const char *dosname);

// ---- The window's settings ----

struct typewindowoptions {
    int scale;       // window size: scale x 320 x 240 (x 200 without aspect), 1..16
    bool aspect;     // 320 x 200 shown as 4:3, like the CRT
    bool integer;    // whole multiples of the base size only
    bool fullscreen; // borderless over the whole display
};
enum : unsigned { window_scale = 1, window_aspect = 2, window_integer = 4, window_fullscreen = 8 };

// What the command line said of the window: the window_ bit of every option it gave, their
// values in *given. The game's settings give the rest.
unsigned host_windowgiven(typewindowoptions *given);
// The window's settings in force from now on: an open window takes them at once (its size, the
// picture's layout, fullscreen); otherwise the window opens with them. Called at start, before
// the display opens, and whenever the options screen changes one.
void host_setwindow(const typewindowoptions *options);
// The settings in force (fullscreen as Alt+Enter left it).
void host_getwindow(typewindowoptions *options);

// ---- Pads ----
//
// Game controllers, at most four at once, numbered 1 to 4: a pad plugged in takes the lowest
// free number (a pad plugged back after it was pulled out takes its number again). The platform
// turns their buttons into key bytes, delivered as the keyboard's are, so the game knows no pad:
// in a match a pad drives the player it belongs to through that player's own keys; outside a
// match every pad answers the menus (the D-pad as the arrow keys, A and Start as Enter, B and
// Back as Esc). Only the screens that claim a pad or bind a button ask for a pad's button.

constexpr int host_maxpads = 4;

// The buttons by the names scripts and "settings.ini" use ("a", "lb", "up", ...). The left stick
// counts as the D-pad; the triggers as buttons.
enum hostpadbutton : int8_t {
    pad_a,
    pad_b,
    pad_x,
    pad_y,
    pad_back,
    pad_guide,
    pad_start,
    pad_lstick,
    pad_rstick,
    pad_lb,
    pad_rb,
    pad_up,
    pad_down,
    pad_left,
    pad_right,
    pad_lt,
    pad_rt,
    pad_buttons
};
// The name of a button; null out of range.
const char *host_padbuttonname(int button);
// The button of a name, without regard to case; -1 when none has it.
int host_padbuttonfind(const char *name);
// The buttons a player may bind to an action: every one but Back, Guide and Start, which leave,
// belong to the system, and pause.
bool host_padbindable(int button);

// Player p's (0 left, 1 right) pad layout: the button of each of its eleven actions, in the order
// of player_keys, -1 for none. Given at start from the settings; changed by the controls screen.
void host_setpadlayout(int p, const int8_t buttons[11]);
void host_padlayout(int p, int8_t buttons[11]);
// Player p's eleven key bytes, in the same order: what its pad's buttons press in a match. Given
// whenever "config.ini" has been read or written, and as a match begins.
void host_setpadkeys(int p, const uint8_t keys[11]);
// The pad (1..4, 0 none) of each player; a pad's player LED shows it where it has one.
void host_setpadowners(int left, int right);
int host_padowner(int p);

// Once a frame of a match, before it is shown: whether it is being played (no result yet),
// whether it stands paused, and which players are at the controls (bit 0 left, bit 1 right).
// Once more with playing false when it is over. A pad pulled out while its player plays pauses
// the match with the pause key's press; once it is back, the next press of a key or a button
// plays on (the pause key's press again).
void host_padmatch(bool playing, bool paused, unsigned humans);
// Player p's pad was pulled out during the match and is not back yet.
bool host_padmissing(int p);
// Pad n (1..4) is plugged in.
bool host_padpresent(int n);

// While on, the next press of a button on any pad is kept for host_padtake instead of pressing a
// key (claiming a pad on the options screen, binding a button on the controls screen).
void host_padcapture(bool on);
// The pad (1..4) whose press was kept, its button in *button, taken once; 0 when none.
int host_padtake(int *button);

// Test seams: the host path that a DOS name maps to for reading (empty when there is none),
// and a switch that makes every write through host_savefile fail after `bytes` bytes (-1: off).
const char *host_resolve(const char *dosname);
void host_failwritesafter(long bytes);
// The two roots in use (chosen on first use when no option or seam chose them).
const char *host_dataroot(void);
const char *host_homeroot(void);
// Test seam: points the data and home roots at two directories (null leaves one as it is), as
// --data and --home do. Works before and without host_init.
void host_setroots(const char *data, const char *home);
// Test seam: forgets the options, the script, the recording, the clocks and the file roots, as
// before host_init (the display memory and the DAC are kept).
void host_testreset(void);
