// The program from the outside: its options and exit statuses, headless runs driven by key
// scripts (frames dumped and hashed), a recording played back frame for frame, the ends of a
// run, and the window under a virtual X display when one can be had.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/kit.h"
#include "support/port.h"

extern char **environ;

namespace {

// One scratch directory for the whole program, removed when it ends.
std::string tempdir() {
    static scratchdir s("program");
    return s.dir.string();
}

std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command line with its output captured.
runresult shell(const std::string &command) {
    return runprogram({"/bin/sh", "-c", command}, tempdir());
}

// Runs the game with these arguments; its home is a directory of the test's own.
runresult game(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {SPELLSTACK_TEST_BINARY, "--home", tempdir() + "/home"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runprogram(argv, tempdir());
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string scriptfile(const std::string &name, const std::string &text) {
    std::string path = tempdir() + "/" + name;
    writefile(path, text);
    return path;
}

#define TRY "Try 'spellstack --help' for more information\\.\n"

TEST(Program, OptionsAndExitStatuses) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char *out, *err; // regular expressions searched for
    } cases[] = {
        {{"--help"},
         0,
         "^Usage: spellstack [^]*--match two\\|practice[^]*--match cpu\\|demo[^]*--headless",
         "^$"},
        {{"--version"}, 0, "^spellstack [0-9]+\\.[0-9]+", "^$"},
        // A usage error: its line, and where to look.
        {{"--bogus"}, 2, "^$", "^spellstack: unknown option --bogus\n" TRY "$"},
        {{"stray"}, 2, "^$", "^spellstack: unknown option stray\n" TRY "$"},
        {{"--match", "solo"},
         2,
         "^$",
         "^spellstack: --match takes two, practice, cpu or demo\n" TRY "$"},
        {{"--match"}, 2, "^$", "^spellstack: --match takes two, practice, cpu or demo\n" TRY "$"},
        {{"--scale", "0"}, 2, "^$", "^spellstack: --scale needs [^\n]*\n" TRY "$"},
        {{"--headless", "--script", "/nonexistent"},
         2,
         "^$",
         "^spellstack: cannot read[^\n]*\n" TRY "$"},
        {{"--audio-out", "x.wav"},
         2,
         "^$",
         "^spellstack: --audio-out goes with --headless\n" TRY "$"},
        // No game data where the data should be: one line that says where and what, status 1.
        {{"--data", "/nonexistent", "--headless", "--frames", "10"},
         1,
         "^$",
         "^spellstack: /nonexistent holds no game data \\(images/images\\.pcx not found\\)\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        runresult r = game(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(std::regex_search(r.out, std::regex(c.out))) << r.out;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
    }
    std::string bad = scriptfile("bad.txt", "1 tap Esc\n2 tap Escape\n");
    runresult r = game({"--headless", "--script", bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("bad.txt: line 2: \"Escape\" names no key"), std::string::npos) << r.err;

    // A data set that has its sheet but lacks everything else still starts, as it always did.
    std::string sheetonly = tempdir() + "/sheetonly";
    mkdir(sheetonly.c_str(), 0755);
    mkdir((sheetonly + "/images").c_str(), 0755);
    writefile(sheetonly + "/images/images.pcx",
              readfile(std::string(SPELLSTACK_TEST_DATADIR) + "/images/images.pcx"));
    r = game({"--data", sheetonly, "--headless", "--frames", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// A home of its own whose "config.ini" gives the left player known keys.
std::string keyedhome() {
    std::string home = tempdir() + "/keyed";
    mkdir(home.c_str(), 0755);
    writefile(home + "/config.ini", "player = 'left'\nleft = 'a'\nright = 'd'\n"
                                    "rotate_up = 'w'\nrotate_down = 's'\ndown = 'x'\n"
                                    "fall = 'Space'\n");
    return home;
}

// A two-player match from the command line, headless, with its frames hashed.
runresult match(const std::string &script, const std::string &hashes,
                std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--home",   keyedhome(), "--headless",    "--match", "two",
                                     "--script", script,      "--hash-frames", hashes};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.begin(), SPELLSTACK_TEST_BINARY);
    return runprogram(args, tempdir());
}

TEST(Program, HeadlessRunFollowsItsKeyScript) {
    // The same match twice from the same clock readings, once with the left player's key tapped
    // at frame 200: every frame is the same up to the one that shows the move.
    std::string with = tempdir() + "/with.txt", without = tempdir() + "/without.txt";
    const char *clock = "0 clock 99\n0 clock 99\n";
    runresult a =
        match(scriptfile("tap.txt", std::string(clock) + "200 tap a\n260 down Esc\n"), with);
    runresult b = match(scriptfile("notap.txt", std::string(clock) + "260 down ESC\n"), without);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.err, ""); // Esc ended them, not the end of the script
    EXPECT_EQ(b.err, "");
    std::vector<std::string> ha = lines(readfile(with)), hb = lines(readfile(without));
    ASSERT_EQ(ha.size(), 261u); // frames 0..260; Esc arrives in the wait that ends frame 260
    ASSERT_EQ(hb.size(), ha.size());
    EXPECT_EQ(ha[260].substr(0, 4), "260 ");
    size_t first = 0;
    while (first < ha.size() && ha[first] == hb[first]) first++;
    EXPECT_EQ(first, 201u) << "the key, delivered after frame 200, shows in frame 201";
}

TEST(Program, EndsWhenTheScriptIsExhaustedOrTheFramesAreDone) {
    // The intro plays by itself, then the main menu waits for a key that can never come.
    std::string hashes = tempdir() + "/hashes2.txt";
    runresult r = game({"--headless", "--script", scriptfile("short.txt", "2 tap Right\n"),
                        "--hash-frames", hashes});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.err).size(), 1u);
    EXPECT_NE(r.err.find("no more keys can come"), std::string::npos) << r.err;
    EXPECT_GT(lines(readfile(hashes)).size(), 100u);

    r = game({"--headless", "--script", scriptfile("far.txt", "100000 tap Esc\n"), "--frames", "5",
              "--hash-frames", hashes});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(readfile(hashes)).size(), 5u);
}

