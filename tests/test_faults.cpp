// Faults from outside the game: memory that runs out at each allocation in turn during a match
// start and a menu, a home directory that is full, read-only or cannot be made, and every data
// file missing in turn. Whatever happens, the game never crashes: it carries on, or it stops
// with the messages and exit status given for the list layer and the picture decoder, or,
// without its image sheet, with the one line that says the data directory holds no game data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/format.h"
#include "engine/guifiles.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "front/newmain.h"
#include "game/board.h"
#include "game/gameplay.h"
#include "game/progress.h"
#include "game/replayfile.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "support/kit.h"
#include "platform/scancode.h"

#if defined(__SANITIZE_ADDRESS__)
#define FAULTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAULTS_ASAN 1
#endif
#endif
#ifdef FAULTS_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;

namespace {

const fs::path datadir = SPELLSTACK_TEST_DATADIR;

// One scratch directory for the whole program, removed when it ends (by the process that made
// it: a child that the game ends with exit() leaves it).
const fs::path &scratch() {
    static scratchdir s("faults");
    return s.dir;
}

// How a child process ended and what it wrote on standard output and error (one file).
struct ending {
    bool signalled;
    int code; // exit status, or the signal
    std::string output;
};

// Starts a child that runs body with standard output and error going to `output`; body's
// return value is its exit status (the game may also end it itself).
pid_t startchild(const fs::path &output, const std::function<int()> &body) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(120);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    int status = body();
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

ending waitchild(pid_t pid, const fs::path &output) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    bool signalled = WIFSIGNALED(raw);
    return {signalled, signalled ? WTERMSIG(raw) : WEXITSTATUS(raw), readfile(output)};
}

// Runs bodies 0..count-1 in children, several at once; each gets its own output file.
std::vector<ending> runchildren(int count, const std::function<int(int)> &body) {
    const int parallel = (int)std::max(2u, std::thread::hardware_concurrency());
    std::vector<ending> endings((size_t)count);
    std::map<pid_t, int> running;
    auto output = [](int i) { return scratch() / ("output." + std::to_string(i)); };
    auto reap = [&]() {
        int raw = 0;
        pid_t pid = wait(&raw);
        int i = running[pid];
        running.erase(pid);
        bool signalled = WIFSIGNALED(raw);
        endings[(size_t)i] = {signalled, signalled ? WTERMSIG(raw) : WEXITSTATUS(raw),
                              readfile(output(i))};
        fs::remove(output(i));
    };
    for (int i = 0; i < count; i++) {
        if ((int)running.size() >= parallel) reap();
        running[startchild(output(i), [&body, i]() { return body(i); })] = i;
    }
    while (!running.empty()) reap();
    return endings;
}

bool sanitizerreport(const std::string &text) {
    return text.find("Sanitizer") != std::string::npos ||
           text.find("runtime error") != std::string::npos;
}

// --- Memory running out at the n-th allocation ---

// The three ways the game stops without memory, each with exit status 1: the list layer, and
// the picture decoder's two readers.
const std::regex
    fatalmessages("ERROR!!!!!!!\n\t not enough memory\\.\n\t I needed [0-9]+\n\t exiting\\.\\.\\.\n"
                  "|ERROR: NO MEMORY\nI just wanted [0-9]+ bytes of memory\n"
                  "|Cannot allocate [0-9]+ bytes of memory\nExiting\\.\\.\\.\n");

// What the sweep saw over all n.
struct sweep {
    int allocations = 0; // the n at which nothing failed any more, minus one
    int carriedon = 0, stopped = 0;
};

