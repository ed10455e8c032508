// The platform's core: its options, the display memory and DAC, the two clocks (wall-clock
// pacing in the window, the virtual clock headless), the delivery of key bytes from the window,
// a script or a recording, the recording itself, the frame dumps and hashes, and the end of the
// run. The window and its pacing are the backend's (host_sdl.cpp with host_native.cpp, or the web
// page's host_web.cpp); DOS names are host_files.cpp.
//
// Time is counted as the old program saw it: a frame is one retrace wait, and inside a frame
// only the milliseconds of delays pass. A key byte is delivered at a delivery point (the end of
// a retrace wait or of a delay of at least 1 ms) and recorded with that point's time, so a
// playback delivers it at the same point of the game's run.
#include "platform/host.h"
#include "platform/host_display.h"
#include "platform/host_input.h"
#include "platform/host_time.h"
#include "platform/host_audio.h"
#include "platform/host_files.h"
#include "platform/host_export.h"
#include "platform/host_options.h"
#include "platform/host_test.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host_keys.h"
#include "platform/host_scale.h"
#include "platform/host_script.h"
#include "platform/host_internal.h"

#ifndef SPELLSTACK_VERSION
#define SPELLSTACK_VERSION "0"
#endif

// The VGA display memory and DAC.
static uint8_t screen[64000];
static uint8_t dac[256][3];
static bool shownstale = false; // SCREEN or the DAC changed since the frame was last shown

static void (*keyhandler)(uint8_t) = nullptr;

// The options. Until host_init picks the backend the platform is headless, so a test that
// drives modules directly never opens a window or waits for the wall clock.
static bool headless = true;
static typewindowoptions windowoptions = {3, true, false, false};
static unsigned windowgiven = 0; // the window_ bits of the options the command line gave
static bool padsasked = false;   // --pads: headless, SDL's pads are read too
static bool framelimited = false;
static uint32_t framelimit = 0;
static std::string recordpath, hashpath, dumpdir, exportpath, audiopath;
static std::vector<std::pair<uint32_t, uint32_t>> dumpranges; // empty: every frame

// The virtual clock.
static uint32_t frames = 0;    // retrace waits so far
static uint32_t msinframe = 0; // milliseconds of delays since the last retrace wait
static uint64_t delayedms = 0; // milliseconds of delays in the whole run
static bool awaiting = false;  // the game waits for a key and no retrace has passed since
static int pace = 1;           // retrace waits to the 1/70 s of the window's clock
static bool quiet = false;     // waits and delays count nothing, nothing is shown
static uint32_t quietwaits = 0;

// Scripted input (--script or --play) and the window's own keys.
static bool scripted = false;
static typescript script;
static size_t nextevent = 0, nextclock = 0;
static std::vector<uint8_t> livekeys;
static typekeyhold livehold; // the window's releases held back for the next delivery point

// Where the run leaves its traces.
static FILE *recording = nullptr;
static FILE *hashes = nullptr;

static bool displayopen = false;
static bool finished = false;
// True while the platform has control at a delivery point (the end of a retrace wait or a delay).
static bool atdelivery = false;
static volatile sig_atomic_t stopsignal = 0;

// ---- frames shown ----

static void rgbframe(uint8_t *rgb) {
    uint8_t pal[256][3];
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) pal[i][c] = dac_to8(dac[i][c]);
    for (int p = 0; p < 64000; p++) memcpy(rgb + 3 * p, pal[screen[p]], 3);
}

static bool dumpwanted(uint32_t frame) {
    if (dumpranges.empty()) return true;
    for (const auto &r : dumpranges)
        if (frame >= r.first && frame <= r.second) return true;
    return false;
}

// The frame as it would be seen: to the window, and to the dump and hash files. A frame is
// numbered by the retrace waits before it.
static void showframe(void) {
    if (quiet) return;
    shownstale = false;
    if (displayopen && !headless && frames % pace == 0) window_show(screen, dac);
    bool dump = !dumpdir.empty() && dumpwanted(frames);
    if (!dump && hashes == nullptr && !export_active()) return;
    static uint8_t rgb[64000 * 3];
    rgbframe(rgb);
    export_frame(rgb, frames);
    if (dump) {
        char name[32];
        snprintf(name, sizeof name, "/frame%06u.ppm", (unsigned)frames);
        FILE *f = fopen((dumpdir + name).c_str(), "wb");
        if (f != nullptr) {
            fprintf(f, "P6\n320 200\n255\n");
            fwrite(rgb, 1, sizeof rgb, f);
            fclose(f);
        }
    }
    if (hashes != nullptr) {
        uint64_t h = 14695981039346656037ull; // FNV-1a, 64 bits
        for (uint8_t b : rgb) h = (h ^ b) * 1099511628211ull;
        fprintf(hashes, "%u %016llx\n", (unsigned)frames, (unsigned long long)h);
    }
}

