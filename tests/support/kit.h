// The test kit: what the test programs, the benchmarks and the fuzz targets share, so that each
// of them holds only what is its own. Nothing here asserts: a helper that can fail says so in
// its result, and the caller decides what a failure means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graphx.h"
#include "engine/gui.h"

// --- Files ---

// The whole file; empty when it cannot be read.
std::string readfile(const std::filesystem::path &path);
std::vector<uint8_t> readbytes(const std::filesystem::path &path);

// Creates or replaces the file with exactly these bytes; false when it cannot be written.
bool writefile(const std::filesystem::path &path, std::string_view bytes);
bool writefile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);

// The bytes as an open temporary file, positioned at its start (the program stops when no
// temporary file can be made).
FILE *memfile(const void *data, size_t size);
FILE *memfile(std::string_view bytes);
FILE *memfile(const std::vector<uint8_t> &bytes);

// A fresh directory of its own, "spellstack-<what>-XXXXXX" in the temporary folder, removed with
// all it holds when the object goes, and only by the process that made it (a forked child or a
// death test's child leaves it). Throws std::runtime_error when it cannot be made.
struct scratchdir {
    std::filesystem::path dir;
    explicit scratchdir(const char *what);
    ~scratchdir();
    scratchdir(const scratchdir &) = delete;
    scratchdir &operator=(const scratchdir &) = delete;

  private:
    long owner;
};

// The text with every ASCII letter in lower case.
std::string lowercase(std::string text);

// --- The platform ---

// From a fresh start (host_testreset), with the keyboard's key names handed down, host_init as
// the program calls it: these arguments after the program's name. False when it refused them
// (it printed why). *left, when given, is the number of arguments it left to the game, the
// program's name included.
bool hostinit(std::vector<std::string> args, int *left = nullptr);

// The same, headless (a virtual clock, key bytes from a script, no window), with these platform
// options besides.
bool startheadless(std::vector<std::string> options = {});

// Once for the process: the game's start-up (initall), headless, on the data set in `data`,
// with a home of its own in the temporary folder ("spellstack-<what>-...", removed at exit).
// False (then and at every later call) when `data` holds no data set or the start failed.
bool startgameonce(const std::filesystem::path &data, const char *what);

// --- Runs of a program ---

// How a run ended and what it wrote.
struct runresult {
    int status = -1;  // its exit status; -1 when a signal ended it
    int killedby = 0; // the signal that ended it; 0 when it exited
    std::string out, err;
};

// Runs the program at argv[0] with the rest as its arguments and nothing on standard input, and
// waits for it to end. Standard output and error go through the files "stdout" and "stderr" in
// dir, which stay there. A program that cannot be started ends with status 127. With a time
// limit (seconds > 0), a program still running then is killed (killedby SIGKILL).
runresult runprogram(const std::vector<std::string> &argv, const std::filesystem::path &dir,
                     double seconds = 0);

// The same in two steps: the program started (its process id, -1 when it could not be), then
// waited for as runprogram waits.
struct runningprogram {
    int pid = -1;
    std::filesystem::path dir;
    std::string failure; // why it could not be started
};
runningprogram startprogram(const std::vector<std::string> &argv, const std::filesystem::path &dir);
runresult waitprogram(const runningprogram &p, double seconds = 0);

// A frame dumped by --dump-frames (binary PPM): 320 x 200 RGB after its header; empty when it
// is not one.
std::vector<uint8_t> dumpedframe(const std::filesystem::path &path);

// A key script for a match of two players at the keyboard: every 15 frames a key of either
// player from frame 20 on, with drops, spells, a pause (400 to 430) and fast play (500 to 620)
// between; then, with withesc, Esc at `frames`. Its clock reading is 4242.
std::string busyscript(int frames, bool withesc);

#ifdef SPELLSTACK_TEST_DATADIR
// The generated data set is there (its image sheet stands for the whole set).
inline bool havedata() {
    return std::filesystem::exists(std::filesystem::path(SPELLSTACK_TEST_DATADIR) / "images" /
                                   "images.pcx");
}
#endif

#if defined(SPELLSTACK_TEST_BINARY) && defined(SPELLSTACK_TEST_DATADIR)
// The game program, headless on the generated data set with `home` as its home, with these
// arguments after; as runprogram, its outputs through files in dir.
inline std::vector<std::string> gameargs(const std::filesystem::path &home,
                                         const std::vector<std::string> &args) {
    std::vector<std::string> argv = {SPELLSTACK_TEST_BINARY,  "--headless", "--data",
                                     SPELLSTACK_TEST_DATADIR, "--home",     home.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
inline runresult rungame(const std::filesystem::path &home, const std::vector<std::string> &args,
                         const std::filesystem::path &dir, double seconds = 0) {
    return runprogram(gameargs(home, args), dir, seconds);
}
#endif

// --- Sound ---

// A 16-bit WAV file as the headless render writes it (the canonical 44-byte header); no
// samples when it is not one.
struct typewav {
    uint32_t rate = 0, channels = 0, frames = 0;
    std::vector<int16_t> samples; // interleaved
};
typewav readwav(const std::filesystem::path &path);

// The energy (sum of squares) of one channel of interleaved stereo over frames [from, to).
double energy(const std::vector<int16_t> &stereo, int channel, size_t from, size_t to);

// --- Pictures ---

// A PCX file of width x height pixels (row by row) and a 256-colour palette as pcx_write writes
// it, after `header` (null: pcx_makeheader's for that size). Empty when the write failed.
std::vector<uint8_t> pcxbytes(const uint8_t *pixels, int width, int height,
                              const typecolor *palette, const uint8_t *header = nullptr);

// The same written to a file; false when it cannot be written.
bool writepcx(const std::filesystem::path &path, const uint8_t *pixels, int width, int height,
              const typecolor *palette, const uint8_t *header = nullptr);

// An animated image: a frame list of `count` frames of w x h pixels, every pixel of frame k
// colour + k, each frame's counter and frame time `frametime`.
typenode *makeframes(int w, int h, uint8_t color, int count = 1, int16_t frametime = 0);

// A visible, animated picture record of a kind at (x, y), w x h, showing these frames; every
// other field zero.
typeobject objectrecord(int16_t type, int x, int y, int w, int h, typenode *frames = nullptr);

// The six record groups of an image-set description, read from its copy in the order a match
// start reads "images\images.ini": 256 block, 16 overlay, 4 power-up and 30 spell animations
// (their sizes in w[0..3] and h[0..3]), then 15 single images (w[4..18] and h[4..18]).
void readimageset(FILE *copy, const uint8_t *sheet, typenode *blocks[256], typenode *overlays[16],
                  typenode *powerups[4], typenode *spells[30], typenode *single[15], int16_t w[19],
                  int16_t h[19]);

// --- The saved progress ---

// A 32-byte record of "player.ply" as the file holds it: the code, zeros after it, each byte
// exclusive-ored with the scramble key (done here by hand, not by the game's scramble).
std::string progressrecord(const std::string &code);
