// The options screen and the controls screen's pad buttons, from the outside: walked from key
// scripts, every setting changes what it names, is saved, and holds at the next start; the
// command line's window options hold for one run and are never saved; the window under a
// virtual X display takes each window setting at once.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/kit.h"

namespace fs = std::filesystem;

#if defined(SPELLSTACK_TEST_BINARY) && defined(SPELLSTACK_TEST_DATADIR)

namespace {

fs::path scratch() {
    static scratchdir dir("options");
    return dir.dir;
}

// A run of the game headless with `home`, from a script, recorded; with these arguments after.
runresult scripted(const fs::path &home, const std::string &name, const std::string &script,
                   std::vector<std::string> extra = {}) {
    fs::create_directories(home);
    const fs::path file = scratch() / (name + ".txt");
    writefile(file, script);
    std::vector<std::string> args = {"--script", file.string(), "--record",
                                     (scratch() / (name + ".rec")).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return rungame(home, args, scratch());
}

// The settings a file holds, by name.
std::map<std::string, std::string> settingsof(const fs::path &home) {
    std::map<std::string, std::string> out;
    std::istringstream in(readfile(home / "settings.ini"));
    std::regex line("([a-z_0-9]+) = (.*)");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line)) out[m[1]] = m[2];
    }
    return out;
}

// The pixels of a dumped frame (binary PPM) right of x, where the screen prints its values.
std::string valuecolumn(const fs::path &ppm, int x) {
    const std::vector<uint8_t> rgb = dumpedframe(ppm);
    std::string out;
    for (int y = 0; y < 200 && !rgb.empty(); y++)
        out.append((const char *)&rgb[3 * (y * 320 + x)], 3 * (320 - x));
    return out;
}

// From the start: the intro skipped, OPTIONS chosen in the main menu (three up from the first
// entry, past QUIT and REPLAYS), the screen at rest by frame 260.
const char *const tooptions = "10 tap Esc\n200 tap Up\n210 tap Up\n220 tap Up\n240 tap Enter\n";

} // namespace

