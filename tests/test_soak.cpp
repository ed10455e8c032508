// Many whole CPU-against-CPU matches in one run of the game, as `--match demo` plays them: each
// must end with a winner, give back every block it took, and leave resident memory where it
// was. The slots of the level records hold every spell kind (and the kinds without behaviour).
//
// SPELLSTACK_SOAK_MATCHES sets the number of matches (default 5); scripts/soak runs 200, and
// has the level records kept at SPELLSTACK_SOAK_LEVELS for its runs of the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mystd.h"
#include "game/board.h"
#include "game/gameplay.h"
#include "front/play.h"
#include "platform/host.h"
#include "support/kit.h"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ASAN 1
#endif
#endif

namespace {

// Resident memory of this process in KB.
long residentkb() {
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int matchcount() {
    const char *text = getenv("SPELLSTACK_SOAK_MATCHES");
    int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : 5;
}

// The spell kind of slot s (0..4) of player p in record r (0..19). The fifteen kinds with a
// behaviour turn through every slot of both players; records 16 and 17 also name the empty
// kind, kinds without behaviour and kinds outside the table, which must never be cast.
int16_t slotkind(int r, int p, int s) {
    static const int16_t odd[10] = {0, 16, 21, 29, 9, -1, 30, 5, 1000, 14};
    if (r == 16 || r == 17) return odd[(5 * p + s + r) % 10];
    return (int16_t)((r * 3 + p * 7 + s) % 15 + 1);
}

// "levels.lvl" of the data set with the spell slots rewritten, written to the home directory
// (read before the data directory). Returns the number of records.
int writesoaklevels(const fs::path &home) {
    std::string levels = readfile(fs::path(SPELLSTACK_TEST_DATADIR) / "levels.lvl");
    int records = (int)(levels.size() / 64);
    for (int r = 0; r < records; r++)
        for (int p = 0; p < 2; p++)
            for (int s = 0; s < 5; s++) {
                int16_t kind = slotkind(r, p, s);
                size_t at = (size_t)r * 64 + 8 + 2 * (5 * p + s);
                levels[at] = (char)(kind & 0xff);
                levels[at + 1] = (char)((kind >> 8) & 0xff);
            }
    writefile(home / "levels.lvl", levels);
    if (const char *keep = getenv("SPELLSTACK_SOAK_LEVELS")) writefile(keep, levels);
    return records;
}

// The spells in both players' lists, in action and queued.
int spellsleft() {
    int n = 0;
    for (const typeplayer &p : player) {
        for (typenode *s = p.spells; s != nullptr; s = s->next) n++;
        for (typenode *s = p.spellsqueuing; s != nullptr; s = s->next) n++;
    }
    return n;
}

TEST(Soak, DemoMatchesEndWithAWinnerAndGiveBackWhatTheyTook) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir scratch("soak");
    const fs::path home = scratch.dir;
    int records = writesoaklevels(home);
    ASSERT_GE(records, 18) << "levels.lvl holds too few records";

    ASSERT_TRUE(startheadless({"--data", SPELLSTACK_TEST_DATADIR, "--home", home.string()}));
    initall();

    const int32_t start = allocation;
    const int matches = matchcount();
    int wins[3] = {};
    long firstkb = -1, peakkb = 0;
    unsigned long long totalticks = 0;
    for (int i = 0; i < matches; i++) {
        int16_t level = (int16_t)(i % records + 1);
        SCOPED_TRACE(::testing::Message() << "match " << i + 1 << " on level " << level);
        uint32_t ticks = 0;
        int16_t w = level_playcpu(level, true, &ticks);
        ASSERT_TRUE(w == 1 || w == 2) << "outcome " << w;
        wins[w]++;
        totalticks += ticks;
        EXPECT_TRUE(player[0].gamestat == game_over || player[1].gamestat == game_over);
        // The spells still in action or queued end with the match: nothing may stay.
        EXPECT_EQ(spellsleft(), 0);
        ASSERT_EQ(allocation, start) << "blocks kept after the match";
        long kb = residentkb();
        if (i == 0) firstkb = kb;
        if (kb > peakkb) peakkb = kb;
    }
    EXPECT_EQ(readfile(home / "log.txt"), "");
    printf("soak: %d matches, %llu ticks to their results, left won %d, right won %d; resident "
           "%ld KB after the first, %ld KB at most\n",
           matches, totalticks, wins[1], wins[2], firstkb, peakkb);
#ifndef SOAK_ASAN
    // The first match has touched every buffer a match uses; later ones may only add the
    // allocator's own slack. (Under AddressSanitizer, freed blocks wait in its quarantine.)
    EXPECT_LE(peakkb - firstkb, 1024) << "resident memory grows from match to match";
#endif
}

} // namespace