// Runs scene in a child for n = 1, 2, ... with the n-th mymalloc call from the scene's start
// failing, until a scene passes without reaching it. Each child has a home of its own (for
// "log.txt" and "temp.xxx"). Checks every outcome: either the scene carried on to its end, or
// the game stopped with one of the designed messages and exit status 1; "cannot allocate" is
// in the log either way; never a signal or a sanitizer report.
void sweepallocations(const char *what, const std::function<void()> &scene, sweep *out) {
    sweep &seen = *out;
    const int batch = 64, limit = 20000;
    for (int first = 1; seen.allocations == 0 && first < limit; first += batch) {
        auto home = [&](int i) {
            return scratch() / (std::string(what) + std::to_string(first + i));
        };
        for (int i = 0; i < batch; i++) fs::create_directories(home(i));
        std::vector<ending> endings = runchildren(batch, [&](int i) {
            host_setroots(nullptr, home(i).c_str());
            mymalloc_failat(first + i);
            scene();
            mymalloc_failat(0);
#ifdef FAULTS_ASAN
            if (__lsan_do_recoverable_leak_check() != 0) return 3; // a block lost on the way
#endif
            bool reached =
                readfile(home(i) / "log.txt").find("cannot allocate") != std::string::npos;
            printf(reached ? "carried on\n" : "not reached\n");
            return 0;
        });
        for (int i = 0; i < batch; i++) {
            const ending &e = endings[(size_t)i];
            std::string log = readfile(home(i) / "log.txt");
            fs::remove_all(home(i));
            if (seen.allocations != 0) continue;
            SCOPED_TRACE(::testing::Message() << what << ": allocation " << first + i << " fails");
            ASSERT_FALSE(e.signalled) << "killed by signal " << e.code << "\n" << e.output;
            ASSERT_FALSE(sanitizerreport(e.output)) << e.output;
            if (e.code == 0 && e.output == "not reached\n") {
                seen.allocations = first + i - 1;
                continue;
            }
            EXPECT_TRUE(std::regex_search(log, std::regex("^cannot allocate [0-9]+ bytes\n")))
                << log;
            if (e.code == 0) {
                EXPECT_EQ(e.output, "carried on\n");
                seen.carriedon++;
            } else {
                EXPECT_EQ(e.code, 1) << e.output;
                EXPECT_TRUE(std::regex_match(e.output, fatalmessages)) << e.output;
                seen.stopped++;
            }
        }
    }
    EXPECT_GT(seen.allocations, 0) << what << ": more than " << limit << " allocations";
    printf("%s: %d allocations; without one, the game carried on %d times and stopped %d times\n",
           what, seen.allocations, seen.carriedon, seen.stopped);
}

// The game as the program starts it, headless, over the generated data set.
class Faults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!havedata()) return;
        ASSERT_TRUE(startheadless());
        fs::create_directories(scratch() / "home");
        host_setroots(datadir.c_str(), (scratch() / "home").c_str());
        initall();
    }
    static void TearDownTestSuite() {
        if (!havedata()) return;
        endgraphx();
        kbend();
    }
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "no generated data set in " << datadir;
    }
};

TEST_F(Faults, AMatchStartWithoutMemoryAtAnyAllocation) {
    sweep s;
    sweepallocations(
        "match start",
        []() {
            generalinfo.gametype = 1;
            level_init();
            for (int frame = 0; frame < 5; frame++) {
                level_frameticks();
                drawall();
            }
            level_end();
        },
        &s);
    // The image set's lists stop the game; a board picture or a font glyph does not.
    EXPECT_GT(s.carriedon, 0);
    EXPECT_GT(s.stopped, 0);
}

TEST_F(Faults, AMenuWithoutMemoryAtAnyAllocation) {
    sweep s;
    sweepallocations(
        "main menu",
        []() {
            openpcx("images\\main_plt.pcx", background);
            openpcx2("images\\intro.pcx", background);
            guistat held = gui_hold();
            typemenu *menu = loadmenu(nullptr, "images\\menus\\mainmenu.ini", 9);
            if (menu != nullptr) {
                menu_move(menu, 350, 48, 0, 0);
                menu_move(menu, -240, 0, 50, 10);
            }
            key_press(scan_down); // Down: the cursor moves during the frames
            for (int frame = 0; frame < 30; frame++) {
                updatecomponents();
                flipscreen(background, backbuffer);
                drawcomponents(backbuffer);
                wait_vretrais();
                flipscreen(backbuffer, SCREEN);
            }
            gui_release(held);
        },
        &s);
    // Its pictures stop the game; a menu choice or the cursor does not.
    EXPECT_GT(s.carriedon, 0);
    EXPECT_GT(s.stopped, 0);
}

// --- Whole runs of the program, headless, along a walk through every screen ---

// The walk as a key script: the intro, help (its three pages), about (both pictures), the left
// player's controls (the first key set to q), a two-player match, practice, then the scenario
// from `level` (its story scene and a little of its match), back out and quit. The frames
// follow the screens' own timing; WalkFollowsTheScreens shows that they still do.
struct walk {
    std::string script;
    long lastkey; // the frame of its last key (Esc in the main menu: the game ends)
};

