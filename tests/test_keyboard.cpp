// Key states, the handler step, key names and the wait for a new key.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/keyboard.h"
#include "platform/host.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

// The key presses that the wait for a new key sees, delivered by the headless platform.
const char *const waitscript = "0 down a\n"
                               "0 up a\n"
                               "1 down a\n" // the same key again: the wait goes on
                               "1 up a\n"
                               "2 down b\n"
                               "3 down c\n";

// Google Test runs this SetUp once, ahead of the first test, so all tests share one headless
// platform and one run of the key script. The directory is made here and not in a constructor,
// because the object itself is created during static initialisation.
class KeyboardEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        scratch = std::make_unique<scratchdir>("keyboard");
        const fs::path script = scratch->dir / "keys.txt";
        ASSERT_TRUE(writefile(script, waitscript));
        ASSERT_TRUE(startheadless({"--script", script.string()}));
    }
    void TearDown() override { scratch.reset(); }
    std::unique_ptr<scratchdir> scratch;
};

// The initialiser registers the environment before main runs the tests; the variable is there just
// to make that call happen. Google Test takes ownership of the object, so it must not be deleted
// here.
const auto *environment = ::testing::AddGlobalTestEnvironment(new KeyboardEnvironment);

// kbinit before each test puts the keys back to _key_up with timers at 0, so no test depends on
// the states another left.
class Keys : public ::testing::Test {
  protected:
    void SetUp() override { kbinit(); }
    void TearDown() override { kbend(); }
};

// The order is that of the columns of table and of the entries of eventnames; a new event needs
// its place in all three and a case in the switch.
enum event { make, brk, pressed, released, down, up, press, release };

const char *const eventnames[] = {"make code", "break code", "key_pressed", "key_released",
                                  "key_down",  "key_up",     "key_press",   "key_release"};

struct outcome {
    keystatus after;
    int result;       // what the query answered (-1: not a query)
    bool restart;     // the timer is back at 0
    bool lastpressed; // the key became the last one pressed
};

// Down the side the state before, across the event.
const keystatus states[4] = {_key_up, _key_pressed, _key_down, _key_released};
// Rows follow states, columns follow event. For example table[1][2] is key_pressed asked of a key
// in _key_pressed: it answers 1 and moves the key to _key_down, where the same query answers 0, so
// a press is reported once. key_released does the same from _key_released to _key_up.
const outcome table[4][8] = {
    // _key_up
    {{_key_pressed, -1, true, true},
     {_key_up, -1, false, false},
     {_key_up, 0, false, false},
     {_key_up, 0, false, false},
     {_key_up, 0, false, false},
     {_key_up, 1, false, false},
     {_key_pressed, -1, false, false},
     {_key_released, -1, false, false}},
    // _key_pressed
    {{_key_pressed, -1, true, true},
     {_key_released, -1, true, false},
     {_key_down, 1, false, false},
     {_key_pressed, 0, false, false},
     {_key_down, 1, false, false},
     {_key_pressed, 0, false, false},
     {_key_pressed, -1, false, false},
     {_key_released, -1, false, false}},
    // _key_down
    {{_key_down, -1, false, false},
     {_key_released, -1, true, false},
     {_key_down, 0, false, false},
     {_key_down, 0, false, false},
     {_key_down, 1, false, false},
     {_key_down, 0, false, false},
     {_key_pressed, -1, false, false},
     {_key_released, -1, false, false}},
    // _key_released
    {{_key_pressed, -1, true, true},
     {_key_released, -1, true, false},
     {_key_released, 0, false, false},
     {_key_up, 1, false, false},
     {_key_released, 0, false, false},
     {_key_up, 1, false, false},
     {_key_pressed, -1, false, false},
     {_key_released, -1, false, false}},
};

TEST_F(Keys, EveryStateMeetsEveryEvent) {
    const int k = 30;
    for (int s = 0; s < 4; s++)
        for (int e = 0; e < 8; e++) {
            SCOPED_TRACE(::testing::Message() << "state " << states[s] << ", " << eventnames[e]);
            // The state is set directly, so each of the 32 cells starts from exactly its row. The
            // 9 and the 5 are markers: a restart would leave 0 and a new press would leave 30, so
            // an untouched field can be told from a written one.
            keyboard.key[k] = states[s];
            keyboard.timer[k] = 9;
            keyboard.lastkeypressed = 5;
            // Stays -1 for the four events that are no query, matching the table; the queries
            // answer 0 or 1.
            int result = -1;
            switch (e) {
            case make:
                kbint(k);
                break;
            case brk:
                // A break code is the make code with the top bit set: 30 becomes 158.
                kbint(k | 0x80);
                break;
            case pressed:
                result = key_pressed(k);
                break;
            case released:
                result = key_released(k);
                break;
            case down:
                result = key_down(k);
                break;
            case up:
                result = key_up(k);
                break;
            case press:
                key_press(k);
                break;
            case release:
                key_release(k);
                break;
            }
            const outcome &o = table[s][e];
            EXPECT_EQ(keyboard.key[k], o.after);
            EXPECT_EQ(result, o.result);
            EXPECT_EQ(keyboard.timer[k], o.restart ? 0 : 9);
            EXPECT_EQ(keyboard.lastkeypressed, o.lastpressed ? k : 5);
            // The other keys are still up from kbinit, and each pass touches k alone, so a write
            // to a wrong index shows up here.
            for (int other = 0; other < 256; other++)
                if (other != k) {
                    ASSERT_EQ(keyboard.key[other], _key_up) << other;
                }
        }
}

