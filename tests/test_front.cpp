// The program as a player meets it, run headless from key scripts: the intro, every entry of
// the main menu and back with the entry still selected, the controls screen, a two-player match,
// the level selection and the scenario with its saved progress, the quick starts against the
// CPU; and the screens called in the test's own process, to see that they give back every
// component and every block they took, and how they wait for keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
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
#include "front/play.h"
#include "game/progress.h"
#include "platform/host.h"
#include "platform/host_time.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "support/kit.h"
#include "platform/scancode.h"

namespace fs = std::filesystem;

namespace {

// The game, headless on the generated data, with `home` as its home; its outputs beside it.
runresult game(const fs::path &home, const std::vector<std::string> &args) {
    return rungame(home, args, home.parent_path());
}

// A key script run: `script` written beside the home, the run recorded there too.
runresult scripted(const fs::path &home, const std::string &script,
                   std::vector<std::string> extra = {}) {
    fs::create_directories(home);
    writefile(home.parent_path() / "script.txt", script);
    std::vector<std::string> args = {"--script", (home.parent_path() / "script.txt").string(),
                                     "--record", (home.parent_path() / "record.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return game(home, args);
}

// Lines of a recording: the frame at which the run ended, and the clock readings (one at
// start-up, then one at the start of every match).
long endframe(const std::string &record) {
    std::smatch m;
    return std::regex_search(record, m, std::regex("\n([0-9]+)(\\.[0-9]+)? end\n"))
               ? std::stol(m[1])
               : -1;
}
std::vector<long> clockframes(const std::string &record) {
    std::vector<long> frames;
    std::regex line("\n([0-9]+)(\\.[0-9]+)? clock ");
    for (auto it = std::sregex_iterator(record.begin(), record.end(), line);
         it != std::sregex_iterator(); ++it)
        frames.push_back(std::stol((*it)[1]));
    return frames;
}

// A 64-byte level record, field by field.
std::string levelrecord(int16_t lsd, int16_t cpulevel, int16_t colours, const char *bgfile) {
    std::string r(64, '\0');
    auto put = [&r](int at, int16_t v) {
        r[at] = (char)(v & 0xff);
        r[at + 1] = (char)((v >> 8) & 0xff);
    };
    put(0, lsd);
    put(2, 3000); // fast descent
    put(4, 300);  // acceleration of a drop
    put(6, cpulevel);
    put(28, colours);
    memcpy(&r[30], bgfile, strlen(bgfile));
    return r;
}

std::string scrambledcode(int16_t level) {
    return progressrecord(password[level - 1]);
}

// --- What a menu screen at rest shows ---

// A menu screen: its palette picture, its picture, its menu file and number of choices, and
// its two moves: off screen by (dx, dy) at once, then back by (slide, 0) in time and pitch.
struct menulook {
    const char *palette, *picture, *menu;
    int16_t choices, dx, dy, slide, time, pitch;
};
menulook look(const char *palette, const char *picture, const char *menu, int16_t choices,
              int16_t dx, int16_t dy, int16_t slide, int16_t time, int16_t pitch) {
    return menulook{palette, picture, menu, choices, dx, dy, slide, time, pitch};
}
const menulook mainlook = look("images\\main_plt.pcx", "images\\intro.pcx",
                               "images\\menus\\mainmenu.ini", 9, 350, 48, -240, 50, 10);
const menulook newgamelook = look("images\\main_plt.pcx", "images\\intro.pcx",
                                  "images\\menus\\newgame.ini", 4, 300, 80, -200, 50, 10);
// The level menu's column stands in the middle of the screen's height: bars 8 high, 1 apart.
menulook levelslook(int16_t open) {
    return look("images\\arenaplt.pcx", "images\\arena.pcx", "images\\menus\\levels.ini", open, 300,
                (int16_t)((200 - (9 * open - 1)) / 2), -220, 20, 4);
}

// The entry beside which a screen capture of the home ("shot0003.pcx") shows the cursor, when
// everything else in it is that menu screen at rest, exactly: its picture and its choices,
// no more and no fewer. -1 when the capture differs anywhere else, -2 when it shows no cursor.
int selectedentry(const fs::path &home, const char *shot, const menulook &look) {
    host_testreset();
    host_setroots(SPELLSTACK_TEST_DATADIR, home.c_str());
    initgraphx();
    initgui();
    openpcx(look.palette, background);
    openpcx2(look.picture, background);
    typemenu *menu = loadmenu(nullptr, look.menu, look.choices);
    if (menu == nullptr || menu->cursor == nullptr) {
        endgraphx();
        return -3;
    }
    menu_move(menu, look.dx, look.dy, 0, 0);
    menu_move(menu, look.slide, 0, look.time, look.pitch);
    for (int i = 0; i < 400; i++) updatecomponents();
    struct box {
        int x, y, w, h;
    };
    std::vector<box> cursorat;
    for (int c = 0; c < menu->noofchoices; c++) {
        const typeobject *choice = menu->choice[c];
        cursorat.push_back({choice->x + choice->width + menu->cursor_deltax,
                            choice->y + menu->cursor_deltay, menu->cursor->width,
                            menu->cursor->height});
    }
    image_attr(menu->cursor, 0, 3); // the cursor turns: its pictures are not compared
    flipscreen(background, backbuffer);
    drawcomponents(backbuffer);
    std::vector<uint8_t> expected(backbuffer, backbuffer + 64000);
    destructcomponents();
    int found = -2;
    if (openpcx(shot, backbuffer) != 0) found = -1;
    for (int p = 0; p < 64000 && found != -1; p++) {
        if (backbuffer[p] == expected[p]) continue;
        int x = p % 320, y = p / 320, in = -1;
        for (int c = 0; c < (int)cursorat.size(); c++) {
            const box &b = cursorat[c];
            if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) in = c;
        }
        found = in >= 0 && (found == -2 || found == in) ? in : -1;
    }
    endgraphx();
    return found;
}

// --- The main menu, walked end to end ---

// Frame by frame: the intro skipped, then every entry of the main menu and back, each return
// captured with F12 once the menu is at rest. The controls screen of the right player assigns
// "j" to its first key (the second Enter is no key: the wait is for another key than the last).
const char *const walkscript = "5 tap Esc\n"
                               "190 tap f12\n" // 0: main menu, new game
                               "200 tap Enter\n"
                               "390 tap f12\n" // 1: new-game menu, scenario
                               "400 tap Esc\n"
                               "590 tap f12\n" // 2: main menu, new game
                               "600 tap Down\n"
                               "650 tap Enter\n" // help
                               "800 tap Enter\n" // its first page
                               "820 tap Enter\n" // its second page
                               "840 tap Enter\n" // its third page
                               "990 tap f12\n"   // 3: help
                               "1000 tap Down\n"
                               "1050 tap Enter\n" // the intro again
                               "1150 tap Esc\n"
                               "1390 tap f12\n" // 4: intro
                               "1400 tap Down\n"
                               "1450 tap Enter\n" // the right player's keys
                               "1550 tap Enter\n"
                               "1555 tap Enter\n"
                               "1560 tap j\n"
                               "1600 tap Esc\n"
                               "1790 tap f12\n" // 5: right keys
                               "1800 tap Down\n"
                               "1850 tap Enter\n" // the left player's keys, left as they are
                               "1950 tap Esc\n"
                               "2140 tap f12\n" // 6: left keys
                               "2150 tap Down\n"
                               "2200 tap Enter\n" // about: two rises of 600 frames each
                               "2300 tap Enter\n" // a key during the rise changes nothing
                               "2900 tap Enter\n"
                               "3600 tap Enter\n"
                               "3790 tap f12\n" // 7: about
                               "3800 tap Up\n3805 tap Up\n3810 tap Up\n3815 tap Up\n3820 tap Up\n"
                               "4000 tap Enter\n" // new game
                               "4200 tap Down\n"
                               "4250 tap Enter\n" // two players
                               "4400 tap Esc\n"
                               "4590 tap f12\n" // 8: new-game menu, two players
                               "4600 tap Esc\n"
                               "4790 tap f12\n" // 9: main menu, new game
                               "4800 tap Up\n"  // wraps round to quit
                               "4850 tap Enter\n";

TEST(Program, EveryMainMenuEntryAndBackWithTheEntryStillSelected) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    const fs::path home = s.dir / "home";
    runresult r = scripted(home, walkscript);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the quit entry ended the run, not the end of the script";
    const std::string record = readfile(s.dir / "record.txt");
    // The quit comes at frame 4850; the fade to black follows.
    EXPECT_GE(endframe(record), 4850);
    EXPECT_LE(endframe(record), 4850 + 17);
    std::vector<long> clocks = clockframes(record);
    ASSERT_EQ(clocks.size(), 2u) << "start-up and one match";
    EXPECT_GT(clocks[1], 4250);
    EXPECT_LT(clocks[1], 4400);

    const struct {
        const menulook *look;
        int entry;
    } shots[] = {{&mainlook, 0},    {&newgamelook, 0}, {&mainlook, 0}, {&mainlook, 1},
                 {&mainlook, 2},    {&mainlook, 3},    {&mainlook, 4}, {&mainlook, 5},
                 {&newgamelook, 1}, {&mainlook, 0}};
    for (size_t k = 0; k < std::size(shots); k++) {
        SCOPED_TRACE(k);
        char name[16];
        snprintf(name, sizeof name, "shot%04zu.pcx", k);
        ASSERT_TRUE(fs::exists(home / name));
        EXPECT_EQ(selectedentry(home, name, *shots[k].look), shots[k].entry);
    }
    EXPECT_FALSE(fs::exists(home / "shot0010.pcx"));

    // Both players' keys are written back; only the right player's first key changed.
    std::string expected = readfile(fs::path(SPELLSTACK_TEST_DATADIR) / "config.ini");
    size_t at = expected.find("right = 'Right'\n", expected.find("player = 'right'"));
    ASSERT_NE(at, std::string::npos) << expected;
    expected.replace(at, 15, "right = 'j'");
    EXPECT_EQ(readfile(home / "config.ini"), expected);
}

TEST(Program, ARunThatEndsWaitingInAMenuPlaysBackFrameForFrame) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    const fs::path home = s.dir / "home", first = s.dir / "first.txt", again = s.dir / "again.txt";
    // The intro skipped, a move in the main menu; then the menu comes to rest with no key left.
    runresult r = scripted(home, "5 tap Esc\n150 tap Down\n", {"--hash-frames", first.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no more keys can come"), std::string::npos) << r.err;
    const std::string hashes = readfile(first);
    EXPECT_GT(std::count(hashes.begin(), hashes.end(), '\n'), 150);
    r = game(home, {"--play", (s.dir / "record.txt").string(), "--hash-frames", again.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(again), hashes);
}

// --- The scenario, end to end ---

// The rival cannot slide a piece: its right and left keys are one key, so both or neither
// count as held. Every piece it drops stays in the middle column.
const char *const stuckrival = "player = 'left'\nright = 'd'\nleft = 'a'\nrotate_up = 'w'\n"
                               "rotate_down = 's'\ndown = 'x'\nfall = 'Space'\n"
                               "player = 'right'\nright = 'j'\nleft = 'j'\nrotate_up = 'i'\n"
                               "rotate_down = 'k'\ndown = 'u'\nfall = 'o'\n";

TEST(Scenario, AWonLevelOpensTheNextAndTheMenuComesBackAtTheLevelLastPlayed) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    const fs::path home = s.dir / "home";
    fs::create_directories(home);
    // Two levels open. Level 2: the player's pieces hardly move while the stuck rival fills its
    // middle column; level 3 has one colour, so every piece explodes and nobody ever loses.
    writefile(home / "player.ply", scrambledcode(2));
    writefile(home / "config.ini", stuckrival);
    writefile(home / "levels.lvl", levelrecord(20, 0, 7, "images\\level01.pcx") +
                                       levelrecord(20, 0, 7, "images\\level02.pcx") +
                                       levelrecord(20, 0, 1, "images\\level03.pcx"));
    writefile(home / "scenario.snr",
              "<level> <playlevel>\n<level> <playlevel>\n<level> <playlevel>\n</game>\n");
    std::string script = "5 tap Esc\n200 tap Enter\n400 tap Enter\n"
                         "600 tap Down\n650 tap Enter\n"; // level 2 of 2
    for (int f = 700; f < 2900; f += 40) script += std::to_string(f) + " tap Enter\n";
    script += "3000 tap Esc\n" // during level 3
              "3200 tap f12\n3300 end\n";
    runresult r = scripted(home, script);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long> clocks = clockframes(readfile(s.dir / "record.txt"));
    ASSERT_EQ(clocks.size(), 3u) << "levels 2 and 3 were played";
    EXPECT_LT(clocks[2], 2900) << "level 2 was won in time for the script";
    EXPECT_EQ(readfile(home / "player.ply"), scrambledcode(3));
    EXPECT_EQ(selectedentry(home, "shot0000.pcx", levelslook(3)), 2);
}

TEST(Scenario, AFirstRunOpensOneLevel) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    const fs::path home = s.dir / "home";
    runresult r = scripted(home, "5 tap Esc\n200 tap Enter\n400 tap Enter\n550 tap f12\n600 end\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(home / "player.ply"), scrambledcode(1));
    EXPECT_EQ(selectedentry(home, "shot0000.pcx", levelslook(1)), 0);
}

// --- The quick starts ---

TEST(QuickStart, MatchAndLevelOptions) {
    scratchdir s("front");
    const struct {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {{"--match", "solo"}, 2, "^spellstack: --match takes two, practice, cpu or demo\nTry "},
        {{"--match", "cpu", "--level", "0"}, 2, "^spellstack: --level needs a level number"},
        {{"--match=demo", "--level=21"}, 2, "^spellstack: --level needs a level number"},
        {{"--match", "cpu", "--level", "2x"}, 2, "^spellstack: --level needs a level number"},
        {{"--match", "cpu", "--level"}, 2, "^spellstack: --level needs a level number"},
        {{"--level", "3"}, 2, "^spellstack: --level goes with --match cpu or --match demo\n"},
        {{"--match", "two", "--level", "3"}, 2, "^spellstack: --level goes with --match cpu"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        runresult r = game(s.dir / "home", c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
    }
    runresult r = game(s.dir / "home", {"--help"});
    EXPECT_NE(r.out.find("--match cpu|demo"), std::string::npos) << r.out;

    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    fs::create_directories(s.dir / "home");
    writefile(s.dir / "home" / "levels.lvl", levelrecord(300, 0, 4, "images\\level01.pcx"));
    r = game(s.dir / "home", {"--match", "demo", "--level", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spellstack: levels.lvl has no level 2\n");
    EXPECT_EQ(r.out, "");
}

TEST(QuickStart, ADemoEndsByItselfAfterItsResultAndSaysHowItWent) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    const std::regex line("demo: winner (left|right), scores ([0-9]+) ([0-9]+), ticks ([0-9]+)\n");
    std::string first;
    for (const char *level : {"1", "20"}) {
        SCOPED_TRACE(level);
        const fs::path home = s.dir / level;
        runresult r = scripted(home, "", {"--match", "demo", "--level", level});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.out, m, line)) << r.out;
        EXPECT_GT(std::stol(m[2]) + std::stol(m[3]), 0) << "both boards were played";
        // The result comes at the frame of its tick; three seconds later the demo leaves.
        long ticks = std::stol(m[4]), end = endframe(readfile(s.dir / "record.txt"));
        EXPECT_GE(end - ticks, 209);
        EXPECT_LE(end - ticks, 211);
        if (first.empty()) first = r.out;
    }
    // The same clock gives the same match.
    runresult again = scripted(s.dir / "again", "", {"--match", "demo", "--level", "1"});
    EXPECT_EQ(again.out, first);
}

TEST(QuickStart, AgainstTheCpuTheLeftBoardIsTheKeyboards) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    const fs::path home = s.dir / "home";
    fs::create_directories(home);
    writefile(home / "config.ini", stuckrival);
    // The player's drops pile up in the middle column until a piece has no room.
    std::string script;
    for (int f = 10; f < 5000; f += 4) script += std::to_string(f) + " tap Space\n";
    for (int f = 12; f < 5000; f += 50) script += std::to_string(f) + " tap Enter\n";
    script += "20000 end\n";
    runresult r = scripted(home, script, {"--match", "cpu", "--level", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    long end = endframe(readfile(s.dir / "record.txt"));
    EXPECT_GT(end, 10);
    EXPECT_LT(end, 5000) << "the match reached a result and Enter left it";
}

// --- The screens in this process ---

// A screen that waits for a key the script cannot give would end the process; inside a test
// that is a failure, not a quiet exit.
bool inscreen = false;
void guard() {
    if (!inscreen) return;
    fprintf(stderr, "the run ended inside a screen\n");
    fflush(stderr);
    _exit(1);
}

// host_init as the program calls it, headless, on the generated data and a home of its own.
void startprogram(const fs::path &home, const std::vector<std::string> &extra) {
    static bool guarded = false;
    if (!guarded) atexit(guard);
    guarded = true;
    std::vector<std::string> options = {"--data", SPELLSTACK_TEST_DATADIR, "--home", home.string()};
    options.insert(options.end(), extra.begin(), extra.end());
    ASSERT_TRUE(startheadless(options));
}

TEST(Screens, EveryScreenGivesBackWhatItTook) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    fs::create_directories(s.dir / "home");
    writefile(s.dir / "walk.txt", walkscript);
    startprogram(s.dir / "home", {"--script", (s.dir / "walk.txt").string(), "--frames", "6000"});
    const int32_t before = allocation;
    initall();
    const int32_t started = allocation;
    inscreen = true;
    intro();
    mainmenu();
    inscreen = false;
    EXPECT_GE(host_framecount(), 4850u) << "the walk ran to its quit";
    EXPECT_LE(host_framecount(), 4850u + 17u);
    EXPECT_EQ(components, nullptr);
    EXPECT_EQ(allocation, started);
    EXPECT_EQ(ntags, 0);
    endgraphx();
    kbend();
    EXPECT_EQ(allocation, before);
}

TEST(Screens, HoldingEnterEndsAHelpPageAtOnceButNotTheAboutScreensRises) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    // Enter is held when the help opens, let go at frame 20 and pressed again at frame 40, let
    // go and pressed again for the third page.
    writefile(s.dir / "keys.txt", "20 up Enter\n40 down Enter\n60 up Enter\n80 down Enter\n");
    startprogram(s.dir, {"--script", (s.dir / "keys.txt").string()});
    initgraphx();
    kbinit();
    keyboard.key[scan_enter] = _key_down; // held since before the screen
    inscreen = true;
    uint32_t start = host_framecount();
    help();
    uint32_t helpframes = host_framecount() - start;
    start = host_framecount();
    about(); // Enter is still held
    uint32_t aboutframes = host_framecount() - start;
    inscreen = false;
    EXPECT_GE(helpframes, 80u)
        << "the first page ends at once, the others wait for their own press";
    EXPECT_LE(helpframes, 80u + 16u) << "then only the fade";
    EXPECT_GE(aboutframes, 2u * 600u + 1u) << "two whole rises of three retraces a line";
    EXPECT_LE(aboutframes, 2u * 600u + 16u);
    kbend();
    endgraphx();
}

TEST(Screens, MissingPiecesEndAScreenAtOnce) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    startprogram(s.dir / "home", {});
    initgraphx();
    initgui();
    kbinit();
    inscreen = true;

    // No memory for the about screen's picture: the screen is skipped and says why.
    int32_t before = allocation;
    uint32_t start = host_framecount();
    mymalloc_failat(1);
    about();
    EXPECT_EQ(host_framecount(), start);
    EXPECT_EQ(allocation, before);
    EXPECT_NE(readfile(s.dir / "home" / "log.txt").find("cannot allocate 64000 bytes"),
              std::string::npos);

    // Data without "intro.txt" or "scenario.snr": the intro plays nothing, the level selection
    // goes back at once and says why (the progress is read first, so "player.ply" is made).
    fs::create_directories(s.dir / "empty");
    host_setroots((s.dir / "empty").c_str(), nullptr);
    intro();
    chooselevel();
    inscreen = false;
    EXPECT_EQ(host_framecount(), start);
    EXPECT_EQ(components, nullptr);
    EXPECT_EQ(allocation, before);
    EXPECT_NE(readfile(s.dir / "home" / "log.txt").find("cannot open scenario.snr"),
              std::string::npos);
    EXPECT_EQ(readfile(s.dir / "home" / "player.ply"), scrambledcode(1));
    kbend();
    endgraphx();
}

// Watches a scenario from inside: called at every update of the components (once a frame in a
// scene, once a tick in a match), it notes each change between scene and match and plays the
// player's part: a drop every fourth tick, Enter after the loss, Esc as soon as the level has
// started again.
struct typescenewatch {
    std::string phases; // 'v' a scene, 'm' a match, in the order they came
    int ticks = 0;
    uint32_t scoreatloss = 0, scoreatreplay = 0;
} watch;

void watch_update(typecomponent *) {
    const char phase = generalinfo.boardandborder != nullptr ? 'm' : 'v';
    if (watch.phases.empty() || watch.phases.back() != phase) {
        watch.phases += phase;
        if (watch.phases == "vmvm") watch.scoreatreplay = player[0].score;
    }
    if (phase != 'm') return;
    if (watch.phases.size() > 2) {
        key_press(scan_esc); // leaves the replayed level before any result
    } else if (player[0].gamestat == game_over) {
        watch.scoreatloss = player[0].score;
        key_press(scan_enter);
    } else if (++watch.ticks % 4 == 0) {
        key_press(scan_space); // Space, the player's drop
    }
}

TEST(Screens, ALostLevelIsPlayedAgainWithItsScene) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("front");
    writefile(s.dir / "config.ini", "player = 'left'\nfall = 'Space'\n"
                                    "player = 'right'\nright = 'l'\nleft = 'j'\nrotate_up = 'i'\n"
                                    "rotate_down = 'k'\ndown = 'u'\nfall = 'o'\n");
    writefile(s.dir / "levels.lvl", levelrecord(300, 0, 4, "images\\level01.pcx"));
    writefile(s.dir / "scenario.snr",
              "<level>\n<video>\n<background background='images\\scene02.pcx'>\n"
              "<wait frames=10>\n</video>\n<playlevel>\n<level>\n</game>\n");
    writefile(s.dir / "player.ply", scrambledcode(1));
    startprogram(s.dir, {});
    initall();
    const int32_t started = allocation;
    component_size[3] = (int16_t)sizeof(typeimage);
    component_update[3] = watch_update;
    typeimage probe;
    memset(&probe, 0, sizeof probe);
    probe.type = 3;
    typecomponent *live = component_add((typecomponent *)&probe);

    FILE *f = host_fopen("scenario.snr", "r");
    ASSERT_NE(f, nullptr);
    int16_t n = 1, m = 1;
    ASSERT_EQ(level_seek(f, 1), 0);
    inscreen = true;
    scenario_play(f, &n, &m);
    inscreen = false;
    fclose(f);

    EXPECT_EQ(watch.phases, "vmvm")
        << "the scene, the lost level, the scene again, the level again";
    EXPECT_EQ(n, 1) << "the level number stays";
    EXPECT_EQ(m, 1);
    EXPECT_EQ(readfile(s.dir / "player.ply"), scrambledcode(1));
    EXPECT_EQ(watch.scoreatreplay, watch.scoreatloss) << "the score carries over";
    ASSERT_EQ(components->next, nullptr) << "only the probe is left";
    component_delete(live);
    component_size[3] = 0;
    component_update[3] = nullptr;
    EXPECT_EQ(allocation, started);
    kbend();
    endgraphx();
}

} // namespace