// ---- the end of the run ----

static bool finishexport(bool whole);

static void finish(void) {
    if (finished) return;
    finished = true;
    if (recording != nullptr) {
        // A run ended at a delivery point (--frames, a signal, the window closed) ends there. A
        // run the game ends by itself ends after it took that frame's events: its end line
        // names the next frame, so a playback gets to do the same and ends the same way.
        std::string at =
            atdelivery ? script_timetext(frames, msinframe) : script_timetext(frames + 1, 0);
        fprintf(recording, "%s end\n", at.c_str());
        fclose(recording);
        recording = nullptr;
    }
    if (hashes != nullptr) fclose(hashes);
    hashes = nullptr;
    if (export_active()) finishexport(false);
    host_stopaudio();
    host_closedisplay();
    pads_close();
}

void host_exit(int status) {
    // An export still running here did not reach the replay's end: it is stopped, and the run
    // ends as stopped (130 or 143 for the signals) or failed.
    const bool cut = export_active();
    finish();
    if (cut && status == 0) status = stopsignal != 0 ? 128 + stopsignal : 1;
    fflush(stdout);
    exit(status);
}

static void onsignal(int sig) {
    if (stopsignal != 0) { // a second one: the run did not end at its next delivery point
        signal(sig, SIG_DFL);
        raise(sig);
    }
    stopsignal = sig;
}

int host_stopping(void) {
    return stopsignal;
}

void host_stopifasked(void) {
    if (stopsignal != 0) host_exit(0);
}

// ---- key delivery ----

void host_livekey(uint8_t byte) {
    livekeys.push_back(byte);
}

void host_record(const std::string &text) {
    if (recording != nullptr)
        fprintf(recording, "%s %s\n", script_timetext(frames, msinframe).c_str(), text.c_str());
}

static void deliver(uint8_t byte) {
    awaiting = false;
    if (keyhandler == nullptr) return; // no handler installed: the byte goes nowhere, as on DOS
    pads_resume(&byte);
    if (recording != nullptr)
        fprintf(recording, "%s %s %s\n", script_timetext(frames, msinframe).c_str(),
                byte & 0x80 ? "up" : "down", script_keytext(byte).c_str());
    keyhandler(byte);
}

static bool scriptexhausted(void) {
    return nextevent >= script.events.size();
}

static bool due(const typescriptevent &e) {
    return e.frame < frames || (e.frame == frames && e.ms <= msinframe);
}

static void deliverscripted(const typescriptevent &e) {
    if (e.byte == script_end) host_exit(0);
    if (e.byte == script_pad) {
        std::vector<uint8_t> bytes;
        pads_scripted(e, &bytes);
        for (uint8_t b : bytes) deliver(b);
        return;
    }
    deliver((uint8_t)e.byte);
}

// What happens at every delivery point, once the clock has moved on.
static void deliverypoint(void) {
    if (stopsignal != 0) host_exit(0);
    std::vector<uint8_t> heldback;
    pads_deliverypoint(!scripted || scriptexhausted(), &heldback);
    for (uint8_t b : heldback) deliver(b);
    if (!headless)
        window_pump();
    else
        pads_pump();
    while (!scriptexhausted() && due(script.events[nextevent]))
        deliverscripted(script.events[nextevent++]);
    // The window's keys count once the script has nothing more to say. A script delivers what
    // it says; the window's keys are what a player did, so every press among them is kept for
    // at least a tick (a recording keeps them as they were delivered).
    if (!scripted || scriptexhausted())
        for (uint8_t b : keys_holdback(&livehold, livekeys)) deliver(b);
    livekeys.clear();
}

void host_startkeys(void (*handler)(uint8_t)) {
    livekeys.clear();
    livehold = {};
    keyhandler = handler;
    if (!headless || padsasked) pads_open();
}

void host_stopkeys(void) {
    keyhandler = nullptr;
}

void host_awaitkey(void) {
    awaiting = true;
    if (!headless || (scripted && !scriptexhausted())) return;
    fprintf(stderr, "spellstack: the game waits for a key and no more keys can come "
                    "(end of the script); the run ends here\n");
    atdelivery = true; // the run ends where the game waits
    host_exit(0);
}

// ---- time ----

// The headless sound (and the web page's) follows the virtual clock.
static void advanceaudio(void) {
    audio_advance(frames, delayedms);
}

