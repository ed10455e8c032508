// The pads, the engine's steps and the platform's: what a button presses in the menus and in a
// match, a pulled-out pad's pause and the press that plays on, the presses kept for the game, a
// real pad's way through SDL (a virtual pad of SDL's own, headless), and a pad game played whole
// from a script, recorded and played back.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "engine/gamepads.h"
#include "engine/keyboard.h"
#include "platform/host_display.h"
#include "platform/host_input.h"
#include "platform/host_test.h"
#include "platform/host_internal.h"
#include "platform/host_sdlapi.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> delivered;

void capture(uint8_t byte) {
    delivered.push_back(std::to_string(byte));
}

std::string scratch() {
    static scratchdir dir("pads");
    return dir.dir.string();
}

// Headless from a script, with these options besides; every byte delivered is kept.
bool start(const std::string &script, std::vector<std::string> options = {}) {
    std::string path = scratch() + "/script.txt";
    if (!writefile(path, script)) return false;
    options.insert(options.begin(), {"--script", path});
    if (!startheadless(options)) return false;
    host_startkeys(capture);
    delivered.clear();
    return true;
}

// The bytes each of n retrace waits delivered, as "a b c" per wait.
std::vector<std::string> frames(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
        delivered.clear();
        host_waitretrace();
        std::string got;
        for (const std::string &d : delivered) got += (got.empty() ? "" : " ") + d;
        out.push_back(got);
    }
    return out;
}

// The left player's keys as the game hands them over (right, left, rotate up, rotate down,
// faster, drop, spells) and a layout: D-pad, B and A turn, X drops, spells on the shoulders,
// the triggers and Y. The right player: the same layout, other keys.
const uint8_t leftkeys[11] = {32, 30, 17, 31, 42, 57, 2, 3, 4, 5, 6};
const uint8_t rightkeys[11] = {77, 75, 72, 80, 54, 29, 82, 71, 73, 83, 79};
const int8_t layout[11] = {pad_right, pad_left, pad_b,  pad_a,  pad_down, pad_x,
                           pad_lb,    pad_rb,   pad_lt, pad_rt, pad_y};

void handover(void) {
    gamepad_setlayout(0, layout);
    gamepad_setlayout(1, layout);
    key_setplayerkeys(0, leftkeys);
    key_setplayerkeys(1, rightkeys);
    gamepad_setowners(1, 2);
}

struct PadCase {
    const char *what;
    const char *script;
    bool playing;    // in a match (else the menus)
    unsigned humans; // players at the controls
    std::vector<std::string> expected;
};

} // namespace

TEST(Pads, AButtonPressesTheKeyOfWhatTheGameIsDoing) {
    const PadCase cases[] = {
        {"menus: D-pad, A and Start are Enter, B and Back are Esc",
         "1 tap pad1.up\n2 tap pad2.a\n3 down pad1.back\n4 up pad1.back\n4 tap pad1.start\n",
         false,
         0,
         {"72", "200 28", "156 1", "129 28", "156"}},
        {"a match: each pad drives its own player through that player's keys",
         "1 tap pad1.a\n2 tap pad2.a\n3 tap pad1.lt\n4 tap pad2.right\n",
         true,
         3,
         {"31", "159 80", "208 4", "132 77", "205"}},
        {"a match: Start pauses and Back leaves, from any pad",
         "1 tap pad3.start\n2 tap pad1.back\n",
         true,
         1,
         {"25", "153 1", "129"}},
        {"a match: no key for a CPU's pad, nor for a pad of nobody",
         "1 tap pad2.a\n2 tap pad3.a\n3 tap pad1.x\n",
         true,
         1,
         {"", "", "57", "185"}},
    };
    for (const PadCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start(c.script));
        handover();
        key_setmatch(c.playing, false, c.humans);
        EXPECT_EQ(frames((int)c.expected.size()), c.expected);
    }
    // A release lets go of what its press pressed, though the game moved on meanwhile: the
    // match ends while A is held, and A's release is still the rotate key's, not Enter's.
    ASSERT_TRUE(start("1 down pad1.a\n3 up pad1.a\n"));
    handover();
    key_setmatch(true, false, 1);
    EXPECT_EQ(frames(1), std::vector<std::string>{"31"});
    key_setmatch(false, false, 0);
    EXPECT_EQ(frames(2), (std::vector<std::string>{"", "159"}));
    host_testreset();
}