TEST(Options, EverySettingChangesAtOnceIsSavedAndHoldsAtTheNextStart) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    const fs::path home = scratch() / "walk";
    // Every entry in turn: music up, effects down, fullscreen on, scale up, integer scaling on,
    // aspect off, the left player claims pad 2 (the right one had it and takes pad 1), the right
    // player's pad down to none, the landing shadow on.
    std::string walk = std::string(tooptions) + "300 tap Right\n"
                                                "310 tap Down\n320 tap Left\n"
                                                "330 tap Down\n340 tap Enter\n"
                                                "350 tap Down\n360 tap Right\n"
                                                "370 tap Down\n380 tap Enter\n"
                                                "390 tap Down\n400 tap Enter\n"
                                                "410 tap Down\n420 tap Enter\n440 tap pad2.a\n"
                                                "450 tap Down\n460 tap Left\n"
                                                "470 tap Down\n480 tap Enter\n"
                                                "600 tap Esc\n700 tap Esc\n";
    runresult r =
        scripted(home, "walk", walk, {"--dump-frames", (scratch() / "walk").string() + ":590"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the main menu's Esc ended the run";
    const std::map<std::string, std::string> expected = {
        {"music_volume", "8"}, {"effects_volume", "7"},  {"fullscreen", "yes"},
        {"scale", "4"},        {"integer_scale", "yes"}, {"aspect", "no"},
        {"left_pad", "2"},     {"right_pad", "0"},       {"landing_shadow", "yes"},
    };
    std::map<std::string, std::string> saved = settingsof(home);
    for (const auto &[name, value] : expected) EXPECT_EQ(saved[name], value) << name;
    EXPECT_NE(readfile(scratch() / "walk.rec").find("\n440 down pad2.a\n"), std::string::npos)
        << "the claim is in the recording as the pad's press";

    // The next start shows what was saved (pad 2 plugged in again, as it was).
    r = scripted(home, "again",
                 std::string(tooptions) + "250 plug pad2\n300 tap Esc\n400 tap Esc\n",
                 {"--dump-frames", (scratch() / "again").string() + ":290"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string before = valuecolumn(scratch() / "walk" / "frame000590.ppm", 158);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(valuecolumn(scratch() / "again" / "frame000290.ppm", 158), before);

    // The recording of the walk plays back to the same frames, the claim included (from a home
    // as the walk found it: a recording is played with the files it was made with).
    const fs::path fresh = scratch() / "fresh";
    fs::create_directories(fresh);
    r = rungame(fresh,
                {"--play", (scratch() / "walk.rec").string(), "--dump-frames",
                 (scratch() / "replayed").string() + ":590"},
                scratch());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readfile(scratch() / "replayed" / "frame000590.ppm") ==
                readfile(scratch() / "walk" / "frame000590.ppm"));
}

// The volumes as the rendered sound shows them: the title's music goes on behind the options
// screen until its volume is stepped down to nothing; a menu move still sounds until the
// effects' volume is stepped down too.
TEST(Options, TheVolumesAreTheRenderedSoundsLevels) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    auto level = [](const typewav &w, uint32_t from, uint32_t to) { // RMS of frames [from, to)
        size_t a = (size_t)from * 48000 / 70, b = (size_t)to * 48000 / 70;
        return std::sqrt(energy(w.samples, 0, a, b) / (double)(b - a));
    };
    std::string musicoff = tooptions;
    for (int k = 0; k < 7; k++) musicoff += std::to_string(300 + 10 * k) + " tap Left\n";
    std::string bothoff = musicoff + "380 tap Down\n";
    for (int k = 0; k < 8; k++) bothoff += std::to_string(390 + 10 * k) + " tap Left\n";
    const std::string end = "500 tap Up\n600 end\n"; // a menu move at 500
    for (bool effectsoff : {false, true}) {
        SCOPED_TRACE(effectsoff ? "both off" : "music off");
        const fs::path home = scratch() / (effectsoff ? "bothoff" : "musicoff");
        const fs::path wav = scratch() / (effectsoff ? "bothoff.wav" : "musicoff.wav");
        runresult r =
            scripted(home, effectsoff ? "bothoff" : "musicoff",
                     (effectsoff ? bothoff : musicoff) + end, {"--audio-out", wav.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        typewav w = readwav(wav);
        ASSERT_EQ(w.rate, 48000u);
        EXPECT_GT(level(w, 262, 298), 100) << "the title's music behind the screen";
        EXPECT_EQ(level(w, 470, 499), 0) << "music at volume 0, no key";
        if (effectsoff)
            EXPECT_EQ(level(w, 500, 530), 0) << "effects at volume 0";
        else
            EXPECT_GT(level(w, 500, 530), 10) << "the menu move's effect";
        std::map<std::string, std::string> saved = settingsof(home);
        EXPECT_EQ(saved["music_volume"], "0");
        EXPECT_EQ(saved["effects_volume"], effectsoff ? "0" : "8");
    }
}

TEST(Options, TheCommandLinesWindowOptionsHoldForOneRunAndAreNotSaved) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    const fs::path home = scratch() / "command";
    fs::create_directories(home);
    writefile(home / "settings.ini", "scale = 4\naspect = yes\nmusic_volume = 2\n");
    // The screen shows the command line's scale; the music goes up; neither the scale nor the
    // aspect the command line gave is written.
    runresult r = scripted(home, "command",
                           std::string(tooptions) + "300 tap Right\n400 tap Esc\n"
                                                    "500 tap Esc\n",
                           {"--scale", "2", "--no-aspect", "--dump-frames",
                            (scratch() / "command").string() + ":390"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> saved = settingsof(home);
    EXPECT_EQ(saved["music_volume"], "3");
    EXPECT_EQ(saved["scale"], "4");
    EXPECT_EQ(saved["aspect"], "yes");
    // The screen showed 2 (640 x 400), not the file's 4: a home whose file says 2 shows the same.
    const fs::path other = scratch() / "command2";
    fs::create_directories(other);
    writefile(other / "settings.ini", "scale = 2\naspect = no\nmusic_volume = 2\n");
    r = scripted(other, "command2",
                 std::string(tooptions) + "300 tap Right\n400 tap Esc\n"
                                          "500 tap Esc\n",
                 {"--dump-frames", (scratch() / "command2").string() + ":390"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(valuecolumn(scratch() / "command" / "frame000390.ppm", 158),
              valuecolumn(scratch() / "command2" / "frame000390.ppm", 158));
}

TEST(Options, TheClaimedPadTheBoundButtonAndTheShadowHoldInTheNextMatch) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    const fs::path home = scratch() / "match";
    // The left player's controls screen (the fifth entry), by pad: down to DROP, A, then Y
    // binds it (spell 5 had Y: it takes drop's X); B leaves. Then the options, two entries
    // further down: the left player claims pad 2 (with its Start), the shadow goes on.
    std::string setup = "10 tap Esc\n200 tap pad1.down\n205 tap pad1.down\n210 tap pad1.down\n"
                        "215 tap pad1.down\n240 tap pad1.a\n"
                        "300 tap pad1.down\n305 tap pad1.down\n310 tap pad1.down\n"
                        "315 tap pad1.down\n320 tap pad1.down\n330 tap pad1.a\n340 tap pad1.y\n"
                        "400 tap pad1.b\n"
                        "560 tap Down\n570 tap Down\n600 tap Enter\n"
                        "650 tap Down\n655 tap Down\n660 tap Down\n665 tap Down\n670 tap Down\n"
                        "675 tap Down\n690 tap Enter\n700 tap pad2.start\n"
                        "720 tap Down\n725 tap Down\n740 tap Enter\n"
                        "800 tap Esc\n900 tap Esc\n";
    runresult r = scripted(home, "setup", setup,
                           {"--dump-frames", (scratch() / "controls").string() + ":390"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> saved = settingsof(home);
    EXPECT_EQ(saved["left_pad_fall"], "y");
    EXPECT_EQ(saved["left_pad_spell5"], "x") << "the button moved, it does not do two things";
    EXPECT_EQ(saved["left_pad"], "2");
    EXPECT_EQ(saved["landing_shadow"], "yes");
    EXPECT_EQ(readfile(home / "config.ini").find("pad"), std::string::npos)
        << "a pad button never goes into config.ini";

    // A two-player match from that home: pad 2 drives the left player, Y drops (Space), pad 1
    // belongs to the right player now. The shadow shows in the frames, never in the match: the
    // same script from a home without settings receives the same keys.
    const std::string match = "0 clock 99\n20 tap pad2.y\n30 tap pad1.a\n60 tap pad2.a\n"
                              "200 tap Esc\n";
    const fs::path plain = scratch() / "plain";
    fs::create_directories(plain);
    writefile(plain / "settings.ini", "left_pad = 2\nright_pad = 1\nleft_pad_fall = y\n");
    r = scripted(home, "shadowed", match,
                 {"--match", "two", "--hash-frames", (scratch() / "shadowed.hash").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = scripted(plain, "plain", match,
                 {"--match", "two", "--hash-frames", (scratch() / "plain.hash").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string rec = readfile(scratch() / "shadowed.rec");
    EXPECT_NE(rec.find("\n20 down Space\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find("\n30 down Down\n"), std::string::npos) << "pad 1: the right player";
    EXPECT_NE(rec.find("\n60 down s\n"), std::string::npos) << rec;
    EXPECT_EQ(rec, readfile(scratch() / "plain.rec"));
    EXPECT_NE(readfile(scratch() / "shadowed.hash"), readfile(scratch() / "plain.hash"));
}

// Runs of the game in a window on a virtual X display of `screen` ("1600x1200"), one after
// another on `home`, each with the arguments of its line of `runs` (data and home given
// before them): the window's sizes as they change, one line each, then "end <status>" as each
// run ends. Empty when xvfb-run or xdotool is missing.
std::string windowsizes(const char *screen, const fs::path &home, const std::string &runs) {
    if (runprogram({"/bin/sh", "-c", "command -v xvfb-run && command -v xdotool"}, scratch())
            .status != 0)
        return "";
    const fs::path driver = scratch() / "window.sh";
    std::string lines;
    std::istringstream in(runs);
    for (std::string run; std::getline(in, run);)
        lines += "sizes \"$bin\" --data \"$data\" --home \"$home\" " + run + "\n";
    writefile(driver, "sizes() {\n"
                      "  \"$@\" & pid=$!\n"
                      "  wid=$(timeout 20 xdotool search --sync --name '^Spellstack$' | head -1)\n"
                      "  last=\n"
                      "  while kill -0 $pid 2>/dev/null; do\n"
                      "    g=$(xdotool getwindowgeometry \"$wid\" 2>/dev/null |\n"
                      "        sed -n 's/.*Geometry: //p')\n"
                      "    [ -n \"$g\" ] && [ \"$g\" != \"$last\" ] && echo \"$g\" && last=$g\n"
                      "    sleep 0.05\n"
                      "  done\n"
                      "  wait $pid; echo \"end $?\"\n"
                      "}\n"
                      "bin=$1; data=$2; home=$3\n" +
                          lines);
    runresult r = runprogram({"/bin/sh", "-c",
                              "timeout 120 xvfb-run -a -s '-screen 0 " + std::string(screen) +
                                  "x24' sh '" + driver.string() + "' '" + SPELLSTACK_TEST_BINARY +
                                  "' '" + SPELLSTACK_TEST_DATADIR + "' '" + home.string() + "'"},
                             scratch());
    return r.status == 0 ? r.out : "failed: " + r.err;
}

// The window under a virtual X display: the options screen's scale, fullscreen and aspect
// change its size at once; the next start opens it at the saved size, and --scale opens it at
// its own for that run.
TEST(Options, TheWindowTakesItsSettingsAtOnceAndAtTheNextStart) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    const fs::path home = scratch() / "window";
    fs::create_directories(home);
    const fs::path script = scratch() / "window.txt";
    writefile(script, std::string(tooptions) +
                          "300 tap Down\n305 tap Down\n310 tap Down\n360 tap Right\n" // scale 4
                          "430 tap Up\n440 tap Enter\n"                               // fullscreen
                          "510 tap Enter\n"                                           // windowed
                          "580 tap Down\n585 tap Down\n590 tap Down\n600 tap Enter\n" // 4:3 off
                          "680 tap Esc\n700 tap Esc\n");
    const std::string sizes =
        windowsizes("1600x1200", home,
                    "--script '" + script.string() + "'\n--frames 140\n--frames 140 --scale 2\n");
    if (sizes.empty()) GTEST_SKIP() << "needs xvfb-run and xdotool";
    EXPECT_EQ(sizes, "960x720\n1280x960\n1600x1200\n1280x960\n1280x800\nend 0\n"
                     "1280x800\nend 0\n"
                     "640x400\nend 0\n");
    EXPECT_EQ(settingsof(home)["scale"], "4");
}

// On a display of 1280 x 1024 a window of scale 4 (1280 x 960) is the largest that fits: a
// saved 16 and a --scale of 16 open at 4, and the options screen offers no more (Right stays
// at 4, Left gives 3), which it saves.
TEST(Options, TheWindowNeverOutgrowsTheDisplay) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    const fs::path home = scratch() / "small";
    fs::create_directories(home);
    writefile(home / "settings.ini", "scale = 16\n");
    const fs::path script = scratch() / "small.txt";
    writefile(script, std::string(tooptions) +
                          "300 tap Down\n305 tap Down\n310 tap Down\n360 tap Right\n"
                          "400 tap Right\n440 tap Left\n500 tap Esc\n520 tap Esc\n");
    const std::string sizes =
        windowsizes("1280x1024", home,
                    "--frames 140\n--frames 140 --scale 16\n--script '" + script.string() + "'\n");
    if (sizes.empty()) GTEST_SKIP() << "needs xvfb-run and xdotool";
    EXPECT_EQ(sizes, "1280x960\nend 0\n1280x960\nend 0\n1280x960\n960x720\nend 0\n");
    EXPECT_EQ(settingsof(home)["scale"], "3");
}

#endif