TEST(Program, RecordingPlaysBackFrameForFrame) {
    std::string rec = tempdir() + "/rec.txt", h1 = tempdir() + "/h1.txt",
                h2 = tempdir() + "/h2.txt", h3 = tempdir() + "/h3.txt";
    // Both players act: moves, turns, drops, a held key; the match is left at frame 400.
    std::string script = scriptfile("play.txt", "0 clock 4242\n0 clock 4242\n20 tap a\n"
                                                "150.3 down d\n190 up d\n200 tap w\n"
                                                "230 tap Space\n260 tap Left\n300 tap Up\n"
                                                "400 tap Esc\n");
    runresult r = match(script, h1, {"--record", rec});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string recording = readfile(rec);
    EXPECT_NE(recording.find("\n0 clock 4242\n0 clock 4242\n20 down a\n21 up a\n"),
              std::string::npos)
        << recording;
    // No delay runs during a match: the press due inside frame 150 arrives at the next retrace.
    EXPECT_NE(recording.find("\n151 down d\n"), std::string::npos) << recording;
    // The game ended by itself after taking frame 400's Esc: the end line names the next frame.
    EXPECT_NE(recording.find("\n400 down Esc\n401 end\n"), std::string::npos) << recording;

    r = game({"--home", keyedhome(), "--headless", "--play", rec, "--match", "two", "--hash-frames",
              h2});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(h2), readfile(h1));
    EXPECT_EQ(lines(readfile(h1)).size(), 401u);

    // The clock reading seeds the match's pieces: a playback with another reading shows other
    // frames.
    std::string changed = recording;
    changed.replace(changed.rfind("clock 4242"), 10, "clock 4243");
    r = game({"--home", keyedhome(), "--headless", "--play", scriptfile("changed.txt", changed),
              "--match", "two", "--hash-frames", h3});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readfile(h3), readfile(h1));
}

TEST(Program, SigtermEndsTheRunCleanly) {
    std::string rec = tempdir() + "/sigterm.txt";
    std::string script = scriptfile("endless.txt", "1 tap Right\n4000000000 tap Esc\n");
    std::vector<std::string> args = {SPELLSTACK_TEST_BINARY,
                                     "--headless",
                                     "--home",
                                     tempdir() + "/home",
                                     "--script",
                                     script,
                                     "--record",
                                     rec};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    usleep(300000);
    kill(pid, SIGTERM);
    int raw;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    std::vector<std::string> rl = lines(readfile(rec));
    ASSERT_GE(rl.size(), 3u);
    EXPECT_EQ(rl[2], "1 down Right");
    EXPECT_TRUE(std::regex_match(rl.back(), std::regex("[0-9]+ end"))) << rl.back();
}

