// The saved progress: the level codes and the scramble key, "player.ply" read, created and
// rewritten, damaged and missing files, an interrupted save; the walk through the scenario
// file: level_seek and the level count and saves of scenario_play.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/format.h"
#include "engine/misc.h"
#include "engine/mystd.h"
#include "game/gameplay.h"
#include "front/play.h"
#include "game/progress.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

// The code a record holds (up to its first zero, or all 32 bytes).
std::string unscrambled(const std::string &record) {
    std::string text;
    for (size_t i = 0; i < record.size(); i++) text += (char)(record[i] ^ password_key[i % 32]);
    return text.substr(0, text.find('\0'));
}

// Every test gets a home of its own; the data directory is never needed here.
class Progress : public ::testing::Test {
  protected:
    void SetUp() override {
        host_testreset();
        host_setroots(home.c_str(), home.c_str());
    }
    void TearDown() override {
        host_failwritesafter(-1);
        mymalloc_failat(0);
    }
    fs::path ply() const { return home / "player.ply"; }
    std::string log() const { return readfile(home / "log.txt"); }
    scratchdir scratch{"progress"};
    fs::path home = scratch.dir;
};

TEST(Codes, TwentyDistinctCodesAndAThirtyTwoByteKey) {
    for (int k = 0; k < 20; k++) {
        SCOPED_TRACE(k);
        ASSERT_NE(password[k], nullptr);
        const std::string code = password[k];
        EXPECT_GE(code.size(), 2u);
        EXPECT_LE(code.size(), 31u); // and its terminator fit the record
        for (char c : code) EXPECT_TRUE(isprint((unsigned char)c)) << code;
        // Codes are compared without regard to case, so they must differ in more than case.
        for (int j = 0; j < k; j++) EXPECT_NE(lowercase(code), lowercase(password[j]));
    }
    ASSERT_EQ(strlen(password_key), 32u);
    for (int i = 0; i < 32; i++) EXPECT_TRUE(isprint((unsigned char)password_key[i]));
}

TEST_F(Progress, TheFirstRunCreatesAThirtyTwoByteFileWithOneLevel) {
    EXPECT_EQ(progress_load(), 1);
    std::string bytes = readfile(ply());
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes, progressrecord(password[0])); // zeros after the code, scrambled like the rest
    EXPECT_EQ(progress_load(), 1);                 // read back, not made again
}

