/*
 * Shared helpers for tests: whole-file reading and writing, scratch directories, starting the game
 * headless in this process, running programs as children, and building or decoding fixtures such
 * as key scripts, PCX images, WAV sound and progress records. Most build on a few basics: readfile
 * also serves the byte reader, the child's captured output and the frame check, and memfile lets
 * stream-based code run on bytes in memory. Failure normally shows in the result, but memfile
 * aborts and scratchdir throws. Starting the game changes state of the whole process, so
 * startgameonce remembers its outcome.
 */
#include "support/kit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "engine/format.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "game/gameplay.h"
#include "game/progress.h"
#include "platform/host.h"
#include "platform/host_input.h"
#include "platform/host_test.h"

extern char **environ;

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readfile(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<uint8_t> readbytes(const fs::path &path) {
    const std::string bytes = readfile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool writefile(const fs::path &path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    // Closed before the check, so that a failure to flush the last bytes counts as well.
    f.close();
    return !f.fail();
}

bool writefile(const fs::path &path, const std::vector<uint8_t> &bytes) {
    return writefile(path, std::string_view((const char *)bytes.data(), bytes.size()));
}

// The caller closes the file, which also deletes it. data may be null when size is 0; pcxbytes
// uses such an empty file to write into.
FILE *memfile(const void *data, size_t size) {
    FILE *f = tmpfile();
    if (f == nullptr) {
        perror("no temporary file");
        abort();
    }
    if (size > 0) fwrite(data, 1, size, f);
    rewind(f);
    return f;
}

FILE *memfile(std::string_view bytes) {
    return memfile(bytes.data(), bytes.size());
}

FILE *memfile(const std::vector<uint8_t> &bytes) {
    return memfile(bytes.data(), bytes.size());
}

scratchdir::scratchdir(const char *what) : owner((long)getpid()) {
    std::string name =
        (fs::temp_directory_path() / ("spellstack-" + std::string(what) + "-XXXXXX")).string();
    // mkdtemp puts the real name over the X's in the string itself, so dir is taken from it only
    // afterwards.
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make " + name + ": " + strerror(errno));
    dir = name;
}

scratchdir::~scratchdir() {
    // A forked child has a copy of this object; without the check its exit would delete the
    // directory under the parent.
    if ((long)getpid() != owner) return;
    // The overload with an error code does not throw on a failed removal, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

std::string lowercase(std::string text) {
    // tolower needs a value in unsigned char range; a plain char may be negative.
    for (char &c : text) c = (char)tolower((unsigned char)c);
    return text;
}

bool hostinit(std::vector<std::string> args, int *left) {
    host_testreset();
    host_keynames(key_name); // as the program's main hands them down
    // Inserted before the pointers are taken, since inserting moves the strings. The pointers lead
    // into args, so they last only for this call.
    args.insert(args.begin(), "spellstack");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Leaves out the closing null: two arguments give argc 3 and four entries in argv.
    int argc = (int)args.size();
    const bool ok = host_init(&argc, argv.data());
    if (left != nullptr) *left = argc;
    return ok;
}

bool startheadless(std::vector<std::string> options) {
    options.insert(options.begin(), "--headless");
    return hostinit(std::move(options));
}

bool startgameonce(const fs::path &data, const char *what) {
    static bool started = false, ok = false;
    if (started) return ok;
    // Set before anything can fail, so a failed start is not tried again. Later calls return the
    // first outcome, whatever their arguments.
    started = true;
    // Checked before the home is made, so a missing data set leaves no directory behind.
    if (!fs::exists(data / "images" / "images.pcx")) return false;
    static std::unique_ptr<scratchdir> home;
    home = std::make_unique<scratchdir>(what);
    atexit([] { home.reset(); });
    if (!startheadless({"--data", data.string(), "--home", home->dir.string()})) return false;
    initall();
    ok = true;
    return true;
}

// args must not be empty, and args[0] is a path: PATH is not searched. The output files are
// truncated at the start, so programs running at the same time need a dir each. A started program
// must be passed to waitprogram to be reaped.
runningprogram startprogram(const std::vector<std::string> &args, const fs::path &dir) {
    const fs::path out = dir / "stdout", err = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, which is why strerror is given failed and not
    // errno.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    runningprogram p;
    p.dir = dir;
    if (failed != 0)
        p.failure = "cannot run " + args[0] + ": " + strerror(failed) + "\n";
    else
        p.pid = pid;
    return p;
}

runresult waitprogram(const runningprogram &p, double seconds) {
    runresult r;
    if (p.pid < 0) {
        // The status a shell gives for a command it cannot run.
        r.status = 127;
        r.err = p.failure;
        return r;
    }
    int raw = 0;
    if (seconds > 0) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool ended = false;
        // Polls every 5 ms, so a limit of 0.5 seconds means about 100 polls at most. waitpid
        // returns 0 while the child runs; an interrupted call is simply tried again.
        while (!ended && std::chrono::steady_clock::now() < until) {
            const pid_t got = waitpid(p.pid, &raw, WNOHANG);
            ended = got == p.pid || (got < 0 && errno != EINTR);
            if (!ended) usleep(5000);
        }
        if (!ended) {
            // The blocking wait after the kill reaps the child and fills raw. A child that ended
            // just after the last poll still reports its own status, because its process id stays
            // taken until it is reaped.
            kill(p.pid, SIGKILL);
            while (waitpid(p.pid, &raw, 0) < 0 && errno == EINTR) {
            }
        }
    } else {
        while (waitpid(p.pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    // At most one of the two applies; the other field keeps its default, -1 or 0.
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) r.killedby = WTERMSIG(raw);
    // Read only after the child has ended, so its output is complete.
    r.out = readfile(p.dir / "stdout");
    r.err = readfile(p.dir / "stderr");
    return r;
}

runresult runprogram(const std::vector<std::string> &args, const fs::path &dir, double seconds) {
    return waitprogram(startprogram(args, dir), seconds);
}

std::string busyscript(int frames, bool withesc) {
    const char *keys[] = {"a", "d", "w", "s", "Left", "Right", "Up", "Down", "2", "3", "Insert"};
    std::string s = "0 clock 4242\n";
    // At k 0, frame 20 taps "a", Space is down from 23 to 29 and Ctrl is tapped at 24; at k 1,
    // frame 35 taps only "d". The 11 keys start over at frame 185. Lines are not in frame order:
    // 29 is written before 24.
    for (int f = 20, k = 0; f < frames; f += 15, k++) {
        s += std::to_string(f) + " tap " + keys[k % 11] + "\n";
        if (k % 5 == 0)
            s += std::to_string(f + 3) + " down Space\n" + std::to_string(f + 9) + " up Space\n";
        if (k % 7 == 0) s += std::to_string(f + 4) + " tap Ctrl\n";
    }
    // Added whatever frames is, so a shorter script has them too.
    s += "400 tap p\n430 tap p\n500 tap ~\n620 tap ~\n";
    if (withesc) s += std::to_string(frames) + " tap Esc\n";
    return s;
}

std::vector<uint8_t> pcxbytes(const uint8_t *pixels, int width, int height,
                              const typecolor *palette, const uint8_t *header) {
    // Declared outside the if because header goes on pointing to it until the write.
    uint8_t made[128];
    if (header == nullptr) {
        pcx_makeheader(made, (uint16_t)width, (uint16_t)height);
        header = made;
    }
    FILE *f = memfile(nullptr, 0);
    std::vector<uint8_t> bytes;
    if (pcx_write(f, header, pixels, (uint16_t)width, (uint16_t)height, palette)) {
        // The position after writing is taken as the file's size; the second resize then cuts the
        // vector to what was really read back.
        bytes.resize((size_t)ftell(f));
        rewind(f);
        bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    }
    fclose(f);
    return bytes;
}

bool writepcx(const fs::path &path, const uint8_t *pixels, int width, int height,
              const typecolor *palette, const uint8_t *header) {
    uint8_t made[128];
    if (header == nullptr) {
        pcx_makeheader(made, (uint16_t)width, (uint16_t)height);
        header = made;
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = pcx_write(f, header, pixels, (uint16_t)width, (uint16_t)height, palette);
    // fclose comes first in the test so that the file is closed even after a failed write, and a
    // failed flush counts as failure.
    return fclose(f) == 0 && written;
}

// w * h must not exceed 65535, as the allocation size is cut to 16 bits; 320 x 200 is 64000 and
// fits. A count of 0 gives a null list.
typenode *makeframes(int w, int h, uint8_t color, int count, int16_t frametime) {
    typenode *head = nullptr;
    for (int k = 0; k < count; k++) {
        typeframe frame;
        frame.buffer = (uint8_t *)mymalloc((uint16_t)(w * h));
        // memset keeps only the low byte, so colours wrap: from colour 250, frame 6 is filled with
        // 0.
        memset(frame.buffer, color + k, (size_t)(w * h));
        frame.counter = frametime;
        frame.frametime = frametime;
        addnodecircle(&frame, &head, (int16_t)sizeof frame);
    }
    return head;
}

typeobject objectrecord(int16_t type, int x, int y, int w, int h, typenode *frames) {
    typeobject r;
    memset(&r, 0, sizeof r);
    r.type = type;
    r.x = (int16_t)x;
    r.y = (int16_t)y;
    r.width = (int16_t)w;
    r.height = (int16_t)h;
    r.visible = 1;
    r.animated = 1;
    // The pointer is stored as it is, so the frames must outlive the record's use.
    r.imagedata = frames;
    return r;
}

// The order of the calls matters, because each reads on from where the last one left copy. An "s"
// takes an array with its length, an "i" one image, and both take a width and a height. single[k]
// goes with w[k + 4] and h[k + 4].
void readimageset(FILE *copy, const uint8_t *sheet, typenode *blocks[256], typenode *overlays[16],
                  typenode *powerups[4], typenode *spells[30], typenode *single[15], int16_t w[19],
                  int16_t h[19]) {
    readinifile(copy, sheet, "ssss", blocks, 256, &w[0], &h[0], overlays, 16, &w[1], &h[1],
                powerups, 4, &w[2], &h[2], spells, 30, &w[3], &h[3]);
    readinifile(copy, sheet, "iii", &single[0], &w[4], &h[4], &single[1], &w[5], &h[5], &single[2],
                &w[6], &h[6]);
    readinifile(copy, sheet, "i", &single[3], &w[7], &h[7]);
    readinifile(copy, sheet, "ii", &single[4], &w[8], &h[8], &single[5], &w[9], &h[9]);
    readinifile(copy, sheet, "i", &single[6], &w[10], &h[10]);
    readinifile(copy, sheet, "iiiiiiii", &single[7], &w[11], &h[11], &single[8], &w[12], &h[12],
                &single[9], &w[13], &h[13], &single[10], &w[14], &h[14], &single[11], &w[15],
                &h[15], &single[12], &w[16], &h[16], &single[13], &w[17], &h[17], &single[14],
                &w[18], &h[18]);
}

std::string progressrecord(const std::string &code) {
    std::string record(32, '\0');
    for (size_t i = 0; i < 32; i++) {
        // A code longer than 32 characters is cut. Zero padding leaves the key byte itself: after
        // a 5-character code, bytes 5 to 31 equal the key's.
        char c = i < code.size() ? code[i] : 0;
        record[i] = (char)(c ^ password_key[i]);
    }
    return record;
}

// --- Sound ---

typewav readwav(const std::filesystem::path &path) {
    std::vector<uint8_t> b = readbytes(path);
    typewav w;
    if (b.size() < 44) return w;
    // Reads n bytes as a little-endian number, highest byte first: 44 AC 00 00 (hex) gives 0xAC44,
    // which is 44100.
    auto get = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; k--) v = v << 8 | b[at + (size_t)k];
        return v;
    };
    w.channels = get(22, 2);
    w.rate = get(24, 4);
    uint32_t bytes = get(40, 4);
    // Guards the division below against zero channels and the sample loop against reading past the
    // file. The rate and channels already read stay set.
    if (w.channels == 0 || 44 + (size_t)bytes > b.size()) return w;
    // Two bytes a sample: 8 bytes of stereo make 2 frames and 4 samples.
    w.frames = bytes / (2 * w.channels);
    for (size_t k = 0; k < bytes / 2; k++) w.samples.push_back((int16_t)get(44 + 2 * k, 2));
    return w;
}

double energy(const std::vector<int16_t> &stereo, int channel, size_t from, size_t to) {
    double e = 0;
    // The second test stops at the last whole frame, so to may lie past the end. For {3, 4, 1, 2}
    // over frames 0 to 2, channel 0 gives 9 + 1 = 10 and channel 1 gives 16 + 4 = 20.
    for (size_t k = from; k < to && 2 * k + 1 < stereo.size(); k++) {
        double x = stereo[2 * k + (size_t)channel];
        e += x * x;
    }
    return e;
}

std::vector<uint8_t> dumpedframe(const fs::path &path) {
    const std::string header = "P6\n320 200\n255\n";
    const std::string bytes = readfile(path);
    // The size must match exactly: 15 header bytes and 192000 of pixels, 192015 in all. compare
    // returns nonzero when the header differs.
    if (bytes.size() != header.size() + 320 * 200 * 3 || bytes.compare(0, header.size(), header))
        return {};
    return std::vector<uint8_t>(bytes.begin() + (long)header.size(), bytes.end());
}