// Real key events sent to the window on a virtual X display, recorded, then played back
// headless: the same frames, hash for hash.
TEST(Program, WindowKeysRecordedPlayBackHeadless) {
    if (shell("command -v xvfb-run && command -v xdotool && command -v xauth").status != 0)
        GTEST_SKIP() << "needs xvfb-run, xauth and xdotool";
    std::string rec = tempdir() + "/window.txt", wh = tempdir() + "/wh.txt",
                ph = tempdir() + "/ph.txt", driver = tempdir() + "/drive.sh";
    writefile(driver, "bin=\"$1\"; home=\"$2\"; rec=\"$3\"; hashes=\"$4\"\n"
                      "\"$bin\" --home \"$home\" --record \"$rec\" --hash-frames \"$hashes\" "
                      "--frames 2100 & pid=$!\n"
                      "wid=$(timeout 20 xdotool search --sync --name '^Spellstack$' | head -1)\n"
                      "[ -n \"$wid\" ] && xdotool windowfocus --sync \"$wid\" && sleep 0.3 &&\n"
                      "  xdotool key --delay 100 Right Down Down Escape\n"
                      "wait $pid\n");
    runresult r = shell("timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' bash " + quote(driver) +
                        " " + quote(SPELLSTACK_TEST_BINARY) + " " + quote(tempdir() + "/home") +
                        " " + quote(rec) + " " + quote(wh));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string recording = readfile(rec);
    EXPECT_TRUE(std::regex_search(recording, std::regex("\n[0-9.]+ down Right\n[^]*\n[0-9.]+ "
                                                        "down Down\n[^]*down Esc\n")))
        << recording;
    r = game({"--headless", "--play", rec, "--hash-frames", ph});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(ph), readfile(wh));
}

