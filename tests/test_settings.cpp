// Our settings file and our records file: what each writes reads back, what a damaged or
// hand-edited file gives, a file of a newer version, and a save that fails halfway.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "front/records.h"
#include "front/settings.h"
#include "platform/host_input.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

// Tests the text forms of the settings and the records, first as plain strings, then through files
// in a scratch directory. The SettingsText and RecordsText tests hand text to a parser, which
// returns a complaint, empty when all was understood, and fills in the values. The Settings
// fixture tests work on the globals settings and records, which a load fills and a save writes
// out; complaints then go to "log.txt". Two typesettings are compared through the text written for
// them, so a value that settings_text left out would go unnoticed here.
bool same(const typesettings &a, const typesettings &b) {
    return settings_text(a) == settings_text(b);
}

class Settings : public ::testing::Test {
  protected:
    // The global settings outlives a test, so each one starts from the defaults again, with both
    // roots in its own scratch directory.
    void SetUp() override {
        host_testreset();
        host_setroots(home.c_str(), home.c_str());
        settings = settings_defaults();
    }
    // Lifts the write limit here too, since a failed ASSERT leaves a test before its own call that
    // does so.
    void TearDown() override { host_failwritesafter(-1); }
    std::string log() const { return readfile(home / "log.txt"); }
    scratchdir scratch{"settings"};
    // Must stay below scratch: members are initialised in the order of their declaration, and this
    // one reads scratch.dir.
    fs::path home = scratch.dir;
};

} // namespace

TEST(SettingsText, EveryValueReadsBackAsWritten) {
    typesettings s = settings_defaults();
    // 0 and 10 are the ends of the volume range; the next test has -1 and 11 refused for the
    // music.
    s.musicvolume = 0;
    s.effectsvolume = 10;
    s.mute = true;
    s.music = false;
    s.fullscreen = true;
    s.scale = 16;
    s.integerscale = true;
    s.aspect = false;
    s.landingshadow = true;
    s.pad[0] = 0;
    s.pad[1] = 4;
    s.padbutton[0][5] = pad_rstick; // drop
    // -1 stands for no button and is the value that the word "none" reads back as.
    s.padbutton[1][0] = -1;         // right: none
    typesettings back;
    EXPECT_EQ(settings_parse(settings_text(s), &back), "");
    EXPECT_TRUE(same(s, back)) << settings_text(back);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    EXPECT_EQ(settings_text(s).rfind("# ", 0), 0u) << "a comment says what the file is";
}