void host_stopifsignalled(void) {
    if (stopsignal != 0) host_exit(0);
}

// A wait while quiet: only the window's events and the signals are seen to, now and then.
static void quietwait(void) {
    if (++quietwaits % 512 != 0) return;
    if (!headless) window_pump();
    if (stopsignal != 0) host_exit(0);
}

void host_waitretrace(void) {
    if (quiet) {
        quietwait();
        return;
    }
    atdelivery = true;
    if (shownstale) showframe();
    // Fast forward: n retraces to one of the window's (the window shows the last of them).
    if (!headless && frames % pace == 0) pace_retrace();
    frames++;
    msinframe = 0;
    awaiting = false;
    advanceaudio();
    if (framelimited && frames >= framelimit) host_exit(0);
    deliverypoint();
    atdelivery = false;
}

void host_delay(unsigned ms) {
    if (ms == 0 || quiet) return;
    atdelivery = true;
    if (!headless) pace_sleep(ms);
    msinframe += ms;
    delayedms += ms;
    advanceaudio();
    // A game waiting for a key in a loop of delays never reaches a later frame: a scripted
    // event there is taken now.
    if (awaiting && scripted && !scriptexhausted() && script.events[nextevent].frame > frames)
        deliverscripted(script.events[nextevent++]);
    deliverypoint();
    atdelivery = false;
}

long host_clock(void) {
    long value;
    if (scripted && nextclock < script.clocks.size())
        value = script.clocks[nextclock++];
    else if (headless)
        value = (long)((uint64_t)frames * 1000 / 70 + delayedms);
    else
        value = (long)time(nullptr);
    if (recording != nullptr)
        fprintf(recording, "%s clock %ld\n", script_timetext(frames, msinframe).c_str(), value);
    return value;
}

typedate host_date(void) {
    time_t t;
    struct tm fields = {};
    if (headless) {
        const time_t y2000 = 946684800; // 2000-01-01 00:00:00 UTC
        t = y2000 + (time_t)(((uint64_t)frames * 1000 / 70 + delayedms) / 1000);
        gmtime_r(&t, &fields);
    } else {
        t = time(nullptr);
        localtime_r(&t, &fields);
    }
    return {(int16_t)(fields.tm_year + 1900), (uint8_t)(fields.tm_mon + 1), (uint8_t)fields.tm_mday,
            (uint8_t)fields.tm_hour,          (uint8_t)fields.tm_min,       (uint8_t)fields.tm_sec};
}

void host_setpace(int n) {
    pace = n < 1 ? 1 : n > 16 ? 16 : n;
    if (!headless) pace_reset(); // the grid starts again from the next wait
}

void host_quiet(bool on) {
    quiet = on;
    quietwaits = 0;
}

uint32_t host_framecount(void) {
    return frames;
}
bool host_isheadless(void) {
    return headless;
}

// ---- the video export ----

const char *host_exportpath(void) {
    return exportpath.c_str();
}

bool host_exportbegin(uint32_t total) {
    if (exportpath.empty()) return false;
    // The frames shown from the next retrace on: a frame shown again before it (a palette
    // change) belongs to what came before.
    return export_start(exportpath.c_str(), total, frames + 1);
}

// The sound of the last frame shown, up to the next retrace, and the end of the video; or,
// when the run ends before the replay did, the export given up.
static bool finishexport(bool whole) {
    if (whole) audio_advance(frames + 1, delayedms);
    return export_finish(whole);
}

bool host_exportend(void) {
    return export_active() && finishexport(true);
}

// ---- display ----

uint8_t *host_screen(void) {
    return screen;
}

void host_opendisplay(void) {
    if (displayopen) return;
    if (!headless && !window_open(&windowoptions)) host_exit(1);
    displayopen = true;
}

void host_closedisplay(void) {
    if (!displayopen) return;
    displayopen = false;
    if (!headless) window_close();
}

unsigned host_windowgiven(typewindowoptions *given) {
    *given = windowoptions;
    return windowgiven;
}

void host_setwindow(const typewindowoptions *options) {
    windowoptions = *options;
    if (windowoptions.scale < 1) windowoptions.scale = 1;
    if (windowoptions.scale > 16) windowoptions.scale = 16;
    if (displayopen && !headless) window_apply(&windowoptions);
}

void host_getwindow(typewindowoptions *options) {
    *options = windowoptions;
    if (displayopen && !headless) options->fullscreen = window_isfullscreen();
}

void host_setdac(uint8_t index, uint8_t r6, uint8_t g6, uint8_t b6) {
    dac[index][0] = r6 & 63;
    dac[index][1] = g6 & 63;
    dac[index][2] = b6 & 63;
    shownstale = true;
}