// Quick taps, Alt+Enter and right Ctrl as a player (or a macro key) sends them, through a real
// window on a virtual X display: xdotool's "key Up Up Return" sends each release a few
// milliseconds after its press, well inside one frame.
TEST(Program, WindowTapsCountAndAltEnterStaysTheWindows) {
    if (shell("command -v xvfb-run && command -v xdotool && command -v xauth").status != 0)
        GTEST_SKIP() << "needs xvfb-run, xauth and xdotool";
    // The first help page as a script reaches it (shown until the run ends at frame 400): the
    // frame the window run must show.
    std::string helphashes = tempdir() + "/help.txt";
    runresult r =
        game({"--headless", "--script",
              scriptfile("tohelp.txt", "10 tap Esc\n200 tap Down\n300 tap Enter\n400 end\n"),
              "--hash-frames", helphashes});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> help = lines(readfile(helphashes));
    ASSERT_FALSE(help.empty());
    std::string helpframe = help.back().substr(help.back().find(' '));

    std::string home = tempdir() + "/taps", rec = tempdir() + "/taps.txt",
                wh = tempdir() + "/tapsw.txt", ph = tempdir() + "/tapsp.txt",
                driver = tempdir() + "/taps.sh";
    // The intro skipped; the right player's controls: Alt+Enter while the first entry waits for
    // its key, then right Ctrl; back on the main menu two entries up is help; then out.
    // A screen takes keys once it has slid in, so the driver waits for frames of the game's
    // ("after N": N more frames shown); where no frame is shown (a wait for a key, the help
    // pages) it just sleeps.
    writefile(driver,
              "bin=\"$1\"; home=\"$2\"; rec=\"$3\"; hashes=\"$4\"\n"
              "\"$bin\" --home \"$home\" --record \"$rec\" --hash-frames \"$hashes\" "
              "--frames 3000 & pid=$!\n"
              "frame() { f=$(tail -n1 \"$hashes\" 2>/dev/null | cut -d' ' -f1); echo ${f:-0}; }\n"
              "after() { local until=$(($(frame) + $1)); while [ $(frame) -lt $until ] && "
              "kill -0 $pid 2>/dev/null; do sleep 0.05; done; }\n"
              "wid=$(timeout 20 xdotool search --sync --name '^Spellstack$' | head -1)\n"
              "[ -n \"$wid\" ] && xdotool windowfocus --sync \"$wid\" && sleep 0.3 &&\n"
              "  xdotool key Escape && after 200 &&\n"
              "  xdotool key Down Down Down Return && after 120 &&\n"
              "  xdotool key Return && sleep 0.3 && xdotool key alt+Return && sleep 0.3 &&\n"
              "  xdotool key Control_R && sleep 0.3 && xdotool key Escape && after 200 &&\n"
              "  xdotool key Up Up Return && sleep 0.5 &&\n"
              "  xdotool key Escape && sleep 0.5 && xdotool key Escape && after 100 &&\n"
              "  xdotool key Escape\n"
              "wait $pid\n");
    r = shell("timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' bash " + quote(driver) + " " +
              quote(SPELLSTACK_TEST_BINARY) + " " + quote(home) + " " + quote(rec) + " " +
              quote(wh));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string recording = readfile(rec);
    // Nothing of the Alt+Enter; right Ctrl once; three Enter presses (controls, its first
    // entry, help), each with its own tick.
    EXPECT_EQ(recording.find("Alt"), std::string::npos) << recording;
    EXPECT_TRUE(std::regex_search(recording, std::regex("\n[0-9.]+ down Ctrl\n[0-9.]+ up Ctrl\n")))
        << recording;
    EXPECT_EQ(std::regex_search(recording, std::regex("down Ctrl[^]*down Ctrl")), false)
        << recording;
    int enters = 0;
    std::map<std::string, std::string> pressedat; // key -> time of its last press
    for (const std::string &line : lines(recording)) {
        std::smatch m;
        if (!std::regex_match(line, m, std::regex("([0-9.]+) (down|up) (.+)"))) continue;
        if (m[2] == "down") {
            pressedat[m[3]] = m[1];
            enters += m[3] == "Enter";
        } else {
            EXPECT_NE(pressedat[m[3]], m[1].str()) << m[3] << " let go where it was pressed";
        }
    }
    EXPECT_EQ(enters, 3) << recording;
    // The controls screen took right Ctrl, not Alt; the main menu moved twice and chose help.
    std::string config = readfile(home + "/config.ini");
    EXPECT_NE(config.find("player = 'right'\ncontroller = 'cpu'\nright = 'Ctrl'\n"),
              std::string::npos)
        << config;
    EXPECT_EQ(config.find("Alt"), std::string::npos) << config;
    EXPECT_NE(readfile(wh).find(helpframe + "\n"), std::string::npos) << "help was never shown";
    // The recording is what the game received: played back, the same frames.
    r = game({"--headless", "--play", rec, "--hash-frames", ph});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(ph), readfile(wh));
}