// Both codes arrive before a query, so the key goes from _key_pressed straight to _key_released
// and the press can no longer be taken. The first key_released takes the release and leaves the
// key up.
TEST_F(Keys, ATapBetweenTwoPollsIsSeenOnlyAsARelease) {
    kbint(30);
    kbint(30 | 0x80);
    EXPECT_EQ(key_pressed(30), 0);
    EXPECT_EQ(key_released(30), 1);
    EXPECT_EQ(key_released(30), 0) << "reported once";
    EXPECT_EQ(key_up(30), 1);
}

// key_timer adds one and answers the new count. The count restarts on a make code unless the key
// is already _key_down, and on a break code: 1, 2, then 1 after the early repeat, 2 and 3 once the
// press is taken, 4 in spite of two more repeats, and 1 after the release.
TEST_F(Keys, AHeldKeyIsPressedOnceWhateverTheAutoRepeat) {
    kbint(57);
    EXPECT_EQ(key_timer(57), 1);
    EXPECT_EQ(key_timer(57), 2);
    kbint(57); // a repeat before the press was taken restarts the timer
    EXPECT_EQ(keyboard.key[57], _key_pressed);
    EXPECT_EQ(key_timer(57), 1);
    EXPECT_EQ(key_pressed(57), 1);
    EXPECT_EQ(key_timer(57), 2);
    EXPECT_EQ(key_timer(57), 3);
    kbint(57);
    kbint(57);
    EXPECT_EQ(key_pressed(57), 0);
    EXPECT_EQ(key_timer(57), 4) << "repeats of a held key leave its timer";
    EXPECT_EQ(key_down(57), 1);
    EXPECT_EQ(key_down(57), 1);
    kbint(57 | 0x80);
    EXPECT_EQ(key_timer(57), 1) << "a release restarts the count";
    // key_down answers 0 for a released key and leaves its state alone, so key_up can still take
    // the release.
    EXPECT_EQ(key_down(57), 0);
    EXPECT_EQ(key_up(57), 1);
}

TEST_F(Keys, SynthesisedPressIsTakenOnce) {
    key_press(88);
    EXPECT_EQ(key_pressed(88), 1);
    EXPECT_EQ(key_pressed(88), 0);
}

TEST_F(Keys, PrefixBytesChangeNothingAndTheCursorBlockActsAsTheKeypad) {
    // 0xE0 has the release bit set, so read as an ordinary code it would be a release of key 0x60;
    // the check of key 0x60 below guards against that.
    kbint(0xE0);
    kbint(0x48); // the cursor block's Up
    EXPECT_EQ(keyboard.key[72], _key_pressed);
    kbint(0xE0);
    kbint(0xC8);
    EXPECT_EQ(keyboard.key[72], _key_released);
    EXPECT_EQ(keyboard.key[0x60], _key_up);
    EXPECT_EQ(keyboard.lastkeypressed, 72);
    kbint(100); // a key without a name still has its state
    EXPECT_EQ(key_pressed(100), 1);
}

TEST_F(Keys, StartResetsEveryKey) {
    kbint(30);
    // A break code for a key that is up leaves it up; the other calls here leave states, a timer
    // and lastkeypressed for kbinit to clear.
    kbint(31 | 0x80);
    key_press(100);
    key_timer(30);
    kbinit();
    for (int k = 0; k < 128; k++) {
        ASSERT_EQ(keyboard.key[k], _key_up) << k;
        ASSERT_EQ(keyboard.timer[k], 0) << k;
    }
    EXPECT_EQ(keyboard.lastkeypressed, 0);
}