TEST_F(Progress, TheStoredCodeOpensItsLevelAndTheOnesBefore) {
    const struct {
        const char *what;
        std::string bytes;
        int16_t open;
    } cases[] = {
        {"entry 3", progressrecord(password[3]), 4},
        {"entry 3 in capitals", progressrecord([] {
             std::string s = password[3];
             for (char &c : s) c = (char)toupper((unsigned char)c);
             return s;
         }()),
         4},
        {"entry 19", progressrecord(password[19]), 20},
        {"entry 0", progressrecord(password[0]), 1},
        {"a code of no entry", progressrecord("not a level"), 1},
        {"entry 3 with one letter more", progressrecord(std::string(password[3]) + "x"), 1},
        // Bytes after the terminator carry no meaning.
        {"entry 7, then noise",
         [] {
             std::string r = progressrecord(password[7]);
             r[30] = 'Z';
             return r;
         }(),
         8},
        {"31 bytes", progressrecord(password[5]).substr(0, 31), 1},
        {"an empty file", "", 1},
        {"no terminator in the record", progressrecord(std::string(32, 'q')), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writefile(ply(), c.bytes);
        EXPECT_EQ(progress_load(), c.open);
        EXPECT_EQ(readfile(ply()), c.bytes) << "reading leaves the file as it is";
    }
}

TEST_F(Progress, ASavedLevelReadsBackAndItsScrambleUndoesItself) {
    for (int16_t m = 1; m <= 20; m++) {
        SCOPED_TRACE(m);
        ASSERT_TRUE(progress_save(m));
        std::string bytes = readfile(ply());
        ASSERT_EQ(bytes.size(), 32u);
        EXPECT_EQ(unscrambled(bytes), password[m - 1]);
        EXPECT_EQ(progress_load(), m);
    }
    EXPECT_FALSE(progress_save(0));
    EXPECT_FALSE(progress_save(21));
    EXPECT_EQ(progress_load(), 20) << "a refused save leaves the file";

    // The scramble applied twice gives back the record, bytes after the terminator included.
    char record[32];
    for (int i = 0; i < 32; i++) record[i] = (char)(i < 5 ? "crown"[i] : i * 7);
    char copy[32];
    memcpy(copy, record, sizeof copy);
    xor32(copy, password_key);
    EXPECT_NE(memcmp(copy, record, sizeof copy), 0);
    xor32(copy, password_key);
    EXPECT_EQ(memcmp(copy, record, sizeof copy), 0);
}

TEST_F(Progress, AnInterruptedSaveLeavesTheOldProgressWhole) {
    ASSERT_TRUE(progress_save(6));
    const std::string before = readfile(ply());
    for (long after : {0L, 1L, 16L, 31L}) {
        SCOPED_TRACE(after);
        host_failwritesafter(after);
        EXPECT_FALSE(progress_save(12));
        EXPECT_EQ(readfile(ply()), before);
        EXPECT_EQ(progress_load(), 6);
    }
    int files = 0;
    for (const auto &e : fs::directory_iterator(home)) files += e.path().filename() != "log.txt";
    EXPECT_EQ(files, 1) << "no half-written file is left beside it";
}

TEST_F(Progress, AFileThatCannotBeMadeLeavesLevelOneAndSaysSo) {
    // A full disk on the first run: nothing is written, one level is open.
    host_failwritesafter(0);
    EXPECT_EQ(progress_load(), 1);
    EXPECT_FALSE(fs::exists(ply()));
    EXPECT_NE(log().find("cannot create player.ply"), std::string::npos) << log();
    host_failwritesafter(-1);

    // Something that is no file stands in its place: it is neither read nor replaced.
    fs::remove(home / "log.txt");
    fs::create_directory(ply());
    EXPECT_EQ(progress_load(), 1);
    EXPECT_TRUE(fs::is_directory(ply()));
    EXPECT_NE(log().find("player.ply"), std::string::npos) << log();
}

// --- The scenario file ---

// An open scenario of the given text.
FILE *scenariofile(const fs::path &home, const std::string &text) {
    writefile(home / "scenario.snr", text);
    return host_fopen("scenario.snr", "r");
}

// The name of the next tag the file holds ("" at its end).
std::string nexttag(FILE *f) {
    char body[1000];
    for (;;) {
        int16_t r = readtag(f, body);
        if (r == -1) return "";
        if (r == '>') return body;
    }
}

const char *const threelevels = "<level> <mark one> stray <LEVEL> <mark two>\n"
                                "<notalevel level> <Level some=thing> <mark three>";

TEST_F(Progress, LevelSeekStopsJustAfterTheNthLevelTag) {
    const struct {
        int16_t n;
        int16_t missing;
        const char *next; // the tag read after the seek
    } cases[] = {
        {0, 0, "level"},      {1, 0, "mark one"}, {2, 0, "mark two"},
        {3, 0, "mark three"}, {4, 1, ""},         {7, 4, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        FILE *f = scenariofile(home, threelevels);
        ASSERT_NE(f, nullptr);
        const int32_t before = allocation;
        EXPECT_EQ(level_seek(f, c.n), c.missing);
        EXPECT_EQ(nexttag(f), c.next);
        EXPECT_EQ(allocation, before);
        EXPECT_EQ(ntags, 0);
        fclose(f);
    }
}

TEST_F(Progress, LevelSeekWithoutItsBufferSaysSoAndMovesNothing) {
    FILE *f = scenariofile(home, threelevels);
    ASSERT_NE(f, nullptr);
    mymalloc_failat(1);
    EXPECT_EQ(level_seek(f, 2), 2);
    EXPECT_EQ(nexttag(f), "level");
    EXPECT_NE(log().find("cannot allocate 1000 bytes for tagbody in level_seek\n"),
              std::string::npos)
        << log();
    fclose(f);
}

// The scenario's own count and saves, on files with no level to play in them.
TEST_F(Progress, ScenarioLevelTagsRaiseTheProgressButNeverLowerIt) {
    const char *const text = "<level> <video-less> <LEVEL> </game> <level>";
    const struct {
        const char *what;
        int16_t n, m;       // on entry
        int16_t endn, endm; // on return
        int16_t saved;      // the level "player.ply" holds afterwards
    } cases[] = {
        {"from the start, one level open", 0, 1, 2, 2, 2},
        {"an earlier level replayed", 0, 5, 2, 5, 5},
        {"at the level reached", 1, 2, 3, 3, 3},
        {"past the twentieth level", 19, 19, 21, 21, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(progress_save(c.m < 20 ? c.m : 20));
        const std::string before = readfile(ply());
        FILE *f = scenariofile(home, text);
        ASSERT_NE(f, nullptr);
        int16_t n = c.n, m = c.m;
        const int32_t allocated = allocation;
        scenario_play(f, &n, &m);
        EXPECT_EQ(n, c.endn) << "the tag after \"/game\" is not read";
        EXPECT_EQ(m, c.endm);
        EXPECT_EQ(progress_load(), c.saved);
        if (c.saved == c.m) {
            EXPECT_EQ(readfile(ply()), before);
        }
        EXPECT_EQ(nexttag(f), "level") << "the file is left just after \"/game\"";
        EXPECT_EQ(allocation, allocated);
        EXPECT_EQ(ntags, 0);
        fclose(f);
    }
}

} // namespace