TEST(Pads, APulledOutPadPausesItsPlayersMatchAndAPressPlaysOn) {
    // Pad 1 holds A when it is pulled out at frame 3: A goes up, the pause key goes down, and
    // up at the next delivery. It is back at frame 6; its player presses Enter at 8, which is
    // the pause key's press instead, so the match plays on.
    ASSERT_TRUE(start("1 down pad1.a\n3 unplug pad1\n6 plug pad1\n8 down Enter\n"));
    handover();
    key_setmatch(true, false, 1);
    EXPECT_EQ(frames(3), (std::vector<std::string>{"31", "", "159 25"}));
    EXPECT_TRUE(gamepad_missing(0));
    EXPECT_FALSE(host_padpresent(1));
    key_setmatch(true, true, 1); // the game took the pause key
    EXPECT_EQ(frames(4), (std::vector<std::string>{"153", "", "", ""}));
    EXPECT_FALSE(gamepad_missing(0));
    EXPECT_TRUE(host_padpresent(1));
    EXPECT_EQ(frames(2), (std::vector<std::string>{"25", "153"}));

    // A match already paused stays paused (the sign still tells of the pad), a CPU's pad and a
    // pad of nobody pause nothing, nor does a pad pulled out in the menus.
    const struct {
        const char *script;
        bool playing, paused;
        unsigned humans;
        bool missing;
    } quiet[] = {
        {"1 plug pad1\n2 unplug pad1\n", true, true, 1, true},
        {"1 plug pad2\n2 unplug pad2\n", true, false, 1, false},
        {"1 plug pad3\n2 unplug pad3\n", true, false, 3, false},
        {"1 plug pad1\n2 unplug pad1\n", false, false, 0, false},
    };
    for (const auto &q : quiet) {
        SCOPED_TRACE(q.script);
        ASSERT_TRUE(start(q.script));
        handover();
        key_setmatch(q.playing, q.paused, q.humans);
        EXPECT_EQ(frames(4), (std::vector<std::string>{"", "", "", ""}));
        EXPECT_EQ(gamepad_missing(0), q.missing);
    }

    // A recording's "unplugged" is what happened, not a deed: the pad goes and the sign's state
    // follows, but no byte (the recording holds the pause it brought after it).
    ASSERT_TRUE(start("1 plugged pad1\n2 unplugged pad1\n"));
    handover();
    key_setmatch(true, false, 1);
    EXPECT_EQ(frames(4), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_TRUE(gamepad_missing(0));
    host_testreset();
}

TEST(Pads, APressKeptForTheGameIsTakenOnceAndRecorded) {
    std::string rec = scratch() + "/kept.txt";
    ASSERT_TRUE(start("1 tap pad2.y\n2 tap pad1.a\n", {"--record", rec}));
    handover();
    host_padcapture(true);
    EXPECT_EQ(frames(4), (std::vector<std::string>{"", "", "", ""}));
    int button = -1;
    EXPECT_EQ(host_padtake(&button), 2) << "the first press is kept";
    EXPECT_EQ(button, pad_y);
    EXPECT_EQ(host_padtake(&button), 0);
    host_padcapture(false);
    host_testreset();
    std::string text = readfile(rec);
    EXPECT_NE(text.find("\n1 plugged pad2\n1 down pad2.y\n2 up pad2.y\n"), std::string::npos)
        << text;
}

// ---- a real pad's way: SDL's events from a virtual pad of SDL's own ----

namespace {

int ledof = -2; // the player index SDL last gave the virtual pad's LED

void SDLCALL setled(void *, int index) {
    ledof = index;
}

// Attaches an SDL virtual game controller, as the platform makes them for a script, whose LED
// tells ledof; its device index, or -1.
int attachpad(void) {
    SDL_VirtualJoystickDesc desc = pads_virtualdesc();
    desc.SetPlayerIndex = setled;
    return sdl.SDL_JoystickAttachVirtualEx(&desc);
}

// The device index of a joystick instance; -1 when it is gone.
int indexof(SDL_JoystickID id) {
    for (int i = 0; i < sdl.SDL_NumJoysticks(); i++)
        if (sdl.SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

} // namespace

TEST(Pads, ARealPadPluggedInMidRunDrivesItsPlayerAndPausesWhenPulledOut) {
    const char *why;
    if (!sdl_load(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(startheadless({"--pads"}));
    host_startkeys(capture);
    handover();
    gamepad_setowners(2, 1); // the first pad is the right player's
    key_setmatch(true, false, 3);
    frames(2);
    ASSERT_FALSE(host_padpresent(1));

    int index = attachpad();
    ASSERT_GE(index, 0) << sdl.SDL_GetError();
    SDL_JoystickID id = sdl.SDL_JoystickGetDeviceInstanceID(index);
    EXPECT_EQ(frames(1), std::vector<std::string>{""});
    EXPECT_TRUE(host_padpresent(1)) << "the first pad takes number 1";
    EXPECT_EQ(ledof, 1) << "its LED shows the right player";

    // Each change at the next retrace: A is the right player's rotate key, the left stick past
    // half-way its left key (held until the stick is back within a quarter), the left trigger
    // its third spell.
    SDL_Joystick *joystick = sdl.SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joystick, nullptr);
    const struct {
        int axis, value; // or the A button when axis < 0
        const char *bytes;
    } steps[] = {
        {-1, 1, "80"},
        {-1, 0, "208"},
        {SDL_CONTROLLER_AXIS_LEFTX, -30000, "75"},
        {SDL_CONTROLLER_AXIS_LEFTX, -12000, ""},
        {SDL_CONTROLLER_AXIS_LEFTX, 0, "203"},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, "73"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.bytes);
        if (step.axis < 0)
            sdl.SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, (Uint8)step.value);
        else
            sdl.SDL_JoystickSetVirtualAxis(joystick, step.axis, (Sint16)step.value);
        EXPECT_EQ(frames(1), std::vector<std::string>{step.bytes});
    }

    // Pulled out with the trigger held: it goes up, and the match pauses.
    ASSERT_EQ(sdl.SDL_JoystickDetachVirtual(indexof(id)), 0);
    EXPECT_EQ(frames(2), (std::vector<std::string>{"201 25", "153"}));
    EXPECT_TRUE(gamepad_missing(1));
    EXPECT_FALSE(host_padpresent(1));
    host_testreset();
}

TEST(Pads, ARealPadFoundWhileAScriptPlaysWaitsUntilItIsOver) {
    const char *why;
    if (!sdl_load(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(start("3 tap a\n", {"--pads"}));
    handover();
    int index = attachpad();
    ASSERT_GE(index, 0) << sdl.SDL_GetError();
    frames(3);
    EXPECT_FALSE(host_padpresent(1)) << "a script plays: only its own pads count";
    frames(2);
    EXPECT_TRUE(host_padpresent(1)) << "the script is over: the pad takes its number";
    sdl.SDL_JoystickDetachVirtual(index);
    host_testreset();
}

// ---- a pad game from a script, end to end ----

#if defined(SPELLSTACK_TEST_BINARY) && defined(SPELLSTACK_TEST_DATADIR)

TEST(PadGame, APadPlaysAsItsPlayersKeysFrameForFrameAndPlaysBack) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    const fs::path dir = scratch();
    const fs::path home = dir / "padgame";
    fs::create_directories(home);
    auto run = [&](const std::string &name, const std::string &script,
                   std::vector<std::string> extra) {
        writefile(dir / (name + ".txt"), script);
        std::vector<std::string> args = {"--match",       "two",
                                         "--script",      (dir / (name + ".txt")).string(),
                                         "--hash-frames", (dir / (name + ".hash")).string(),
                                         "--record",      (dir / (name + ".rec")).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        runresult r = rungame(home, args, dir);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        return std::make_pair(readfile(dir / (name + ".hash")), readfile(dir / (name + ".rec")));
    };
    // The left player's default keys: d right, s rotate down, Space drop, L Shift faster.
    const std::string clock = "0 clock 777\n";
    auto keys = run("keys",
                    clock + "40 tap s\n60 tap d\n80 down L Shift\n120 up L Shift\n"
                            "150 tap Space\n300 tap Esc\n",
                    {});
    const std::string pads = clock + "20 plug pad1\n40 tap pad1.a\n60 tap pad1.right\n"
                                     "80 down pad1.down\n120 up pad1.down\n150 tap pad1.x\n"
                                     "300 tap Esc\n";
    auto direct = run("direct", pads, {});
    auto virtualpad = run("virtual", pads, {"--pads"});
    EXPECT_EQ(direct.first, keys.first) << "the pad's presses are the player's own keys";
    EXPECT_EQ(virtualpad.first, direct.first) << "through SDL's virtual pad as without SDL";
    EXPECT_EQ(virtualpad.second, direct.second);
    EXPECT_NE(direct.second.find("\n40 down s\n41 up s\n"), std::string::npos) << direct.second;

    // Pulled out mid-match: the pause key in the recording, the sign in the frames; the
    // recording plays back to the same frames without any pad.
    auto pulled = run("pulled",
                      pads.substr(0, pads.rfind("300")) +
                          "200 unplug pad1\n260 plug pad1\n280 tap pad1.b\n300 tap Esc\n",
                      {});
    EXPECT_NE(pulled.second.find("\n200 unplugged pad1\n200 down p\n201 up p\n"), std::string::npos)
        << pulled.second;
    EXPECT_NE(pulled.second.find("\n280 down p\n"), std::string::npos) << "B played on";
    writefile(dir / "again.rec", pulled.second);
    runresult r = rungame(home,
                          {"--match", "two", "--play", (dir / "again.rec").string(),
                           "--hash-frames", (dir / "again.hash").string()},
                          dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(dir / "again.hash"), pulled.first);
    EXPECT_NE(pulled.first, direct.first);
}

// The same pad game through the menus and a match, in the window on a virtual X display (the
// script's pad an SDL virtual pad there) and headless: the same key bytes, the same frames.
TEST(PadGame, APadDrivesTheMenusAndAMatchInTheWindowAsHeadless) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    if (runprogram({"/bin/sh", "-c", "command -v xvfb-run"}, scratch()).status != 0)
        GTEST_SKIP() << "needs xvfb-run";
    const fs::path dir = scratch();
    const fs::path home = dir / "windowpad";
    fs::create_directories(home);
    // The intro skipped; A: NEW GAME; down, A: two players; in the match right, A, LB on the
    // second pad, the first pulled out and back, B plays on, Back leaves; B twice: the new-game
    // menu, then the main menu, and the game ends.
    writefile(dir / "windowpad.txt", "0 clock 777\n0 clock 778\n10 tap Esc\n200 tap pad1.a\n"
                                     "300 tap pad1.down\n330 tap pad1.a\n420 tap pad1.right\n"
                                     "430 tap pad1.a\n440 tap pad2.lb\n460 unplug pad1\n"
                                     "480 plug pad1\n500 tap pad1.b\n520 tap pad1.back\n"
                                     "600 tap pad1.b\n700 tap pad1.b\n");
    auto command = [&](const std::string &name, const std::string &mode) {
        return std::string(SPELLSTACK_TEST_BINARY) + " " + mode + " --data '" +
               SPELLSTACK_TEST_DATADIR + "' --home '" + home.string() + "' --script '" +
               (dir / "windowpad.txt").string() + "' --record '" +
               (dir / (name + ".rec")).string() + "' --hash-frames '" +
               (dir / (name + ".hash")).string() + "'";
    };
    runresult r = runprogram(
        {"/bin/sh", "-c",
         "timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' " + command("inwindow", "")},
        dir);
    ASSERT_EQ(r.status, 0) << r.err;
    r = runprogram({"/bin/sh", "-c", command("headless", "--headless")}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rec = readfile(dir / "inwindow.rec");
    EXPECT_EQ(rec, readfile(dir / "headless.rec"));
    EXPECT_TRUE(readfile(dir / "inwindow.hash") == readfile(dir / "headless.hash"));
    EXPECT_NE(rec.find("\n420 down d\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find("\n440 down Insert\n"), std::string::npos) << "pad 2: the right player";
    EXPECT_NE(rec.find("\n460 unplugged pad1\n460 down p\n"), std::string::npos) << rec;
}

#endif
