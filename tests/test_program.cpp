// The program from the outside: its options and exit statuses, headless runs driven by key
// scripts (frames dumped and hashed), a recording played back frame for frame, the ends of a
// run, and the window under a virtual X display when one can be had.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct runresult {
    int status; // exit status, or 128 + signal
    std::string out, err;
};

// One scratch directory for the whole program, removed when it ends.
struct scratch {
    std::string dir;
    scratch() {
        char path[] = "/tmp/spellstack-program-XXXXXX";
        dir = mkdtemp(path);
    }
    ~scratch() {
        if (system(("rm -rf '" + dir + "'").c_str()) != 0)
            fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
};

std::string tempdir() {
    static scratch s;
    return s.dir;
}

std::string readfile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writefile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command line with its output captured.
runresult shell(const std::string &command) {
    std::string out = tempdir() + "/stdout", err = tempdir() + "/stderr";
    int raw = system((command + " >" + quote(out) + " 2>" + quote(err) + " </dev/null").c_str());
    int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return {status, readfile(out), readfile(err)};
}

// Runs the game with these arguments; its home is a directory of the test's own.
runresult game(const std::vector<std::string> &args) {
    std::string command = quote(SPELLSTACK_TEST_BINARY) + " --home " + quote(tempdir() + "/home");
    for (const auto &a : args) command += " " + quote(a);
    return shell(command);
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

// The RGB of pixel (x, y) of a dumped frame, or "" when the file is not a 320 x 200 binary PPM.
std::string pixel(const std::string &ppm, int x, int y) {
    const std::string header = "P6\n320 200\n255\n";
    if (ppm.size() != header.size() + 320 * 200 * 3 || ppm.compare(0, header.size(), header) != 0)
        return "";
    size_t at = header.size() + (size_t)(y * 320 + x) * 3;
    char text[16];
    snprintf(text, sizeof text, "%d,%d,%d", (uint8_t)ppm[at], (uint8_t)ppm[at + 1],
             (uint8_t)ppm[at + 2]);
    return text;
}

TEST(Program, OptionsAndExitStatuses) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char *out, *err; // regular expressions searched for
    } cases[] = {
        {{"--help"}, 0, "^Usage: spellstack [^]*--match two\\|practice[^]*--headless", "^$"},
        {{"--version"}, 0, "^spellstack [0-9]+\\.[0-9]+", "^$"},
        {{"--bogus"}, 2, "^$", "^spellstack: unknown option --bogus\nUsage: spellstack"},
        {{"stray"}, 2, "^$", "^spellstack: unknown option stray\n"},
        {{"--match", "solo"}, 2, "^$", "^spellstack: --match takes two or practice\nUsage"},
        {{"--match"}, 2, "^$", "^spellstack: --match takes two or practice\n"},
        {{"--scale", "0"}, 2, "^$", "^spellstack: --scale needs [^\n]*\nUsage"},
        {{"--headless", "--script", "/nonexistent"}, 2, "^$", "^spellstack: cannot read"},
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
}

TEST(Program, HeadlessRunFollowsItsKeyScript) {
    std::string frames = tempdir() + "/frames", hashes = tempdir() + "/hashes.txt";
    std::string script = scriptfile("walk.txt", "# cursor one right, one down, then leave\n"
                                                "3 tap Right\n6 tap down\n9 down ESC\n");
    runresult r = game({"--headless", "--script", script, "--dump-frames", frames + ":0,8",
                        "--hash-frames", hashes});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ""); // Esc ended it, not the end of the script
    std::vector<std::string> h = lines(readfile(hashes));
    ASSERT_EQ(h.size(), 9u); // frames 0..8; Esc arrives in the wait that ends frame 8
    EXPECT_EQ(h[0].substr(0, 2), "0 ");
    EXPECT_EQ(h[8].substr(0, 2), "8 ");
    // The picture changes exactly when a key moved the cursor.
    for (int f = 1; f < 9; f++) {
        SCOPED_TRACE(f);
        EXPECT_EQ(h[f].substr(2) != h[f - 1].substr(2), f == 3 || f == 6);
    }
    // Only the frames asked for are dumped; the cursor's white outline moved from the first
    // cell to the second cell of the second row.
    std::string first = readfile(frames + "/frame000000.ppm");
    std::string last = readfile(frames + "/frame000008.ppm");
    EXPECT_FALSE(std::ifstream(frames + "/frame000001.ppm").good());
    EXPECT_EQ(pixel(first, 0, 0), "255,255,255");
    EXPECT_NE(pixel(first, 20, 12), "255,255,255");
    EXPECT_EQ(pixel(last, 20, 12), "255,255,255");
    EXPECT_EQ(pixel(last, 39, 23), "255,255,255");
    EXPECT_NE(pixel(last, 0, 0), "255,255,255");
}

TEST(Program, EndsWhenTheScriptIsExhaustedOrTheFramesAreDone) {
    std::string hashes = tempdir() + "/hashes2.txt";
    runresult r = game({"--headless", "--script", scriptfile("short.txt", "2 tap Right\n"),
                        "--hash-frames", hashes});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.err).size(), 1u);
    EXPECT_NE(r.err.find("no more keys can come"), std::string::npos) << r.err;
    EXPECT_EQ(lines(readfile(hashes)).back().substr(0, 2), "3 "); // after the release at 3

    r = game({"--headless", "--script", scriptfile("far.txt", "100000 tap Esc\n"), "--frames", "5",
              "--hash-frames", hashes});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(readfile(hashes)).size(), 5u);
}

TEST(Program, RecordingPlaysBackFrameForFrame) {
    std::string rec = tempdir() + "/rec.txt", h1 = tempdir() + "/h1.txt",
                h2 = tempdir() + "/h2.txt", h3 = tempdir() + "/h3.txt";
    std::string script = scriptfile("play.txt", "0 clock 4242\n2 tap Left\n5 tap Up\n"
                                                "5.0 down d\n8 tap Esc\n");
    runresult r = game({"--headless", "--script", script, "--record", rec, "--hash-frames", h1});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string recording = readfile(rec);
    EXPECT_NE(recording.find("\n0 clock 4242\n2 down Left\n3 up Left\n"), std::string::npos)
        << recording;
    EXPECT_NE(recording.find("\n8 down Esc\n8 end\n"), std::string::npos) << recording;

    r = game({"--headless", "--play", rec, "--hash-frames", h2});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(h2), readfile(h1));
    EXPECT_GT(lines(readfile(h1)).size(), 5u);

    // The clock reading seeds the picture's random strip: a playback with another reading
    // shows other frames.
    std::string changed = recording;
    changed.replace(changed.find("clock 4242"), 10, "clock 4243");
    r = game({"--headless", "--play", scriptfile("changed.txt", changed), "--hash-frames", h3});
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

} // namespace
