// The platform layer: DOS names over the two roots, the atomic save, the script format, the
// virtual clock and its key delivery, the recording, the ends of a run, the key map and the
// picture's layout in the window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/keyboard.h"
#include "platform/host.h"
#include "platform/host_display.h"
#include "platform/host_input.h"
#include "platform/host_time.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "platform/host_keys.h"
#include "platform/host_scale.h"
#include "platform/host_script.h"
#include "platform/host_internal.h"
#include "support/kit.h"

namespace {

// Scratch directories, removed when the program ends (not when a death test's child does).
struct scratchlist {
    pid_t owner = getpid();
    std::vector<std::string> dirs;
    ~scratchlist() {
        if (getpid() != owner) return;
        for (const auto &d : dirs)
            if (system(("rm -rf '" + d + "'").c_str()) != 0)
                fprintf(stderr, "cannot remove %s\n", d.c_str());
    }
};

std::string maketempdir() {
    static scratchlist scratch;
    char path[] = "/tmp/spellstack-test-XXXXXX";
    EXPECT_NE(mkdtemp(path), nullptr);
    scratch.dirs.push_back(path);
    return path;
}

void writefile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readfile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string readdos(const char *dosname) {
    FILE *f = host_fopen(dosname, "rb");
    if (f == nullptr) return "<none>";
    std::string text;
    int c;
    while ((c = fgetc(f)) != EOF) text += (char)c;
    fclose(f);
    return text;
}

// ---- DOS names over the data and home roots ----

class DosNames : public ::testing::Test {
  protected:
    std::string data, home;
    void SetUp() override {
        data = maketempdir();
        home = maketempdir();
        mkdir((data + "/Images").c_str(), 0755);
        mkdir((data + "/Images/MENUS").c_str(), 0755);
        writefile(data + "/Images/MENUS/MainMenu.INI", "menu");
        writefile(data + "/config.ini", "default keys");
        writefile(data + "/levels.lvl", "levels");
        writefile(home + "/CONFIG.INI", "my keys");
        writefile(data + "/../spellstack-outside.txt", "outside");
        host_setroots(data.c_str(), home.c_str());
    }
    void TearDown() override {
        std::string cmd = "rm -rf " + data + " " + home + " " + data + "/../spellstack-outside.txt";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
};

TEST_F(DosNames, ReadsHomeFirstThenDataWithAnyCaseAndSeparator) {
    const struct {
        const char *dosname;
        const char *content;
    } cases[] = {
        {"images\\menus\\mainmenu.ini", "menu"},
        {"IMAGES\\MENUS\\MAINMENU.INI", "menu"},
        {"images/menus/mainmenu.ini", "menu"},
        {"images\\\\menus\\.\\mainmenu.ini", "menu"},
        {"config.ini", "my keys"}, // home's copy shadows the default in data
        {"levels.lvl", "levels"},
        {"images\\menus\\missing.ini", "<none>"},
        {"images\\menus", "<none>"}, // a folder is not a file
        {"..\\spellstack-outside.txt", "<none>"},
        {"images\\..\\..\\spellstack-outside.txt", "<none>"},
        {"\\tmp\\spellstack-outside.txt", "<none>"},
        {"/etc/passwd", "<none>"},
        {"c:\\autoexec.bat", "<none>"},
        {"", "<none>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dosname);
        EXPECT_EQ(readdos(c.dosname), c.content);
        EXPECT_EQ(host_exists(c.dosname), std::string(c.content) != "<none>");
    }
}

TEST_F(DosNames, WritesAppendsAndRemovesOnlyInHome) {
    FILE *f = host_fopen("Log.txt", "a");
    ASSERT_NE(f, nullptr);
    fputs("one\n", f);
    fclose(f);
    f = host_fopen("LOG.TXT", "at"); // the existing file, whatever the case of the name
    ASSERT_NE(f, nullptr);
    fputs("two\n", f);
    fclose(f);
    EXPECT_EQ(readfile(home + "/Log.txt"), "one\ntwo\n");
    EXPECT_FALSE(exists(data + "/Log.txt"));

    // Writing a name that data holds makes a copy in home; data keeps its file.
    f = host_fopen("LEVELS.LVL", "wb");
    ASSERT_NE(f, nullptr);
    fputs("edited", f);
    fclose(f);
    EXPECT_EQ(readfile(home + "/LEVELS.LVL"), "edited");
    EXPECT_EQ(readfile(data + "/levels.lvl"), "levels");
    EXPECT_EQ(readdos("levels.lvl"), "edited");

    // A write never leaves home, and needs its folders to be there.
    EXPECT_EQ(host_fopen("..\\escape.txt", "w"), nullptr);
    EXPECT_EQ(host_fopen("/tmp/escape.txt", "w"), nullptr);
    EXPECT_EQ(host_fopen("images\\new.pcx", "w"), nullptr);

    EXPECT_EQ(host_remove("levels.lvl"), 0);
    EXPECT_EQ(readdos("levels.lvl"), "levels"); // data's file shows through again
    EXPECT_EQ(host_remove("levels.lvl"), -1);   // data is never removed
    EXPECT_TRUE(exists(data + "/levels.lvl"));
    EXPECT_EQ(host_remove("..\\spellstack-outside.txt"), -1);
    EXPECT_TRUE(exists(data + "/../spellstack-outside.txt"));
}

// Read in text mode, a file reads as DOS text mode read it: a CR LF arrives as one LF, a lone
// CR as it is; binary reads give the bytes.
TEST_F(DosNames, TextModeReadsCrLfAsOneLineFeed) {
    std::string big, lone; // CR LF pairs and lone CRs across the stream's buffers
    for (int k = 0; k < 5000; k++) big += "ab\r\n";
    for (int k = 0; k < 7000; k++) lone += "x\ry";
    const struct {
        const char *what;
        std::string bytes, text;
    } cases[] = {
        {"line ends", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"a lone CR, CR CR LF, LF CR", "a\rb\r\r\nc\n\rd", "a\rb\r\nc\n\rd"},
        {"a CR last", "end\r", "end\r"},
        {"nothing", "", ""},
        {"many", big, std::regex_replace(big, std::regex("\r\n"), "\n")},
        {"many lone CRs", lone, lone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writefile(home + "/text.txt", c.bytes);
        EXPECT_EQ(readdos("text.txt"), c.bytes) << "binary";
        for (const char *mode : {"r", "rt"}) {
            FILE *f = host_fopen("text.txt", mode);
            ASSERT_NE(f, nullptr);
            std::string got;
            int ch;
            while ((ch = fgetc(f)) != EOF) got += (char)ch;
            EXPECT_EQ(got, c.text) << mode;
            EXPECT_EQ(ftell(f), (long)c.text.size());
            rewind(f); // the scenario is read again from its start after a lost level
            got.clear();
            while ((ch = fgetc(f)) != EOF) got += (char)ch;
            EXPECT_EQ(got, c.text) << mode << " rewound";
            EXPECT_EQ(fclose(f), 0);
        }
    }
    // Line by line, as the key configuration is read.
    writefile(home + "/text.txt", "player = 'left'\r\nleft = 'a'\r\n");
    FILE *f = host_fopen("text.txt", "r");
    ASSERT_NE(f, nullptr);
    char line[100];
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "player = 'left'\n");
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "left = 'a'\n");
    EXPECT_EQ(fgets(line, sizeof line, f), nullptr);
    fclose(f);
}

TEST_F(DosNames, HomeIsCreatedWhenFirstWritten) {
    std::string nested = home + "/a/b/spellstack";
    host_setroots(nullptr, nested.c_str());
    EXPECT_EQ(readdos("config.ini"), "default keys");
    EXPECT_FALSE(exists(nested)); // reading creates nothing
    FILE *f = host_fopen("log.txt", "a");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(exists(nested + "/log.txt"));
}

TEST_F(DosNames, SaveReplacesTheFileWholeOrNotAtAll) {
    ASSERT_TRUE(host_savefile("config.ini", "new keys", 8));
    EXPECT_EQ(readfile(home + "/CONFIG.INI"), "new keys"); // replaced under its own name

    const long failpoints[] = {0, 3, 7};
    for (long failat : failpoints) {
        SCOPED_TRACE(failat);
        host_failwritesafter(failat);
        EXPECT_FALSE(host_savefile("config.ini", "longer keys", 11));
        host_failwritesafter(-1);
        EXPECT_EQ(readfile(home + "/CONFIG.INI"), "new keys");
    }
    ASSERT_TRUE(host_savefile("player.ply", "", 0));
    EXPECT_EQ(readfile(home + "/player.ply"), "");
    EXPECT_FALSE(host_savefile("..\\player.ply", "x", 1));
    // Nothing but the two saved files is left behind in home.
    std::string listing;
    FILE *ls = popen(("ls -A " + home).c_str(), "r");
    char buf[256];
    while (fgets(buf, sizeof buf, ls) != nullptr) listing += buf;
    pclose(ls);
    EXPECT_EQ(listing, "CONFIG.INI\nplayer.ply\n");
}

TEST_F(DosNames, APrivateFileIsTheOwnersAloneAndReplacesWhole) {
    // Over a file anyone may read: the new one is the owner's alone, whole or not at all.
    ASSERT_TRUE(host_savefile("online.key", "old", 3));
    ASSERT_TRUE(host_saveprivate("online.key", "secret", 6));
    EXPECT_EQ(readfile(home + "/online.key"), "secret");
    struct stat st;
    ASSERT_EQ(stat((home + "/online.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    host_failwritesafter(2);
    EXPECT_FALSE(host_saveprivate("online.key", "another", 7));
    host_failwritesafter(-1);
    EXPECT_EQ(readfile(home + "/online.key"), "secret");
    EXPECT_FALSE(host_saveprivate("..\\online.key", "x", 1));
}

// The roots chosen with no option: they depend on the current directory and the environment,
// so each case runs in a fresh child process.
class DefaultRoots : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(DefaultRoots, PortableDirectoryServesAsBothRoots) {
    std::string dir = maketempdir();
    mkdir((dir + "/IMAGES").c_str(), 0755);
    writefile(dir + "/IMAGES/Images.Pcx", "sheet");
    EXPECT_EXIT(
        {
            host_testreset();
            if (chdir(dir.c_str()) != 0) exit(3);
            FILE *f = host_fopen("log.txt", "a");
            if (f == nullptr) exit(4);
            fclose(f);
            exit(exists(dir + "/log.txt") && std::string(host_dataroot()) == "." ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

TEST_F(DefaultRoots, HomeFollowsXdgDataHome) {
    std::string dir = maketempdir();
    EXPECT_EXIT(
        {
            host_testreset();
            if (chdir(dir.c_str()) != 0) exit(3);
            setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);
            FILE *f = host_fopen("log.txt", "a");
            if (f == nullptr) exit(4);
            fclose(f);
            exit(exists(dir + "/xdg/spellstack/log.txt") && !exists(dir + "/log.txt") ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            host_testreset();
            if (chdir(dir.c_str()) != 0) exit(3);
            unsetenv("XDG_DATA_HOME");
            setenv("HOME", (dir + "/me").c_str(), 1);
            exit(std::string(host_homeroot()) == dir + "/me/.local/share/spellstack" ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// ---- the script format ----

// Keys by the keyboard's names, as the program's main hands them down.
class Script : public ::testing::Test {
  protected:
    void SetUp() override { host_keynames(key_name); }
};

struct ScriptCase {
    const char *text;
    std::vector<typescriptevent> events;
    std::vector<long> clocks;
};

TEST_F(Script, ParsesEveryLineForm) {
    const ScriptCase cases[] = {
        {"5 down Esc\n", {{5, 0, 1}}, {}},
        {"5 up esc\n", {{5, 0, 0x81}}, {}},
        {"7 tap LEFT\n", {{7, 0, 75}, {8, 0, 75 | 0x80}}, {}},
        {"3.20 down l shift\n", {{3, 20, 42}}, {}},
        {"1 down   Back   Space  \r\n", {{1, 0, 14}}, {}},
        {"1 down Backspace\n", {{1, 0, 43}}, {}},
        {"1 DOWN 30\n2 Up 127\n", {{1, 0, 30}, {2, 0, 0xFF}}, {}},
        {"1 down 1\n", {{1, 0, 1}}, {}}, // digits are a scan code (Esc), not the key named "1"
        {"# a comment\n\n  \n4 end # stop here\n", {{4, 0, -1}}, {}},
        {"0 clock 12345\n9 clock -7\n", {}, {12345, -7}},
        {"9 down a\n2 down b\n2 down c\n2.1 up b",
         {{2, 0, 48}, {2, 0, 46}, {2, 1, 0xB0}, {9, 0, 30}},
         {}},
        // Pads: buttons by name in any case, tapped too; plugging, and the recording's forms.
        {"3 down pad1.a\n4 up PAD4.LB\n5 tap pad2.up\n",
         {{3, 0, script_pad, 1, padevent_press, pad_a},
          {4, 0, script_pad, 4, padevent_release, pad_lb},
          {5, 0, script_pad, 2, padevent_press, pad_up},
          {6, 0, script_pad, 2, padevent_release, pad_up}},
         {}},
        {"1 plug pad3\n2 unplug pad3\n3 plugged pad1\n4 Unplugged pad1\n",
         {{1, 0, script_pad, 3, padevent_plug},
          {2, 0, script_pad, 3, padevent_unplug},
          {3, 0, script_pad, 1, padevent_plugged},
          {4, 0, script_pad, 1, padevent_unplugged}},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        typescript s;
        std::string error;
        ASSERT_TRUE(script_parse(c.text, &s, &error)) << error;
        ASSERT_EQ(s.events.size(), c.events.size());
        for (size_t i = 0; i < c.events.size(); i++) {
            EXPECT_EQ(s.events[i].frame, c.events[i].frame) << i;
            EXPECT_EQ(s.events[i].ms, c.events[i].ms) << i;
            EXPECT_EQ(s.events[i].byte, c.events[i].byte) << i;
            EXPECT_EQ(s.events[i].pad, c.events[i].pad) << i;
            if (c.events[i].pad == 0) continue;
            EXPECT_EQ(s.events[i].padevent, c.events[i].padevent) << i;
            EXPECT_EQ(s.events[i].button, c.events[i].button) << i;
        }
        EXPECT_EQ(s.clocks, c.clocks);
    }
}

TEST_F(Script, ReportsTheLineOfAnError) {
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"1 down Esc\nx down Esc\n", "line 2: \"x\" is not a time"},
        {"-1 down Esc\n", "line 1: \"-1\" is not a time"},
        {"1.x down Esc\n", "line 1: \"1.x\" is not a time"},
        {"99999999999 down Esc\n", "line 1: \"99999999999\" is not a time"},
        {"1 press Esc\n", "line 1: unknown event \"press\""},
        {"1\n", "line 1: an event is missing"},
        {"1 down\n", "line 1: \"down\" needs a key"},
        {"1 tap Escape\n", "line 1: \"Escape\" names no key"},
        {"1 down 128\n", "line 1: scan code 128 is not 0..127"},
        {"\n\n1 end now\n", "line 3: \"end\" takes nothing after it"},
        {"1 clock soon\n", "line 1: \"clock\" needs a whole number"},
        {"1 down pad1.z\n", "line 1: \"pad1.z\" names no button"},
        {"1 down pad5.a\n", "line 1: \"pad5.a\" names no key"},
        {"1 tap pad1\n", "line 1: \"pad1\" names no button"},
        {"1 plug pad0\n", "line 1: \"plug\" needs a pad, pad1 to pad4"},
        {"1 unplug pad1.a\n", "line 1: \"unplug\" needs a pad"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        typescript s;
        std::string error;
        EXPECT_FALSE(script_parse(c.text, &s, &error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST_F(Script, RecordedKeysReadBackAsTheSameCode) {
    for (int code = 0; code < 128; code++) {
        SCOPED_TRACE(code);
        EXPECT_EQ(script_keycode(script_keytext((uint8_t)code)), code);
    }
    EXPECT_EQ(script_keytext(72), "Up");
    // A pad's events as a recording writes them read back as the same events.
    for (int kind = padevent_press; kind <= padevent_unplugged; kind++)
        for (int b = 0; b < pad_buttons; b++) {
            typescriptevent e = {7, 0, script_pad, 2, (typepadevent)kind, (int8_t)b};
            typescript back;
            std::string error;
            ASSERT_TRUE(script_parse(("7 " + script_padtext(e)).c_str(), &back, &error)) << error;
            ASSERT_EQ(back.events.size(), 1u) << script_padtext(e);
            EXPECT_EQ(back.events[0].padevent, kind);
            EXPECT_EQ(back.events[0].pad, 2);
            if (kind > padevent_release) break; // plugging names no button
            EXPECT_EQ(back.events[0].button, b);
        }
    EXPECT_EQ(script_keytext(3), "3"); // the key named "2" is written by its code
    EXPECT_EQ(script_timetext(12, 0), "12");
    EXPECT_EQ(script_timetext(12, 35), "12.35");
}

TEST_F(Script, KeyNamesAreTheTableHandedDown) {
    const char *names[128] = {};
    names[30] = "fire";
    host_keynames(names);
    typescript s;
    std::string error;
    EXPECT_TRUE(script_parse("1 down FIRE\n", &s, &error)) << error;
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].byte, 30);
    EXPECT_FALSE(script_parse("1 down Esc\n", &s, &error));
    EXPECT_EQ(script_keytext(30), "fire");
    EXPECT_EQ(script_keytext(1), "1"); // a key without a name is written by its code
}

// ---- the virtual clock and the delivery of key bytes ----

std::vector<std::string> delivered;

void capture(uint8_t byte) {
    delivered.push_back(std::to_string(byte) + "@" + std::to_string(host_framecount()));
}

// A headless run from a script.
void startheadless(const std::string &scripttext, std::vector<std::string> extra = {}) {
    static std::string path = maketempdir() + "/script.txt";
    writefile(path, scripttext);
    std::vector<std::string> args = {"--headless", "--script", path};
    args.insert(args.end(), extra.begin(), extra.end());
    int left;
    ASSERT_TRUE(hostinit(args, &left));
    EXPECT_EQ(left, 1); // every option was the platform's
    delivered.clear();
    host_startkeys(capture);
}

// Runs "w" (a retrace wait) and "dN" (a delay of N ms) steps; returns what each step delivered.
std::vector<std::string> runsteps(const std::vector<std::string> &steps) {
    std::vector<std::string> out;
    for (const auto &s : steps) {
        delivered.clear();
        if (s == "w")
            host_waitretrace();
        else if (s == "a")
            host_awaitkey();
        else
            host_delay((unsigned)atoi(s.c_str() + 1));
        std::string got;
        for (const auto &d : delivered) got += (got.empty() ? "" : " ") + d;
        out.push_back(got);
    }
    return out;
}

TEST(VirtualClock, DeliversEachByteAtItsFrameAndMillisecond) {
    const struct {
        const char *script;
        std::vector<std::string> steps, expected;
    } cases[] = {
        // Frame events arrive in the retrace wait that reaches their frame.
        {"2 down a\n3 tap Esc\n", {"w", "w", "w", "w"}, {"", "30@2", "1@3", "129@4"}},
        // A point inside a frame is reached by the delays after that frame's wait.
        {"1.10 down b\n1.10 up b\n",
         {"d20", "w", "d5", "d4", "d1"},
         {"", "", "", "", "48@1 176@1"}},
        // A delay of 0 is no delivery point.
        {"0 down c\n", {"d0", "d1"}, {"", "46@0"}},
        // Many events in one frame: all of them, in order.
        {"1 down a\n1 down s\n1 up a\n1 down d\n", {"w"}, {"30@1 31@1 158@1 32@1"}},
        // A game waiting for a key in a loop of delays takes the next event at once...
        {"50 down Enter\n", {"a", "d5"}, {"", "28@0"}},
        // ...but not when it is not waiting, nor when a retrace has passed since it asked.
        {"50 down Enter\n", {"d5", "a", "w", "d5"}, {"", "", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        startheadless(c.script);
        EXPECT_EQ(runsteps(c.steps), c.expected);
    }
    host_testreset();
}

TEST(VirtualClock, ClockReadingsComeFromTheScriptThenFromTheVirtualTime) {
    startheadless("0 clock 777\n0 clock 778\n");
    EXPECT_EQ(host_clock(), 777);
    EXPECT_EQ(host_clock(), 778);
    runsteps({"w", "w", "w", "w", "w", "w", "w", "d3"});
    EXPECT_EQ(host_clock(), 1000 * 7 / 70 + 3); // 7 frames of 1/70 s and 3 ms of delays
    EXPECT_EQ(host_framecount(), 7u);
    host_testreset();
}

TEST(VirtualClock, NoHandlerNoDelivery) {
    startheadless("1 down a\n2 down s\n");
    host_stopkeys();
    runsteps({"w"});
    host_startkeys(capture);
    EXPECT_EQ(runsteps({"w"}), std::vector<std::string>{"31@2"}); // 'a' went nowhere
    host_testreset();
}

TEST(Recording, WritesEveryDeliveredByteAndClockReading) {
    std::string path = maketempdir() + "/rec.txt";
    startheadless("1 tap L Shift\n1.5 down 2\n", {"--record", path});
    host_clock();
    runsteps({"w", "d5", "w"});
    host_clock();
    host_testreset();
    std::string text = readfile(path);
    ASSERT_EQ(text.rfind("# spellstack ", 0), 0u); // a comment line first
    EXPECT_EQ(text.substr(text.find('\n') + 1), "0 clock 0\n"
                                                "1 down L Shift\n"
                                                "1.5 down 2\n" // scan code 2, the key named "1"
                                                "2 up L Shift\n"
                                                "2 clock 33\n"); // 2 frames (28 ms) and 5 ms
}

// The window's keys arrive between delivery points (host_livekey): `bytes` before each step.
struct livestep {
    std::vector<int> bytes;
    const char *step;
};

std::vector<std::string> runlive(const std::vector<livestep> &steps) {
    std::vector<std::string> out;
    for (const auto &s : steps) {
        for (int b : s.bytes) host_livekey((uint8_t)b);
        std::vector<std::string> got = runsteps({s.step});
        out.push_back(got[0]);
    }
    return out;
}

TEST(VirtualClock, EveryWindowPressIsSeenForATickBeforeItsRelease) {
    const struct {
        const char *what;
        std::vector<livestep> steps;
        std::vector<std::string> expected;
    } cases[] = {
        {"a tap between two retraces: the release waits for the next one",
         {{{72, 200}, "w"}, {{}, "w"}, {{}, "w"}},
         {"72@1", "200@2", ""}},
        {"two taps of one key: each press gets a tick of its own",
         {{{72, 200, 72, 200}, "w"}, {{}, "w"}, {{}, "w"}},
         {"72@1", "200@2 72@2", "200@3"}},
        {"other keys go on; a key pressed in an earlier delivery is let go at once",
         {{{30, 48, 158}, "w"}, {{176, 32}, "w"}, {{160}, "w"}},
         {"30@1 48@1", "158@2 176@2 32@2", "160@3"}},
        {"the key bytes of a delay: the release at the next delay",
         {{{}, "w"}, {{28, 156}, "d5"}, {{}, "d5"}},
         {"", "28@1", "156@1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(hostinit({"--headless"}));
        delivered.clear();
        host_startkeys(capture);
        EXPECT_EQ(runlive(c.steps), c.expected);
    }
    host_testreset();
}

TEST(Recording, KeepsTheWindowKeysAsTheGameReceivedThem) {
    // Recorded as delivered (the release a tick after its press), the window's keys play back
    // as they were received.
    std::string path = maketempdir() + "/live.txt";
    const std::vector<livestep> steps = {
        {{}, "w"}, {{72, 200, 72, 200, 28}, "w"}, {{156}, "w"}, {{}, "w"}};
    ASSERT_TRUE(hostinit({"--headless", "--record", path}));
    host_startkeys(capture);
    std::vector<std::string> live = runlive(steps);
    host_testreset();
    std::string text = readfile(path);
    EXPECT_EQ(text.substr(text.find('\n') + 1), "2 down Up\n"
                                                "2 down Enter\n"
                                                "3 up Up\n"
                                                "3 down Up\n"
                                                "3 up Enter\n"
                                                "4 up Up\n");
    ASSERT_TRUE(hostinit({"--headless", "--play", path}));
    host_startkeys(capture);
    EXPECT_EQ(runlive(std::vector<livestep>(steps.size(), {{}, "w"})), live);
    host_testreset();
}

// ---- the ends of a run ----

TEST(RunEnd, EndsCleanlyWhereItShould) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // No more keys can come and the game waits for one.
    EXPECT_EXIT(
        {
            startheadless("1 tap a\n");
            runsteps({"w", "a", "w", "a"});
            exit(9);
        },
        ::testing::ExitedWithCode(0), "no more keys can come");
    // A script's end line.
    EXPECT_EXIT(
        {
            startheadless("3 end\n9 down a\n");
            runsteps({"w", "w"});
            fprintf(stderr, "two frames ");
            runsteps({"w"});
            exit(9);
        },
        ::testing::ExitedWithCode(0), "^two frames $");
    // --frames N: after N retrace waits.
    EXPECT_EXIT(
        {
            startheadless("", {"--frames", "2"});
            runsteps({"w"});
            fprintf(stderr, "one frame ");
            runsteps({"w"});
            exit(9);
        },
        ::testing::ExitedWithCode(0), "^one frame $");
    // SIGTERM and SIGINT: at the next delivery point, status 0.
    for (int sig : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                startheadless("");
                raise(sig);
                fprintf(stderr, "signalled ");
                runsteps({"w"});
                exit(9);
            },
            ::testing::ExitedWithCode(0), "^signalled $");
    }
}

TEST(Options, MalformedPlatformOptionsAreRefused) {
    const std::vector<std::string> cases[] = {
        {"--scale", "0"},
        {"--scale", "x"},
        {"--scale"},
        {"--frames", "-3"},
        {"--headless=yes"},
        {"--dump-frames", ":1-2"},
        {"--script", "/nonexistent/script"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(hostinit(c));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("spellstack: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    host_testreset();
}

TEST(Options, TheGameKeepsWhatIsNotThePlatforms) {
    host_testreset();
    std::string a0 = "spellstack", a1 = "--match", a2 = "two", a3 = "--no-aspect", a4 = "--scale=2",
                a5 = "--level", a6 = "3";
    char *argv[] = {a0.data(), a1.data(), a3.data(), a2.data(),
                    a4.data(), a5.data(), a6.data(), nullptr};
    int argc = 7;
    ASSERT_TRUE(host_init(&argc, argv));
    ASSERT_EQ(argc, 5);
    EXPECT_STREQ(argv[1], "--match");
    EXPECT_STREQ(argv[2], "two");
    EXPECT_STREQ(argv[3], "--level");
    EXPECT_STREQ(argv[4], "3");
    EXPECT_EQ(argv[5], nullptr);
    host_testreset();
}

// ---- the window's keys and picture ----

TEST(WindowKeys, PhysicalKeysGiveTheirSetOneCodes) {
    // SDL scancodes are USB HID usage numbers.
    const struct {
        int usb;
        uint8_t code;
        const char *key;
    } cases[] = {
        {41, 1, "Esc"},
        {30, 2, "1"},
        {42, 14, "Backspace"},
        {43, 15, "Tab"},
        {20, 16, "Q"},
        {40, 28, "Enter"},
        {88, 28, "keypad Enter"},
        {224, 29, "left Ctrl"},
        {228, 29, "right Ctrl"},
        {4, 30, "A"},
        {225, 42, "left Shift"},
        {49, 43, "backslash"},
        {29, 44, "Z"},
        {229, 54, "right Shift"},
        {226, 56, "left Alt"},
        {230, 56, "right Alt"},
        {44, 57, "Space"},
        {58, 59, "F1"},
        {68, 87, "F11"},
        {69, 88, "F12"},
        {82, 72, "Up"},
        {80, 75, "Left"},
        {79, 77, "Right"},
        {81, 80, "Down"},
        {74, 71, "Home"},
        {77, 79, "End"},
        {75, 73, "Page up"},
        {78, 81, "Page down"},
        {73, 82, "Insert"},
        {76, 83, "Delete"},
        {96, 72, "keypad 8"},
        {92, 75, "keypad 4"},
        {104, 0, "F13"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(window_scancode(c.usb), c.code);
    }
}

// The web page finds a key by its KeyboardEvent.code in the same table: each browser name and
// each USB usage names one key, so no row shadows another.
TEST(WindowKeys, EveryKeyOfTheTableHasOneUsageAndOneBrowserName) {
    size_t n;
    const typekeyposition *keys = keys_table(&n);
    ASSERT_GT(n, 100u);
    std::set<int> usages;
    std::set<std::string> names;
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(keys[i].browser);
        EXPECT_TRUE(usages.insert(keys[i].usage).second);
        EXPECT_TRUE(names.insert(keys[i].browser).second);
        EXPECT_EQ(window_scancode(keys[i].usage), keys[i].code);
        EXPECT_GT(keys[i].code, 0);
    }
}

// The window's key events on their way to the game. Steps: "d<key>", "r<key>", "u<key>" (down,
// auto-repeat, up of a physical key by its USB number), "t<ms>" (the clock moves on to ms), "f"
// (focus lost), "a" (from now on the game wants Alt and A at once, as in a match where they are
// players' keys), "n" (it wants nothing at once). Each key gives the set 1 code of the window's
// key map; "|" in the bytes marks each look of the clock (after what it let go).
TEST(WindowKeys, KeysOfOneCodeAreOneKeyAndAltEnterIsTheWindows) {
    // 224 left Ctrl, 228 right Ctrl, 226 left Alt, 230 right Alt, 40 Enter, 88 keypad Enter,
    // 4 A, 104 F13.
    const struct {
        const char *what;
        std::vector<std::string> steps;
        const char *bytes; // what the game receives
        int toggles;
    } cases[] = {
        {"right Ctrl as xdotool sends it: left Ctrl too, one press and one release",
         {"d224", "d228", "u224", "u228"},
         "29 157",
         0},
        {"both Enter keys, held together", {"d40", "d88", "u40", "u88"}, "28 156", 0},
        {"Alt+Enter", {"d226", "d40", "u40", "u226"}, "", 1},
        {"Alt+Enter, Alt let go first, Enter repeating",
         {"d230", "d88", "r88", "u230", "u88"},
         "",
         1},
        {"Alt+Enter twice while Alt stays down",
         {"d226", "d40", "u40", "d40", "u40", "u226"},
         "",
         2},
        {"right Alt+Enter as xdotool sends it",
         {"d226", "d230", "d40", "u40", "u226", "u230"},
         "",
         1},
        {"Alt tapped alone: its press when let go", {"d226", "t100", "u226"}, "| 56 184", 0},
        {"Alt with another key: the Alt first", {"d226", "d4", "u4", "u226"}, "56 30 158 184", 0},
        {"Alt held alone for the wait: then it is the game's",
         {"d226", "t499", "r226", "t500", "r226", "d40", "u40", "u226"},
         "| 56 | 56 184",
         1},
        {"Alt wanted at once: its press as it goes down, its repeats as they come",
         {"a", "d226", "t100", "r226", "t200", "u226"},
         "56 | 56 | 184",
         0},
        {"Alt wanted at once: Alt+Enter still toggles, Alt is the game's",
         {"a", "d230", "d88", "u88", "u230"},
         "56 184",
         1},
        {"Alt wanted at once while it waits: it goes at the next look",
         {"d226", "t100", "a", "t101", "u226"},
         "| 56 | 184",
         0},
        {"Alt no longer wanted at once waits again", {"a", "n", "d226", "t100"}, "|", 0},
        {"what is wanted at once stays when the focus is lost",
         {"a", "d226", "f", "d226", "u226"},
         "56 184 56 184",
         0},
        {"auto-repeat is sent on; a release never pressed is not",
         {"u4", "d4", "r4", "u4"},
         "30 30 158",
         0},
        {"focus lost: every key goes up, a waiting Alt goes nowhere",
         {"d4", "d224", "d226", "f", "u4", "u224", "u226"},
         "30 29 157 158",
         0},
        {"a key the PC keyboard had not", {"d104", "u104"}, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        static typewindowkeys keys;
        keys = {};
        std::vector<uint8_t> out;
        uint32_t ms = 1000;
        int toggles = 0;
        for (const std::string &step : c.steps) {
            int n = atoi(step.c_str() + 1);
            if (step[0] == 't') {
                keys_wait(&keys, 1000 + n, &out);
                out.push_back(0); // "|"
                ms = 1000 + n;
            } else if (step[0] == 'a' || step[0] == 'n') {
                const uint8_t wanted[2] = {56, 30};
                keys_setatonce(&keys, wanted, step[0] == 'a' ? 2 : 0);
            } else if (step[0] == 'f') {
                keys_releaseall(&keys, &out);
            } else {
                keyaction action = step[0] == 'd'   ? keys_down
                                   : step[0] == 'r' ? keys_repeat
                                                    : keys_up;
                toggles += keys_event(&keys, n, window_scancode(n), action, ms, &out);
            }
        }
        std::string got;
        for (uint8_t b : out)
            got += (got.empty() ? "" : " ") + (b == 0 ? std::string("|") : std::to_string(b));
        EXPECT_EQ(got, c.bytes);
        EXPECT_EQ(toggles, c.toggles);
    }
}

TEST(WindowPicture, LayoutKeepsTheShapeAndFillsWhatItCan) {
    const struct {
        int w, h;
        bool aspect, integer;
        int x0, y0, pw, ph;
    } cases[] = {
        {960, 720, true, false, 0, 0, 960, 720},     // the default window: 4:3
        {960, 600, false, false, 0, 0, 960, 600},    // square pixels
        {1280, 1024, true, false, 0, 32, 1280, 960}, // letterboxed
        {1920, 1080, true, false, 240, 0, 1440, 1080},
        {1920, 1080, true, true, 320, 60, 1280, 960}, // integer: 4 x 320 x 240
        {1000, 700, false, true, 20, 50, 960, 600},
        {200, 100, true, true, -60, -70, 320, 240}, // never below 1x
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        typescaler s;
        scaler_layout(&s, c.w, c.h, c.aspect, c.integer);
        EXPECT_EQ(s.x0, c.x0);
        EXPECT_EQ(s.y0, c.y0);
        EXPECT_EQ(s.width, c.pw);
        EXPECT_EQ(s.height, c.ph);
    }
}

// The largest window scale that fits the room a display leaves.
TEST(WindowPicture, TheScaleFitsTheDisplaysRoom) {
    const struct {
        int w, h;
        bool aspect;
        int scale;
    } cases[] = {
        {1280, 1024, true, 4},    // 1280 x 960
        {1279, 1024, true, 3},    // a pixel short
        {1920, 1040, true, 4},    // a task bar takes 40 rows: 1600 x 1200 does not fit
        {1920, 1040, false, 5},   // 1600 x 1000 without aspect
        {5120, 3840, true, 16},   // the largest there is
        {20000, 20000, true, 16}, // and never more
        {300, 200, true, 1},      // too small for any: the smallest
        {0, 0, true, 16},         // room not known
        {1920, -1, true, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.aspect ? "" : " square"));
        EXPECT_EQ(scale_fit(c.w, c.h, c.aspect), c.scale);
    }
}

TEST(WindowPicture, EveryWindowPixelShowsItsNearestSourcePixel) {
    static uint8_t screen[64000];
    for (int i = 0; i < 64000; i++) screen[i] = (uint8_t)(i % 320 + i / 320 * 7);
    uint32_t pal[256];
    for (int i = 0; i < 256; i++) pal[i] = (uint32_t)i * 0x010101u;
    const int sizes[][2] = {{960, 720}, {1280, 1024}, {333, 251}, {200, 100}};
    for (const auto &size : sizes) {
        int w = size[0], h = size[1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        typescaler s;
        scaler_layout(&s, w, h, true, w == 200);
        std::vector<uint32_t> window((size_t)w * h, 0xDEADBEEF);
        scaler_draw(&s, screen, pal, window.data(), w);
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int px = x - s.x0, py = y - s.y0;
                uint32_t expected = 0xDEADBEEF; // borders are left alone
                if (px >= 0 && px < s.width && py >= 0 && py < s.height) {
                    int sx = px * 320 / s.width, sy = py * 200 / s.height;
                    expected = pal[screen[sy * 320 + sx]];
                }
                wrong += window[(size_t)y * w + x] != expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(WindowPicture, DacComponentsAreWidenedToFullRange) {
    EXPECT_EQ(dac_to8(0), 0);
    EXPECT_EQ(dac_to8(63), 255);
    EXPECT_EQ(dac_to8(32), 130);
    EXPECT_EQ(dac_to8(64 + 1), dac_to8(1)); // only 6 bits reach the DAC
}

} // namespace
