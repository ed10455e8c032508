// Allocation accounting and the lines of "log.txt".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/mystd.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

// Checks that mymalloc and myfree keep the global `allocation` in step and write to the log only
// when something goes wrong. Each test starts from a count of zero with both roots in its own
// scratch directory. TearDown puts the earlier count back, so tests don't disturb other users of
// the counter.
class Memory : public ::testing::Test {
  protected:
    void SetUp() override {
        host_setroots(home.c_str(), home.c_str());
        saved = allocation;
        allocation = 0;
    }
    void TearDown() override {
        mymalloc_failat(0);
        allocation = saved;
        host_setroots("", "");
    }
    std::string log() const { return readfile(home / "log.txt"); }
    scratchdir scratch{"mystd"};
    // Must stay declared after `scratch`, since members are initialised in declaration order and
    // this reads scratch.dir.
    fs::path home = scratch.dir;
    int32_t saved = 0;
};

TEST_F(Memory, BalancedUseCountsBothWaysAndWritesNothing) {
    void *blocks[5];
    for (int i = 0; i < 5; i++) {
        blocks[i] = mymalloc((uint16_t)(1000 * (i + 1)));
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(allocation, i + 1);
    }
    for (int i = 4; i >= 0; i--) myfree(blocks[i]);
    EXPECT_EQ(allocation, 0);
    EXPECT_FALSE(fs::exists(home / "log.txt"));
}

TEST_F(Memory, AFailedAllocationIsLoggedCountedAndReturnsNoBlock) {
    void *kept = mymalloc(10);
    mymalloc_failat(1);
    EXPECT_EQ(mymalloc(64000), nullptr);
    // The refused request counts too: 1 for `kept`, 1 for the failure.
    EXPECT_EQ(allocation, 2);
    EXPECT_EQ(log(), "cannot allocate 64000 bytes\n");
    // The log is appended to, one line per event.
    mymalloc_failat(1);
    EXPECT_EQ(mymalloc(7), nullptr);
    EXPECT_EQ(log(), "cannot allocate 64000 bytes\ncannot allocate 7 bytes\n");
    myfree(kept);
}

TEST_F(Memory, AReleaseWithNothingLeftToMatchLogsTheAddress) {
    // Plain malloc bypasses the counter, so myfree takes it from 0 to -1.
    void *block = malloc(16);
    char expected[64];
    // Formatted before the release, because a freed pointer's value may no longer be used.
    snprintf(expected, sizeof expected, "%p\n", block);
    myfree(block);
    EXPECT_EQ(allocation, -1);
    EXPECT_EQ(log(), expected);
}

TEST_F(Memory, AnUnwritableLogNeverStopsTheProgram) {
    // The home directory would lie under a plain file: nothing can be created there.
    ASSERT_TRUE(writefile(home / "file", ""));
    fs::path unwritable = home / "file" / "home";
    host_setroots(home.c_str(), unwritable.c_str());
    mymalloc_failat(1);
    EXPECT_EQ(mymalloc(64000), nullptr);
    void *block = malloc(4);
    // The failed mymalloc has already raised the count, which would otherwise match this release.
    allocation = 0;
    myfree(block);
    EXPECT_EQ(allocation, -1);
    EXPECT_FALSE(fs::exists(home / "log.txt"));
}

} // namespace