void host_present(void) {
    showframe();
}
void host_screenchanged(void) {
    shownstale = true;
}

void host_offerfile(const char *dosname) {
    if (displayopen && !headless) window_offerfile(dosname);
}

// ---- options ----

const char *host_usage(void) {
    return "  --headless            no window: a virtual clock, keys from --script or --play\n"
           "  --script FILE         key events from FILE (the format is in the README)\n"
           "  --record FILE         write every key byte and clock reading to FILE\n"
           "  --play FILE           play back a recording made with --record\n"
           "  --frames N            end the run after N retrace waits\n"
           "  --dump-frames DIR[:LIST]\n"
           "                        write the frames shown as DIR/frameNNNNNN.ppm; LIST picks\n"
           "                        frames, as in 0,10-20,100-\n"
           "  --hash-frames FILE    write a hash of every frame shown to FILE\n"
           "  --export FILE         with --replay: render it with its sound to FILE (.mp4,\n"
           "                        .webm, or .gif without sound) through ffmpeg, headless\n"
           "  --audio-out FILE      with --headless: render the sound in virtual time into FILE\n"
           "                        (a WAV file, 48 kHz, 16-bit stereo)\n"
           "  --fullscreen          start in borderless fullscreen (Alt+Enter toggles it)\n"
           "  --scale N             window of N x 320 x 240 pixels (x 200 with --no-aspect; "
           "default 3)\n"
           "  --no-aspect           square pixels: 320 x 200 is not stretched to 4:3\n"
           "  --integer-scale       scale the picture by whole multiples only\n"
           "  --pads                headless: read the game controllers too (SDL's; a script's\n"
           "                        pads become SDL virtual pads)\n"
           "  --data DIR            read the game data from DIR\n"
           "  --home DIR            keep the files the game writes in DIR\n";
}

static bool fail(const std::string &message) {
    fprintf(stderr, "spellstack: %s\n", message.c_str());
    return false;
}

static bool parseuint(const char *s, unsigned long max, unsigned long *value) {
    if (s == nullptr || *s < '0' || *s > '9') return false;
    char *end;
    errno = 0;
    unsigned long v = strtoul(s, &end, 10);
    if (*end != '\0' || errno != 0 || v > max) return false;
    *value = v;
    return true;
}

// "0,10-20,100-" into ranges of frame numbers; false when it is not such a list.
static bool parseranges(const std::string &list, std::vector<std::pair<uint32_t, uint32_t>> *out) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t dash = item.find('-');
        unsigned long a, b = 0xFFFFFFFFul;
        std::string first = item.substr(0, dash), last;
        if (dash != std::string::npos) last = item.substr(dash + 1);
        if (!parseuint(first.c_str(), 0xFFFFFFFFul, &a)) return false;
        if (dash == std::string::npos)
            b = a;
        else if (!last.empty() && !parseuint(last.c_str(), 0xFFFFFFFFul, &b))
            return false;
        if (b < a) return false;
        out->push_back({(uint32_t)a, (uint32_t)b});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !out->empty();
}