TEST(KeyNames, FindIgnoresCaseAndKeepsTheTwoBackspaces) {
    struct findcase {
        const char *text;
        int16_t code;
    };
    // Case is ignored but spaces count: "back space" is 14, "Backspace" is 43, and "backspace "
    // with its trailing space is not found, which answers 0.
    const findcase cases[] = {
        {"ESC", 1},         {"Esc", 1},        {"Backspace", 43}, {"back space", 14},
        {"BACK SPACE", 14}, {"backspace ", 0}, {"nothing", 0},    {"", 0},
        {"F12", 88},        {"f1", 59},        {"HOME", 71},      {"Num dash", 74},
        {"Delete", 83},     {"L Shift", 42},   {"R Shift", 54},   {"Space", 57},
        {"Enter", 28},      {"Ctrl", 29},      {"Alt", 56},       {"Scroll lock", 70},
    };
    for (const findcase &c : cases) EXPECT_EQ(key_find(c.text), c.code) << '"' << c.text << '"';
}

TEST(KeyNames, TablesHoldTheirEntriesAtTheirScanCodes) {
    for (int k = 1; k <= 88; k++) {
        ASSERT_NE(key_name[k], nullptr) << k;
        // Codes without a name hold an empty string, and key_find answers 0 for that, so they are
        // left out. For the rest, finding k again also proves that no earlier key has the same
        // name.
        if (key_name[k][0] != 0) {
            EXPECT_EQ(key_find(key_name[k]), k) << key_name[k];
        }
    }
    for (int k : {0, 84, 85, 86}) EXPECT_STREQ(key_name[k], "") << k;
    for (int k = 89; k < 128; k++) EXPECT_EQ(key_name[k], nullptr) << k;
    EXPECT_STREQ(key_name[41], "~");
    EXPECT_STREQ(key_name[51], "<");
    EXPECT_STREQ(key_name[75], "Left");
    EXPECT_STREQ(key_name[87], "f11");

    struct charcase {
        int code;
        int8_t character;
    };
    // A 0 means the key gives no character, as for 29, Ctrl.
    const charcase chars[] = {{0, 0},    {1, 27},   {2, '1'}, {11, '0'}, {14, 92},  {15, 0},
                              {16, 'q'}, {28, 10},  {29, 0},  {30, 'a'}, {39, ';'}, {40, '\''},
                              {41, '`'}, {42, 0},   {43, 0},  {50, 'm'}, {51, ','}, {53, '/'},
                              {54, 0},   {55, '*'}, {56, 0},  {57, ' '}, {58, 0},   {127, 0}};
    for (const charcase &c : chars) EXPECT_EQ(ascii[c.code], c.character) << c.code;
}

// What the screens show: a name for every key "config.ini" names, and none for the others;
// every word begins with a capital (or is no word: "~", "1"), no two keys share a name, and the
// two keys "config.ini" calls "back space" and "Backspace" show as what they are.
TEST(KeyNames, ScreensNameEveryKeyAlike) {
    std::set<std::string> seen;
    for (int k = 0; k < 128; k++) {
        // A null name and an empty one both count as no name, so the comparison with shown covers
        // codes past 88 as well.
        const std::string name = key_name[k] != nullptr ? key_name[k] : "";
        const std::string shown = key_displayname((uint8_t)k);
        EXPECT_EQ(name.empty(), shown.empty()) << k << " " << name;
        if (shown.empty()) continue;
        EXPECT_TRUE(seen.insert(shown).second) << "two keys show as " << shown;
        // A one-character name may change its case on screen, "a" to "A", but not become another
        // character.
        if (name.size() == 1) {
            EXPECT_EQ(strcasecmp(name.c_str(), shown.c_str()), 0) << "the key's own character";
        }
        bool wordstart = true;
        for (char c : shown) {
            // A word starts the string or follows a space: in "Page Up" the P and the U are
            // tested. Digits and signs pass, since they are not lower case.
            if (wordstart) {
                EXPECT_FALSE(islower((unsigned char)c)) << '"' << shown << '"';
            }
            wordstart = c == ' ';
        }
    }
    const std::pair<int, const char *> renamed[] = {{14, "Backspace"}, {43, "\\"}, {71, "Home"},
                                                    {73, "Page Up"},   {30, "A"},  {88, "F12"}};
    for (auto [code, shown] : renamed) EXPECT_STREQ(key_displayname((uint8_t)code), shown);
    // 200 lies past the 128 codes of the loop above and must still give an empty string, not null.
    EXPECT_STREQ(key_displayname(200), "");
}

TEST_F(Keys, WaitingForANewKeyIgnoresTheLastOneAgain) {
    // kbinit left 0 here, and then the script's presses of "a" would not be repeats. With 30 set,
    // both are passed over and "b", 48, ends the wait; the next call then answers 46 for "c".
    keyboard.lastkeypressed = 30; // "a" was the last key pressed
    EXPECT_EQ(mygetch(), 48);
    EXPECT_EQ(keyboard.key[48], _key_pressed) << "the press is left for the program to take";
    // The script's last event for "a" was its release, and no query has taken it, so the wait
    // still recorded the keys it passed over.
    EXPECT_EQ(keyboard.key[30], _key_released);
    EXPECT_EQ(mygetch(), 46);
}

} // namespace
