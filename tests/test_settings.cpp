// Our settings file: what it writes reads back, what a damaged or hand-edited file gives, a file
// of a newer version, and a save that fails halfway.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "front/settings.h"
#include "platform/host_input.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

bool same(const typesettings &a, const typesettings &b) {
    return settings_text(a) == settings_text(b);
}

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        host_testreset();
        host_setroots(home.c_str(), home.c_str());
        settings = settings_defaults();
    }
    void TearDown() override { host_failwritesafter(-1); }
    std::string log() const { return readfile(home / "log.txt"); }
    scratchdir scratch{"settings"};
    fs::path home = scratch.dir;
};

} // namespace

TEST(SettingsText, EveryValueReadsBackAsWritten) {
    typesettings s = settings_defaults();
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
    s.padbutton[1][0] = -1;         // right: none
    typesettings back;
    EXPECT_EQ(settings_parse(settings_text(s), &back), "");
    EXPECT_TRUE(same(s, back)) << settings_text(back);
    EXPECT_EQ(settings_text(s).rfind("# ", 0), 0u) << "a comment says what the file is";
}

TEST(SettingsText, WhatCannotBeReadKeepsItsDefaultAndTheRestIsTaken) {
    const typesettings d = settings_defaults();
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
    EXPECT_TRUE(same(s, settings_defaults()));
    EXPECT_NE(settings_parse(std::string("music_volume = 1\n\0", 18), &s), "");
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
    settings = settings_defaults();
    EXPECT_TRUE(settings_load());
    EXPECT_TRUE(same(settings, saved));

    ASSERT_TRUE(writefile(home / "settings.ini", "music_volume = 99\nscale = 2\nbad line\n"));
    EXPECT_TRUE(settings_load());
    EXPECT_EQ(settings.musicvolume, settings_defaults().musicvolume);
    EXPECT_EQ(settings.scale, 2);
    std::string text = log();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("settings.ini"), std::string::npos) << text;

    ASSERT_TRUE(writefile(home / "settings.ini", "version = 7\nscale = 2\n"));
    EXPECT_FALSE(settings_load());
    EXPECT_TRUE(same(settings, settings_defaults()));
}

TEST_F(Settings, AnInterruptedSaveLeavesTheOldFileWhole) {
    settings.musicvolume = 1;
    ASSERT_TRUE(settings_save());
    const std::string before = readfile(home / "settings.ini");
    settings.musicvolume = 9;
    host_failwritesafter(10);
    EXPECT_FALSE(settings_save());
    host_failwritesafter(-1);
    EXPECT_EQ(readfile(home / "settings.ini"), before);
    EXPECT_NE(log().find("cannot be written"), std::string::npos);
}