walk walkscript(int level) {
    struct step {
        int gap; // frames after the previous key
        const char *key;
    };
    static const step menus[] = {
        {520, "Down"},  {30, "Enter"},  {150, "Enter"}, {150, "Enter"}, {150, "Enter"}, // help
        {200, "Down"},  {30, "Down"},   {30, "Down"},   {30, "Down"},   {30, "Enter"},  // about
        {700, "Enter"}, {700, "Enter"},                                                 // its rises
        {200, "Up"},    {30, "Enter"},  {100, "Enter"}, {30, "q"},      {30, "Esc"},    // left keys
        {200, "Up"},    {30, "Up"},     {30, "Up"},     {30, "Up"},     {30, "Enter"},  // new game
        {150, "Down"},  {30, "Enter"},  {200, "Esc"},  // two players
        {150, "Down"},  {30, "Enter"},  {200, "Esc"},  // practice
        {150, "Up"},    {30, "Up"},     {30, "Enter"}, // scenario
    };
    std::vector<step> steps(std::begin(menus), std::end(menus));
    for (int i = 1; i < level; i++) steps.push_back({i == 1 ? 40 : 10, "Down"});
    for (step s : {step{60, "Enter"}, step{1700, "Esc"}, step{200, "Esc"}, step{200, "Esc"},
                   step{200, "Esc"}})
        steps.push_back(s);
    walk w{"0 clock 4242\n", 0};
    for (const step &s : steps) {
        w.lastkey += s.gap;
        w.script += std::to_string(w.lastkey) + " tap " + s.key + "\n";
    }
    return w;
}

// What a recording of a run shows: the frame of its end line (-1: none, the run did not end
// cleanly) and the frames of its clock readings after the first (one at every match start).
struct walked {
    long end = -1;
    std::vector<long> matchstarts;
};

walked readrecording(const fs::path &recording) {
    walked w;
    std::istringstream in(readfile(recording));
    bool first = true;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, std::regex("([0-9]+)(\\.[0-9]+)? (end|clock .*)"))) continue;
        long frame = std::stol(m[1].str());
        if (m[3].str() == "end") {
            w.end = frame;
        } else if (!first) {
            w.matchstarts.push_back(frame);
        }
        if (m[3].str() != "end") first = false;
    }
    return w;
}

// Runs a program with these arguments (argv[0] its path), its outputs through files in dir;
// what it wrote on standard output and error, one after the other, is the ending's output.
ending runcommand(const std::vector<std::string> &args, const fs::path &dir) {
    runresult r = runprogram(args, dir);
    const bool signalled = r.killedby != 0;
    return {signalled, signalled ? r.killedby : r.status, r.out + r.err};
}

// The arguments of a recorded headless walk over a data and a home directory, "walk.txt" and
// "recording" in dir. A game that neither quits nor waits for a key is stopped 3000 frames
// after the walk's last key.
std::vector<std::string> walkargs(const fs::path &data, const fs::path &home, const fs::path &dir,
                                  const walk &w) {
    writefile(dir / "walk.txt", w.script);
    return {SPELLSTACK_TEST_BINARY,
            "--headless",
            "--data",
            data.string(),
            "--home",
            home.string(),
            "--script",
            (dir / "walk.txt").string(),
            "--record",
            (dir / "recording").string(),
            "--frames",
            std::to_string(w.lastkey + 3000)};
}

// The line that says a home cannot be written, once.
const std::regex unsaved("spellstack: [^\n]*: nothing will be saved\n");

// A run that ended as a run should: exit status 0, nothing on standard error but the note
// that the script ran out while the game waited for a key, and, for a home that cannot be
// written (`unwritable`), the one line that says so.
void expectcleanend(const ending &e, bool unwritable = false) {
    EXPECT_FALSE(e.signalled) << "killed by signal " << e.code << "\n" << e.output;
    EXPECT_EQ(e.code, 0) << e.output;
    std::string rest = std::regex_replace(
        e.output,
        std::regex("spellstack: the game waits for a key and no more keys can come[^\n]*\n"), "");
    const long notices = std::distance(std::sregex_iterator(rest.begin(), rest.end(), unsaved),
                                       std::sregex_iterator());
    EXPECT_EQ(notices, unwritable ? 1 : 0) << e.output;
    EXPECT_EQ(std::regex_replace(rest, unsaved, ""), "");
}

// The files of a directory tree (relative paths) and their bytes; a symbolic link that leads
// to no regular file counts as "(link)".
std::map<std::string, std::string> contents(const fs::path &root) {
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        std::string name = e.path().lexically_relative(root).string();
        if (e.is_regular_file())
            out[name] = readfile(e.path());
        else if (e.is_symlink())
            out[name] = "(link)";
    }
    return out;
}