// Alt bound as a player's key, in a real window on a virtual X display, in a match of two at
// the keyboard and in a network match against a headless guest: held for 0.4 s it goes down as
// it is pressed (the window would otherwise hold it back until it is let go, to see whether
// Enter follows), and Alt+Enter still makes the window fullscreen without the game hearing of
// the Enter.
TEST(Program, AltAsAPlayersKeyActsAtOnceInAMatch) {
    if (shell("command -v xvfb-run && command -v xdotool && command -v xauth").status != 0)
        GTEST_SKIP() << "needs xvfb-run, xauth and xdotool";
    const std::string port = std::to_string(freeloopbackport());
    const struct {
        std::string name, match, guest;
    } runs[] = {
        {"two", "--match two --frames 1400", ""},
        {"network", "--host " + port + " --frames 3000",
         "\"$bin\" --headless --home \"$home/guest\" --join 127.0.0.1:" + port +
             " --match cpu >/dev/null 2>&1 &\n"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        std::string home = tempdir() + "/alt" + run.name, rec = home + ".txt",
                    sizes = home + "sizes.txt", driver = home + ".sh";
        mkdir(home.c_str(), 0755);
        mkdir((home + "/guest").c_str(), 0755);
        writefile(home + "/config.ini", "player = 'left'\ndown = 'Alt'\n");
        writefile(
            driver,
            std::string("bin=\"$1\"; home=\"$2\"; rec=\"$3\"; sizes=\"$4\"\n") +
                "\"$bin\" --home \"$home\" --record \"$rec\" " + run.match + " & pid=$!\n" +
                run.guest +
                "wid=$(timeout 20 xdotool search --sync --name '^Spellstack$' | head -1)\n"
                "size() { xdotool getwindowgeometry \"$wid\" | sed -n 's/.*Geometry: //p'; }\n"
                "[ -n \"$wid\" ] && xdotool windowfocus --sync \"$wid\" && sleep 1.5 &&\n"
                "  xdotool keydown alt && sleep 0.4 && xdotool keyup alt && sleep 0.3 &&\n"
                "  size >\"$sizes\" && xdotool keydown alt key Return && xdotool keyup alt &&\n"
                "  sleep 0.5 && size >>\"$sizes\" && xdotool key Escape\n"
                "wait $pid\n");
        runresult r = shell("timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' bash " +
                            quote(driver) + " " + quote(SPELLSTACK_TEST_BINARY) + " " +
                            quote(home) + " " + quote(rec) + " " + quote(sizes));
        ASSERT_EQ(r.status, 0) << r.err;
        std::string recording = readfile(rec);
        std::vector<long> down, up;
        for (const std::string &line : lines(recording)) {
            std::smatch m;
            if (std::regex_match(line, m, std::regex("([0-9]+)(\\.[0-9]+)? (down|up) Alt")))
                (m[3] == "down" ? down : up).push_back(std::stol(m[1]));
        }
        ASSERT_EQ(down.size(), 2u) << recording;
        ASSERT_EQ(up.size(), 2u) << recording;
        EXPECT_GE(up[0] - down[0], 14) << "Alt held 0.4 s reached the game late\n" << recording;
        EXPECT_EQ(recording.find("Enter"), std::string::npos) << recording;
        EXPECT_EQ(readfile(sizes), "960x720\n1280x1024\n") << "Alt+Enter did not toggle fullscreen";
    }
}

// The window carries the game's icon, for the task bar: the pixels of the data set's
// "images\icon.bmp" (32-bit, alpha, rows from the top), read back from the window's
// _NET_WM_ICON (width, height, then one ARGB value a pixel).
TEST(Program, WindowCarriesTheGameIcon) {
    if (shell("command -v xvfb-run && command -v xdotool && command -v xauth && command -v xprop")
            .status != 0)
        GTEST_SKIP() << "needs xvfb-run, xauth, xdotool and xprop";
    std::vector<uint8_t> bmp = readbytes(std::string(SPELLSTACK_TEST_DATADIR) + "/images/icon.bmp");
    ASSERT_GT(bmp.size(), 54u);
    auto le32 = [&](size_t at) {
        return (uint32_t)bmp[at] | (uint32_t)bmp[at + 1] << 8 | (uint32_t)bmp[at + 2] << 16 |
               (uint32_t)bmp[at + 3] << 24;
    };
    uint32_t offset = le32(10), width = le32(18), height = -le32(22);
    ASSERT_EQ(bmp.size(), offset + width * height * 4);
    std::vector<unsigned long> expected = {width, height};
    for (size_t at = offset; at < bmp.size(); at += 4)
        expected.push_back((unsigned long)bmp[at + 3] << 24 | bmp[at + 2] << 16 | bmp[at + 1] << 8 |
                           bmp[at]);

    std::string driver = tempdir() + "/icon.sh";
    writefile(driver, "\"$1\" --home \"$2\" --frames 1400 & pid=$!\n"
                      "wid=$(timeout 20 xdotool search --sync --name '^Spellstack$' | head -1)\n"
                      "sleep 0.3; xprop -id \"$wid\" -notype 32c _NET_WM_ICON\n"
                      "kill $pid; wait $pid\n");
    runresult r = shell("timeout 60 xvfb-run -a bash " + quote(driver) + " " +
                        quote(SPELLSTACK_TEST_BINARY) + " " + quote(tempdir() + "/home"));
    ASSERT_EQ(r.status, 0) << r.err;
    size_t values = r.out.find("_NET_WM_ICON = ");
    ASSERT_NE(values, std::string::npos) << r.out;
    std::vector<unsigned long> shown;
    std::istringstream in(r.out.substr(values + 15));
    for (std::string item; std::getline(in, item, ',');) shown.push_back(std::stoul(item));
    EXPECT_EQ(shown, expected) << r.out.substr(0, 200);
}

} // namespace