static bool makedirs(const std::string &dir) {
    std::string path;
    for (size_t i = 0; i <= dir.size(); i++) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            path = dir.substr(0, i);
            struct stat st;
            if (stat(path.c_str(), &st) != 0 && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool loadscript(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return fail("cannot read " + path + ": " + strerror(errno));
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    if (text.find('\0') != std::string::npos) return fail(path + " is not a text file");
    std::string error;
    if (!script_parse(text.c_str(), &script, &error)) return fail(path + ": " + error);
    scripted = true;
    return true;
}

// The platform's options, one at a time; *i moves past what was taken.
static bool takeoption(int argc, char **argv, int *i, bool *taken) {
    typeoption o;
    const optiontaken t = host_takeoption(
        argc, argv, i,
        {"--script", "--play", "--record", "--frames", "--dump-frames", "--hash-frames", "--scale",
         "--data", "--home", "--audio-out", "--export"},
        {"--headless", "--fullscreen", "--no-aspect", "--integer-scale", "--pads"}, &o);
    const std::string &arg = o.name, &value = o.value;
    *taken = t != option_other;
    if (t == option_broken) return fail(arg + " takes no value");
    static const char *const flags[] = {"--headless", "--fullscreen", "--no-aspect",
                                        "--integer-scale", "--pads"};
    for (const char *f : flags)
        if (arg == f) {
            if (arg == "--headless") headless = true;
            if (arg == "--pads") padsasked = true;
            if (arg == "--fullscreen") {
                windowoptions.fullscreen = true;
                windowgiven |= window_fullscreen;
            }
            if (arg == "--no-aspect") {
                windowoptions.aspect = false;
                windowgiven |= window_aspect;
            }
            if (arg == "--integer-scale") {
                windowoptions.integer = true;
                windowgiven |= window_integer;
            }
            return true;
        }
    if (!*taken) return true;
    if (value.empty()) return fail(arg + " needs a value");
    unsigned long n;
    if (arg == "--script" || arg == "--play") {
        if (scripted) return fail("only one of --script and --play, once");
        return loadscript(value);
    }
    if (arg == "--record") recordpath = value;
    if (arg == "--hash-frames") hashpath = value;
    if (arg == "--export") {
        if (!export_supported(value.c_str()))
            return fail("--export makes a .mp4, .webm or .gif file, not \"" + value + "\"");
        exportpath = value;
    }
    if (arg == "--audio-out") audiopath = value;
    if (arg == "--data") host_setroots(value.c_str(), nullptr);
    if (arg == "--home") host_setroots(nullptr, value.c_str());
    if (arg == "--frames") {
        if (!parseuint(value.c_str(), 0xFFFFFFFFul, &n))
            return fail("--frames needs a number of frames, not \"" + value + "\"");
        framelimited = true;
        framelimit = (uint32_t)n;
    }
    if (arg == "--scale") {
        if (!parseuint(value.c_str(), 16, &n) || n < 1)
            return fail("--scale needs a whole number from 1 to 16, not \"" + value + "\"");
        windowoptions.scale = (int)n;
        windowgiven |= window_scale;
    }
    if (arg == "--dump-frames") {
        dumpdir = value;
        size_t colon = value.rfind(':');
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        if (colon != std::string::npos && parseranges(value.substr(colon + 1), &ranges)) {
            dumpdir = value.substr(0, colon);
            dumpranges = ranges;
        }
        if (dumpdir.empty()) return fail("--dump-frames needs a directory");
    }
    return true;
}

bool host_init(int *argc, char **argv) {
    headless = false;
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        bool taken;
        if (!takeoption(*argc, argv, &i, &taken)) return false;
        if (!taken) argv[kept++] = argv[i];
    }
    for (int i = kept; i < *argc; i++) argv[i] = nullptr;
    *argc = kept;
    if (!exportpath.empty()) {
        headless = true; // a video is rendered, never paced or shown
        audio_forexport();
    }
    if (!dumpdir.empty() && !makedirs(dumpdir))
        return fail("cannot make the directory " + dumpdir + ": " + strerror(errno));
    if (!hashpath.empty() && (hashes = fopen(hashpath.c_str(), "w")) == nullptr)
        return fail("cannot write " + hashpath + ": " + strerror(errno));
    if (hashes != nullptr) setvbuf(hashes, nullptr, _IOLBF, 0);
    if (!audiopath.empty() && !headless) return fail("--audio-out goes with --headless");
    if (!audiopath.empty() && !audio_openwav(audiopath.c_str()))
        return fail("cannot write " + audiopath + ": " + strerror(errno));
    if (!recordpath.empty()) {
        if ((recording = fopen(recordpath.c_str(), "w")) == nullptr)
            return fail("cannot write " + recordpath + ": " + strerror(errno));
        // One line at a time: whatever ends the run, the recording holds every event so far.
        setvbuf(recording, nullptr, _IOLBF, 0);
        fprintf(recording, "# spellstack %s recording: key bytes and clock readings\n",
                SPELLSTACK_VERSION);
    }
    files_checkhome();
    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    static bool registered = false;
    if (!registered) atexit(finish);
    registered = true;
    return true;
}

void host_testreset(void) {
    if (recording != nullptr) fclose(recording);
    if (hashes != nullptr) fclose(hashes);
    recording = hashes = nullptr;
    host_closedisplay();
    keyhandler = nullptr;
    headless = true;
    windowoptions = {3, true, false, false};
    windowgiven = 0;
    padsasked = false;
    pads_reset();
    framelimited = false;
    framelimit = 0;
    audio_reset();
    recordpath.clear();
    hashpath.clear();
    exportpath.clear();
    if (export_active()) export_finish(false);
    pace = 1;
    quiet = false;
    audiopath.clear();
    dumpdir.clear();
    dumpranges.clear();
    frames = msinframe = 0;
    delayedms = 0;
    awaiting = false;
    scripted = false;
    script = {};
    nextevent = nextclock = 0;
    livekeys.clear();
    livehold = {};
    finished = false;
    pace_reset();
    files_forgetroots();
}