// A home as a player leaves it: own keys, `levels` levels open, a line in the log.
std::map<std::string, std::string> playershome(const fs::path &home, int16_t levels) {
    fs::create_directories(home);
    host_setroots(nullptr, home.c_str());
    EXPECT_TRUE(progress_save(levels));
    host_setroots(nullptr, (scratch() / "home").c_str());
    writefile(home / "config.ini", "player = 'left'\nright = 'k'\nleft = 'j'\n");
    writefile(home / "log.txt", "an old line\n");
    // and the replay of an earlier match
    typereplay replay;
    replay.mode = replay_two;
    typematchstart &start = replay.record.start;
    start = typematchstart{};
    start.gametype = 1;
    for (typeboardstart &b : start.board) {
        b.controller = 1;
        b.noofcolors = 4;
        b.lsd = b.hsd = b.fa = 300;
    }
    start.firedir[0] = 1;
    start.firedir[1] = -1;
    strcpy(start.bgfile, "images\\duel.pcx");
    replay.record.frames = 70;
    replay.record.inputs = {{10, 30}, {20, 30 | 0x80}};
    fs::create_directories(home / "replays");
    writefile(home / "replays" / "00000001.rpl", replay_encode(replay));
    return contents(home);
}

TEST_F(Faults, WalkFollowsTheScreens) {
    for (int level : {1, 20}) {
        SCOPED_TRACE(::testing::Message() << "the scenario from level " << level);
        fs::path dir = scratch() / ("walk" + std::to_string(level)), home = dir / "home";
        playershome(home, 20);
        walk w = walkscript(level);
        ending e = runcommand(walkargs(datadir, home, dir, w), dir);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.output, "") << "the game did not end by its quit entry";
        walked seen = readrecording(dir / "recording");
        EXPECT_GT(seen.end, w.lastkey) << "the run ended before the walk did";
        EXPECT_LT(seen.end, w.lastkey + 100) << "the game did not end by its quit entry";
        EXPECT_NE(readfile(home / "config.ini").find("right = 'q'"), std::string::npos)
            << "the walk missed the controls screen";
        // Two players, practice, and the scenario's match after its scene.
        ASSERT_EQ(seen.matchstarts.size(), 3u) << "the walk missed a match";
        EXPECT_GT(seen.matchstarts[2] - seen.matchstarts[1], 1000) << "no story scene";
    }
}

// --- The home directory full, read-only, or impossible to make ---

// The program's whole walk in a child of this process, so that the save seam applies: every
// save through host_savefile fails after `cut` bytes (-1: none fails).
ending walkinprocess(const fs::path &home, long cut, const fs::path &dir) {
    pid_t pid = startchild(dir / "output", [&]() -> int {
        endgraphx(); // the program starts the display and the keyboard itself
        kbend();
        host_testreset();
        host_failwritesafter(cut);
        std::vector<std::string> args = walkargs(datadir, home, dir, walkscript(1));
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        host_exit(spellstack_main((int)args.size(), argv.data()));
    });
    return waitchild(pid, dir / "output");
}

TEST_F(Faults, AFullHomeKeepsEverySavedFileWhole) {
    const struct {
        long cut;
        bool withprogress; // "player.ply" is there before the run
        bool fulllog;      // "log.txt" cannot grow either
    } cases[] = {{-1, true, false}, {0, true, false},  {1, true, true},
                 {100, true, true}, {0, false, false}, {31, false, true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "saves fail after " << c.cut << " bytes"
                                          << (c.withprogress ? "" : ", no progress file")
                                          << (c.fulllog ? ", the log full" : ""));
        fs::path dir = scratch() / ("full" + std::to_string(n++)), home = dir / "home";
        std::map<std::string, std::string> before = playershome(home, 3);
        if (!c.withprogress) {
            fs::remove(home / "player.ply");
            before.erase("player.ply");
        }
        if (c.fulllog) {
            fs::remove(home / "log.txt");
            fs::create_symlink("/dev/full", home / "log.txt");
            before["log.txt"] = "(link)";
        }
        expectcleanend(walkinprocess(home, c.cut, dir));
        EXPECT_GT(readrecording(dir / "recording").end, walkscript(1).lastkey)
            << "the walk ended early";

        std::map<std::string, std::string> after = contents(home);
        if (c.cut < 0) { // nothing fails: the controls screen saved the key the walk set
            EXPECT_NE(after["config.ini"].find("right = 'q'"), std::string::npos);
            after["config.ini"] = before["config.ini"];
            // and each of the walk's three matches was kept as a replay beside the old one
            for (const char *replay :
                 {"replays/00000002.rpl", "replays/00000003.rpl", "replays/00000004.rpl"}) {
                EXPECT_EQ(after[replay].rfind("SSREPLAY", 0), 0u) << replay;
                after.erase(replay);
            }
            if (!c.withprogress) {
                EXPECT_EQ(after["player.ply"].size(), 32u);
                after.erase("player.ply");
            }
        }
        if (!c.fulllog) {
            std::string log = after["log.txt"];
            EXPECT_EQ(log.rfind(before["log.txt"], 0), 0u) << "the log lost its old lines";
            if (!c.withprogress && c.cut >= 0) {
                EXPECT_NE(log.find("cannot create player.ply"), std::string::npos) << log;
            }
            after["log.txt"] = before["log.txt"];
        }
        EXPECT_EQ(after, before) << "a file in the home directory changed or was left behind";
    }
}