TEST(SettingsText, WhatCannotBeReadKeepsItsDefaultAndTheRestIsTaken) {
    const typesettings d = settings_defaults();
    // One bad line makes understood false for the whole text, yet the good lines still count. With
    // "music_volume = 11" and "landing_shadow = yes", the volume keeps its default, the shadow is
    // on and there is a complaint.
    struct {
        const char *text;
        bool understood; // no complaint
        int16_t volume;  // music_volume afterwards
        bool shadow;     // landing_shadow afterwards
    } cases[] = {
        {"version = 1\nmusic_volume = 3\nlanding_shadow = yes\n", true, 3, true},
        {"music_volume=4\r\nlanding_shadow=ON\r\n", true, 4, true}, // no version, CR LF, case
        {"  # a comment\n\n  music_volume =  2  \n", true, 2, d.landingshadow},
        {"music_volume = 11\nlanding_shadow = yes\n", false, d.musicvolume, true},
        {"music_volume = -1\n", false, d.musicvolume, d.landingshadow},
        {"music_volume = 9999999999\n", false, d.musicvolume, d.landingshadow},
        {"music_volume = 5x\nlanding_shadow = maybe\n", false, d.musicvolume, d.landingshadow},
        {"volume of the music 5\nmusic_volume = 1\n", false, 1, d.landingshadow},
        {"colour = red\nmusic_volume = 6\n", false, 6, d.landingshadow},
        {"version = one\nmusic_volume = 6\n", false, 6, d.landingshadow},
        {"", true, d.musicvolume, d.landingshadow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        typesettings s;
        std::string why = settings_parse(c.text, &s);
        EXPECT_EQ(why.empty(), c.understood) << why;
        EXPECT_EQ(s.musicvolume, c.volume);
        EXPECT_EQ(s.landingshadow, c.shadow);
        EXPECT_EQ(s.scale, d.scale); // never named: always the default
    }
}

TEST(SettingsText, PadsAndTheirButtonsReadByNameAndOnlyWhatABindingMayBe) {
    const typesettings d = settings_defaults();
    EXPECT_EQ(d.pad[0], 1) << "the first pad is the left player's";
    EXPECT_EQ(d.pad[1], 2);
    EXPECT_EQ(d.padbutton[0][3], pad_a) << "A turns down";
    EXPECT_EQ(d.padbutton[1][5], pad_x) << "X drops";
    // The first index of padbutton is the player, the second the action: 5 is the fall, 10 the
    // fifth spell. A known button that may not be bound (start), an unknown one (z) and an unknown
    // entry (spell6) each bring a complaint and leave the default.
    struct {
        const char *text;
        bool understood;
        int16_t leftpad;    // left_pad afterwards
        int8_t leftdrop;    // left_pad_fall afterwards
        int8_t rightspell5; // right_pad_spell5 afterwards
    } cases[] = {
        {"left_pad = 3\nleft_pad_fall = RT\nright_pad_spell5 = none\n", true, 3, pad_rt, -1},
        {"left_pad = 0\n", true, 0, d.padbutton[0][5], d.padbutton[1][10]},
        {"left_pad = 5\n", false, d.pad[0], d.padbutton[0][5], d.padbutton[1][10]},
        {"left_pad_fall = start\n", false, d.pad[0], d.padbutton[0][5], d.padbutton[1][10]},
        {"left_pad_fall = z\nright_pad_spell5 = up\n", false, d.pad[0], d.padbutton[0][5], pad_up},
        {"left_pad_spell6 = a\n", false, d.pad[0], d.padbutton[0][5], d.padbutton[1][10]},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        typesettings s;
        std::string why = settings_parse(c.text, &s);
        EXPECT_EQ(why.empty(), c.understood) << why;
        EXPECT_EQ(s.pad[0], c.leftpad);
        EXPECT_EQ(s.padbutton[0][5], c.leftdrop);
        EXPECT_EQ(s.padbutton[1][10], c.rightspell5);
    }
}

TEST(SettingsText, ANewerVersionIsRefusedAsAWholeAndSaysWhy) {
    typesettings s;
    std::string why = settings_parse("version = 2\nmusic_volume = 1\n", &s);
    EXPECT_NE(why.find("version 2"), std::string::npos) << why;
    // The volume line is valid by itself, but the version refuses the whole text, so it must not
    // be taken.
    EXPECT_TRUE(same(s, settings_defaults()));
    // The length of 18 counts the zero byte after the 17 readable characters; without it the
    // string would end before that byte and be valid.
    EXPECT_NE(settings_parse(std::string("music_volume = 1\n\0", 18), &s), "");
    // A single long comment line has nothing wrong in it but its length.
    EXPECT_NE(settings_parse(std::string(70000, '#'), &s), "");
}

TEST_F(Settings, AMissingFileGivesTheDefaultsWithoutAWord) {
    EXPECT_TRUE(settings_load());
    EXPECT_TRUE(same(settings, settings_defaults()));
    EXPECT_FALSE(fs::exists(home / "log.txt"));
}

TEST_F(Settings, ASavedFileLoadsBackAndADamagedOneLogsOneLine) {
    settings.musicvolume = 2;
    settings.landingshadow = true;
    ASSERT_TRUE(settings_save());
    const typesettings saved = settings;
    // Cleared first, so that the values compared below can only have come from the file.
    settings = settings_defaults();
    EXPECT_TRUE(settings_load());
    EXPECT_TRUE(same(settings, saved));

    ASSERT_TRUE(writefile(home / "settings.ini", "music_volume = 99\nscale = 2\nbad line\n"));
    EXPECT_TRUE(settings_load());
    EXPECT_EQ(settings.musicvolume, settings_defaults().musicvolume);
    EXPECT_EQ(settings.scale, 2);
    std::string text = log();
    // Two lines of the file are bad, the volume of 99 and the one without "=", but one load writes
    // one log line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("settings.ini"), std::string::npos) << text;

    ASSERT_TRUE(writefile(home / "settings.ini", "version = 7\nscale = 2\n"));
    // False is for a file refused as a whole; the damaged file above still loaded with true.
    EXPECT_FALSE(settings_load());
    EXPECT_TRUE(same(settings, settings_defaults()));
}

TEST_F(Settings, AnInterruptedSaveLeavesTheOldFileWhole) {
    settings.musicvolume = 1;
    ASSERT_TRUE(settings_save());
    const std::string before = readfile(home / "settings.ini");
    settings.musicvolume = 9;
    // Set after the first save, so that a whole file exists for the second to fail over.
    host_failwritesafter(10);
    EXPECT_FALSE(settings_save());
    host_failwritesafter(-1);
    EXPECT_EQ(readfile(home / "settings.ini"), before);
    EXPECT_NE(log().find("cannot be written"), std::string::npos);
}

// --- The records file ("records.ini") ---

// What is written reads back; a damaged or hand-edited line keeps that record at 0 and the rest
// is taken; a newer file, one too large or one that is not text is refused whole.
TEST(RecordsText, WhatIsWrittenReadsBackAndWhatCannotBeReadIsRefused) {
    typerecords r;
    // The largest values of 32 and 16 bits. One more, in the table below, must bring a complaint:
    // wrapped round it would also give 0, so the score or chain alone would not show the
    // difference.
    r.practicescore = 4294967295u;
    r.practicechain = 65535;
    typerecords back;
    EXPECT_EQ(records_parse(records_text(r), &back), "");
    EXPECT_EQ(back.practicescore, r.practicescore);
    EXPECT_EQ(back.practicechain, r.practicechain);
    using namespace std::string_literals;
    struct {
        // A std::string rather than a pointer, so that the row with a zero byte keeps it.
        std::string text;
        bool understood;
        uint32_t score;
        uint16_t chain;
    } cases[] = {
        {"version = 1\npractice_best_score = 1200\npractice_longest_chain = 4\n", true, 1200, 4},
        {"PRACTICE_BEST_SCORE=7\r\n", true, 7, 0},
        {"practice_best_score = 4294967296\npractice_longest_chain = 3\n", false, 0, 3},
        {"practice_longest_chain = 65536\n", false, 0, 0},
        {"practice_best_score = -5\n", false, 0, 0},
        {"practice_best_score = 12x\npractice_longest_chain = 2\n", false, 0, 2},
        {"best = 5\npractice_best_score = 9\n", false, 9, 0},
        {"practice_best_score 9\n", false, 0, 0},
        {"version = 2\npractice_best_score = 9\n", false, 0, 0},
        {"practice_best_score = 9\n\0"s, false, 0, 0},
        {"", true, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        typerecords got;
        const std::string why = records_parse(c.text, &got);
        EXPECT_EQ(why.empty(), c.understood) << why;
        EXPECT_EQ(got.practicescore, c.score);
        EXPECT_EQ(got.practicechain, c.chain);
    }
    std::string large(5000, '#');
    typerecords got;
    // The line break ends the long comment, so the score stands on a line of its own and stays 0
    // only because the text is refused.
    EXPECT_NE(records_parse(large + "\npractice_best_score = 9\n", &got), "");
    EXPECT_EQ(got.practicescore, 0u);
}

// A practice game's score and chain are kept only when they beat the records, saved at once,
// and read back by the next run; a damaged file is said in "log.txt".
TEST_F(Settings, TheRecordsKeepTheBestAndReadBack) {
    records_load();
    EXPECT_EQ(records.practicescore, 0u) << "no file: no record yet";
    EXPECT_TRUE(records_practice(500, 2));
    EXPECT_FALSE(records_practice(400, 1)) << "worse on both counts: nothing kept";
    // Score and chain are compared separately: 450 does not beat 500, but 6 beats 2, which leaves
    // 500 and 6.
    EXPECT_TRUE(records_practice(450, 6)) << "a longer chain alone is a record";
    // Empties the records in memory, so that the next load has to find them in the file.
    records = typerecords{};
    records_load();
    EXPECT_EQ(records.practicescore, 500u);
    EXPECT_EQ(records.practicechain, 6u);
    writefile(home / "records.ini", "practice_best_score = lots\npractice_longest_chain = 3\n");
    records_load();
    EXPECT_EQ(records.practicescore, 0u);
    EXPECT_EQ(records.practicechain, 3u);
    EXPECT_NE(log().find("records.ini: line 1: practice_best_score takes a number"),
              std::string::npos)
        << log();
    host_failwritesafter(0);
    // True tells of a new record, not of a successful save: 900 beats 0 while the chain of 3 only
    // equals the old one.
    EXPECT_TRUE(records_practice(900, 3)) << "kept for the run";
    EXPECT_EQ(records.practicescore, 900u);
    // Read with the limit still at 0, so the log line has to get through while the records file
    // cannot be written.
    EXPECT_NE(log().find("records.ini: cannot be written"), std::string::npos);
    host_failwritesafter(-1);
    EXPECT_EQ(readfile(home / "records.ini"),
              "practice_best_score = lots\npractice_longest_chain = 3\n")
        << "a failed write leaves the old file";
}