TEST_F(Faults, AHomeThatCannotBeMadeOrWrittenChangesNothing) {
    fs::path dir = scratch() / "unwritable";
    fs::create_directories(dir);
    const walk w = walkscript(1);

    // Home lies under a regular file: it can never be made, not even by root.
    writefile(dir / "file", "");
    expectcleanend(runcommand(walkargs(datadir, dir / "file" / "home", dir, w), dir), true);
    EXPECT_GT(readrecording(dir / "recording").end, 100);
    EXPECT_EQ(readfile(dir / "file"), "");

    // A read-only home with a player's files: mounted read-only in a namespace of its own
    // where that can be had, else (not as root) without write permission.
    fs::path home = dir / "home";
    std::map<std::string, std::string> before = playershome(home, 3);
    std::vector<std::string> args = walkargs(datadir, home, dir, w);
    ending probe = runcommand({"/usr/bin/unshare", "--mount", "--map-root-user", "/bin/true"}, dir);
    if (!probe.signalled && probe.code == 0) {
        args.insert(args.begin(),
                    {"/usr/bin/unshare", "--mount", "--map-root-user", "--propagation", "private",
                     "/bin/sh", "-c",
                     "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && "
                     "exec \"$@\"",
                     "sh", home.string()});
    } else if (geteuid() != 0) {
        fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
    } else {
        GTEST_SKIP() << "no way to make a read-only home here (root, and unshare refused)";
    }
    ending e = runcommand(args, dir);
    fs::permissions(home, fs::perms::owner_all);
    expectcleanend(e, true);
    EXPECT_GT(readrecording(dir / "recording").end, 100);
    EXPECT_EQ(contents(home), before);
}

// The command that runs args with `home` mounted read-only, or as a full file system of its
// own, in a mount namespace; empty where no namespace can be had.
std::vector<std::string> inmountnamespace(const fs::path &home, bool full,
                                          std::vector<std::string> args, const fs::path &dir) {
    ending probe = runcommand({"/usr/bin/unshare", "--mount", "--map-root-user", "/bin/true"}, dir);
    if (probe.signalled || probe.code != 0) return {};
    const char *mount = full ? "mount -t tmpfs -o size=64k tmpfs \"$1\" && "
                               "{ cat /dev/zero >\"$1/filler\" 2>/dev/null; true; } && "
                               "shift && exec \"$@\""
                             : "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
                               "shift && exec \"$@\"";
    args.insert(args.begin(), {"/usr/bin/unshare", "--mount", "--map-root-user", "--propagation",
                               "private", "/bin/sh", "-c", mount, "sh", home.string()});
    return args;
}

TEST_F(Faults, AHomeThatCannotBeWrittenPlaysAsAnyOther) {
    // A demo plays to its result and ends by itself; its line is a function of the whole match.
    fs::path dir = scratch() / "plays";
    fs::create_directories(dir);
    auto demo = [&](const fs::path &home) {
        return std::vector<std::string>{
            SPELLSTACK_TEST_BINARY, "--headless", "--data", datadir.string(), "--home",
            home.string(),          "--match",    "demo",   "--frames",       "60000"};
    };
    fs::create_directories(dir / "home");
    const ending plain = runcommand(demo(dir / "home"), dir);
    ASSERT_EQ(plain.code, 0) << plain.output;
    ASSERT_EQ(plain.output.rfind("demo: winner ", 0), 0u) << plain.output;
    const struct {
        const char *what;
        int kind; // 0 a directory "temp.xxx" in it, 1 read-only, 2 full
    } cases[] = {
        {"a directory named temp.xxx in the home", 0}, {"a read-only home", 1}, {"a full home", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = dir / ("home" + std::to_string(c.kind));
        fs::create_directories(home / "temp.xxx");
        std::vector<std::string> args = demo(home);
        if (c.kind > 0) args = inmountnamespace(home, c.kind == 2, args, dir);
        if (args.empty()) {
            printf("no mount namespace here: %s is not tried\n", c.what);
            continue;
        }
        const ending e = runcommand(args, dir);
        EXPECT_EQ(e.code, 0) << e.output;
        const std::string output = std::regex_replace(e.output, unsaved, "");
        EXPECT_EQ(output, plain.output) << "the match played otherwise";
        EXPECT_EQ(e.output.size() - output.size() > 0, c.kind > 0)
            << "a home that cannot be written is told once, one that can is not";
        EXPECT_TRUE(fs::is_directory(home / "temp.xxx"));
    }
}

// --- Every data file missing in turn ---

// The scenario level at which the walk should start so that the game reads the file: the
// first level whose part of "scenario.snr" names it (or names a description file that names
// it), or whose level record draws it as its background; 1 for the rest.
int levelusing(const std::string &relative) {
    std::string dosname = relative;
    std::replace(dosname.begin(), dosname.end(), '/', '\\');
    dosname = lowercase(dosname);
    std::string scenario = lowercase(readfile(datadir / "scenario.snr"));
    std::string levels = lowercase(readfile(datadir / "levels.lvl"));
    std::vector<std::string> parts;
    for (size_t at = scenario.find("<level"); at != std::string::npos;) {
        size_t next = scenario.find("<level", at + 1);
        parts.push_back(scenario.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    const std::regex described("'(images\\\\[^']*\\.ini)'");
    for (size_t k = 0; k < parts.size(); k++) {
        if (parts[k].find(dosname) != std::string::npos) return (int)k + 1;
        if (levels.size() >= (k + 1) * 64 &&
            levels.compare(k * 64 + 30, dosname.size(), dosname) == 0)
            return (int)k + 1;
        for (std::sregex_iterator m(parts[k].begin(), parts[k].end(), described), none; m != none;
             ++m) {
            std::string inner = (*m)[1].str();
            std::replace(inner.begin(), inner.end(), '\\', '/');
            if (lowercase(readfile(datadir / inner)).find(dosname) != std::string::npos)
                return (int)k + 1;
        }
    }
    return 1;
}

TEST_F(Faults, EveryDataFileMissingInTurn) {
    std::vector<std::string> files;
    for (const auto &[name, bytes] : contents(datadir))
        if (name[0] != '.') files.push_back(name);
    ASSERT_GT(files.size(), 20u);
    const fs::path base = scratch() / "missing";
    std::vector<ending> endings = runchildren((int)files.size(), [&](int i) {
        // A copy of the data set made of links, without file i; a home of its own where every
        // level is open.
        fs::path dir = base / std::to_string(i), data = dir / "data", home = dir / "home";
        for (const std::string &f : files) {
            if (f == files[(size_t)i]) continue;
            fs::create_directories((data / f).parent_path());
            fs::create_symlink(datadir / f, data / f);
        }
        playershome(home, 20);
        ending e =
            runcommand(walkargs(data, home, dir, walkscript(levelusing(files[(size_t)i]))), dir);
        // The child's report: how the game ended and at which frame, then what it wrote.
        printf("%d %d %ld\n%s", e.signalled, e.code, readrecording(dir / "recording").end,
               e.output.c_str());
        fs::remove_all(dir);
        return 0;
    });
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE("without " + files[i]);
        std::istringstream report(endings[i].output);
        ending e{};
        long end = -1;
        report >> e.signalled >> e.code >> end;
        report.ignore(1);
        e.output.assign(std::istreambuf_iterator<char>(report), {});
        if (files[i] == "images/images.pcx") { // no image sheet: no game data at all
            EXPECT_EQ(e.code, 1);
            EXPECT_TRUE(
                std::regex_match(e.output, std::regex("spellstack: [^\n]*/data holds no game data "
                                                      "\\(images/images\\.pcx not found\\)\n")))
                << e.output;
            continue;
        }
        expectcleanend(e);
        EXPECT_GT(end, 100) << "the game showed next to nothing";
    }
}

} // namespace
