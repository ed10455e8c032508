// The typenode lists, the sines and the arctangent, the scramble, the power and the generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/misc.h"
#include "engine/mystd.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

// The payload the list tests store. Its size differs from that of a typenode, which the
// out-of-memory test needs to tell which of the two allocations failed.
struct record {
    int32_t id;
    char tag[16];
    int32_t last; // the record's last bytes are copied too
};

// Builds a record whose bytes all follow from its id: rec(3) holds 3, "r3" and -3, so two records
// made from the same id compare equal with memcmp.
record rec(int id) {
    record r;
    // snprintf writes the short tag and its zero only; without the clearing, the rest of the tag
    // would hold stray bytes and the memcmp of whole records could fail.
    memset(&r, 0, sizeof r);
    r.id = id;
    snprintf(r.tag, sizeof r.tag, "r%d", id);
    r.last = -id;
    return r;
}

// Appends one record per id, in the order given, and returns the head, null for no ids. Each
// record dies at the end of its pass, so this relies on addnode taking a copy. The caller frees
// the list with deletelist.
typenode *linear(std::initializer_list<int> ids) {
    typenode *head = nullptr;
    for (int id : ids) {
        record r = rec(id);
        addnode(&r, &head, sizeof r);
    }
    return head;
}

// The cast is unchecked: the cell must exist and its payload must be a record.
int idof(const typenode *n) {
    return ((const record *)n->current)->id;
}

// The ids of a linear list, head first.
std::vector<int> ids(const typenode *head) {
    std::vector<int> out;
    // The limit of 100 ends the walk should broken links form a loop, so a test fails on the
    // comparison instead of hanging.
    for (const typenode *n = head; n != nullptr && out.size() < 100; n = n->next)
        out.push_back(idof(n));
    return out;
}

// --- Lists ---

TEST(Lists, AppendKeepsTheOrderAddedAndOwnsACopy) {
    // The allocation count is compared with its value at the start, so what is already allocated
    // at that point does not matter.
    int32_t start = allocation;
    typenode *head = nullptr;
    record r = rec(1);
    typenode *first = addnode(&r, &head, sizeof r);
    EXPECT_EQ(head, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_NE(first->current, (void *)&r);
    r = rec(2);
    typenode *second = addnode(&r, &head, sizeof r);
    r = rec(3);
    typenode *third = addnode(&r, &head, sizeof r);
    r.id = 99; // the list holds its own copy
    EXPECT_EQ(head, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(third->next, nullptr);
    EXPECT_EQ(ids(head), (std::vector<int>{1, 2, 3}));
    // Made afresh, since the id in r has just been overwritten with 99.
    record three = rec(3);
    EXPECT_EQ(memcmp(third->current, &three, sizeof three), 0);
    EXPECT_EQ(allocation, start + 6) << "a payload and a cell per record";
    deletelist(&head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(allocation, start);
}

TEST(Lists, ACircleIsWalkedOnceInTheOrderAdded) {
    int32_t start = allocation;
    typenode *head = nullptr;
    record r = rec(1);
    typenode *one = addnodecircle(&r, &head, sizeof r);
    EXPECT_EQ(head, one);
    EXPECT_EQ(one->next, one) << "a one-cell circle points to itself";
    for (int id = 2; id <= 4; id++) {
        r = rec(id);
        typenode *added = addnodecircle(&r, &head, sizeof r);
        EXPECT_EQ(added->next, head) << "the new cell goes last, before the head";
    }
    EXPECT_EQ(head, one);
    std::vector<int> walked;
    typenode *n = head;
    // A circle has no null to stop at, and the walk starts where it must end, so the test against
    // the head comes after the first step. The size limit covers a circle that does not close.
    do {
        walked.push_back(idof(n));
        n = n->next;
    } while (n != head && walked.size() < 100);
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3, 4}));
    deletecirclelist(&head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(allocation, start);

    r = rec(5);
    addnodecircle(&r, &head, sizeof r);
    deletecirclelist(&head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(allocation, start) << "a one-cell circle frees its cell and payload";
    deletecirclelist(&head);
    deletelist(&head);
    EXPECT_EQ(allocation, start) << "empty lists are left alone";
}

TEST(Lists, DeletingACellRelinksItsNeighboursAndFreesOnlyWhatWasInTheList) {
    struct deletecase {
        const char *name;
        int position; // which cell of 1, 2, 3, 4 to delete; -1: a cell of another list
        std::vector<int> left;
        // Two for a cell of this list, its payload and the cell itself; none when the cell belongs
        // elsewhere.
        int freed; // allocations given back
    };
    const deletecase cases[] = {
        {"the head", 0, {2, 3, 4}, 2},
        {"a middle cell", 2, {1, 2, 4}, 2},
        {"the last cell", 3, {1, 2, 3}, 2},
        {"a cell of another list", -1, {1, 2, 3, 4}, 0},
    };
    for (const deletecase &c : cases) {
        SCOPED_TRACE(c.name);
        typenode *head = linear({1, 2, 3, 4});
        typenode *other = linear({7, 8});
        // Stays the choice for position -1: the cell with id 8, which the list at head does not
        // contain.
        typenode *victim = other->next;
        if (c.position >= 0) {
            victim = head;
            // Position 2 takes two steps from the head, to the cell with id 3, and leaves 1, 2, 4.
            for (int k = 0; k < c.position; k++) victim = victim->next;
        }
        // Read after both lists are built, so the difference counts only what deletenode gives
        // back.
        int32_t before = allocation;
        deletenode(victim, &head);
        EXPECT_EQ(ids(head), c.left);
        EXPECT_EQ(before - allocation, c.freed);
        EXPECT_EQ(ids(other), (std::vector<int>{7, 8}));
        typenode *last = head;
        while (last->next != nullptr) last = last->next;
        EXPECT_EQ(idof(last), c.left.back()) << "the last cell ends the list";
        deletelist(&head);
        deletelist(&other);
    }
    typenode *one = linear({1});
    // The same variable serves as the cell to delete and as the head: the cell's address is passed
    // by value, so the call can still set the head to null.
    deletenode(one, &one);
    EXPECT_EQ(one, nullptr) << "deleting the only cell empties the list";
}

TEST(Lists, CopyIsDeepAndLeavesTheOldDestinationAlone) {
    int32_t start = allocation;
    typenode *source = linear({4, 5, 6});
    typenode *kept = linear({9});
    // Two pointers to one list: copylist overwrites destination, and kept remains the way to check
    // the old cell and free it.
    typenode *destination = kept;
    copylist(source, &destination, sizeof(record));
    EXPECT_EQ(ids(destination), (std::vector<int>{4, 5, 6}));
    EXPECT_NE(destination->current, source->current);
    ((record *)source->current)->id = 40;
    EXPECT_EQ(idof(destination), 4);
    EXPECT_EQ(ids(kept), (std::vector<int>{9})) << "what the destination held is not freed";
    // Seven records are alive, three in the source, three in the copy and the one kept, with a
    // payload and a cell each.
    EXPECT_EQ(allocation, start + 2 * 7);
    typenode *emptied = kept;
    copylist(nullptr, &emptied, sizeof(record));
    EXPECT_EQ(emptied, nullptr);
    deletelist(&source);
    deletelist(&destination);
    deletelist(&kept);
    EXPECT_EQ(allocation, start);
}

// What a run does when an append finds no memory: its standard output goes to `out`.
void appendwithoutmemory(const fs::path &dir, const fs::path &out, int failat) {
    startheadless();
    host_setroots(dir.c_str(), dir.c_str());
    // abort ends the child by a signal, so a failed redirection cannot pass for the expected exit
    // with status 1.
    if (freopen(out.c_str(), "w", stdout) == nullptr) abort();
    typenode *head = nullptr;
    record r = rec(1);
    // Armed right before the append, so that allocations made while the platform starts do not use
    // up the count.
    mymalloc_failat(failat);
    addnode(&r, &head, sizeof r);
}

// Out of memory: the message on standard output, then the end with status 1.
TEST(ListsDeathTest, AppendWithoutMemoryEndsTheProgramWithItsMessage) {
    struct failcase {
        const char *name;
        int failat; // 1: the payload, 2: the cell
        int needed;
    };
    static_assert(sizeof(record) != sizeof(typenode), "the two sizes must tell the failures apart");
    const failcase cases[] = {{"payload", 1, (int)sizeof(record)},
                              {"cell", 2, (int)sizeof(typenode)}};
    scratchdir scratch("misc");
    const fs::path dir = scratch.dir;
    for (const failcase &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path out = dir / "stdout.txt";
        // The death test runs the call in a child process, so neither the redirected output nor
        // the exit touches this one. The empty pattern accepts whatever is on standard error; the
        // message is read from the file, which each child opens anew for writing.
        EXPECT_EXIT(appendwithoutmemory(dir, out, c.failat), ::testing::ExitedWithCode(1), "");
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(readfile(out), "ERROR!!!!!!!\n\t not enough memory.\n\t I needed " +
                                     std::to_string(c.needed) + "\n\t exiting...\n");
    }
}

// --- Numbers ---

class Numbers : public ::testing::Test {
  protected:
    // Fills the sine table once, before the first test of the suite; the sine and cosine checks
    // read it.
    static void SetUpTestSuite() { generatesines(); }
};

TEST_F(Numbers, SineAndCosineComeFromTheTableOfWholeDegrees) {
    EXPECT_EQ(sintable[0], 0.0f);
    EXPECT_EQ(sintable[90], 1.0f);
    EXPECT_EQ(sintable[30], (float)sin(30 * 3.141592653589793 / 180.0));
    struct anglecase {
        int16_t angle;
        float sine, cosine;
    };
    // Compared exactly, not within a tolerance. The cosine of 90 degrees worked out in doubles is
    // about 6e-17, so expecting sintable[0] holds it to the table's true zero. Angles beyond a
    // quarter turn use its entries with a sign: 120 gives sine 60 and minus sine 30.
    const anglecase cases[] = {
        {0, 0.0f, 1.0f},
        {90, 1.0f, sintable[0]},
        {120, sintable[60], -sintable[30]},
        {180, 0.0f, -1.0f},
        {270, -1.0f, sintable[0]},
        {300, -sintable[60], sintable[30]},
        {360, 0.0f, 1.0f},
        {450, 1.0f, sintable[0]},
        {-90, -1.0f, sintable[0]},
        {-60, -sintable[60], sintable[30]},
    };
    for (const anglecase &c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(mysin(c.angle), c.sine);
        EXPECT_EQ(mycos(c.angle), c.cosine);
    }
    const double pi = 3.141592653589793;
    // Two full turns each way, so negative angles and those past 360 are reduced too. ASSERT stops
    // at the first wrong angle.
    for (int a = -720; a <= 720; a++) {
        ASSERT_NEAR(mysin((int16_t)a), sin(a * pi / 180.0), 1e-6) << a;
        ASSERT_NEAR(mycos((int16_t)a), cos(a * pi / 180.0), 1e-6) << a;
    }
}

TEST_F(Numbers, ArctangentGivesWholeDegreesFromZeroTo360) {
    struct directioncase {
        int16_t dx, dy, angle;
    };
    // The fraction is dropped before the quadrant is added: (100, -1) lies at -0.57 degrees, which
    // becomes 0 and then 360, not 359. Likewise (-100, 1) gives 180, not 179. No direction at all,
    // (0, 0), gives 0.
    const directioncase cases[] = {
        {0, 0, 0},       {5, 0, 0},      {-5, 0, 180},     {0, 5, 90},
        {0, -5, 270},    {1, 1, 45},     {-1, 1, 135},     {-1, -1, 225},
        {1, -1, 315},    {100, -1, 360}, {100, 1, 0},      {-100, 1, 180},
        {-100, -1, 180}, {3, 4, 53},     {-32768, 1, 180}, {32767, -32768, 315},
    };
    for (const directioncase &c : cases)
        EXPECT_EQ(myarctan(c.dx, c.dy), c.angle) << c.dx << ", " << c.dy;
}

TEST_F(Numbers, PowerWrapsInSixteenBits) {
    struct powercase {
        int16_t x, n, result;
    };
    // Results keep their low sixteen bits as a signed number: 10^5 is 100000, less 131072 gives
    // -31072, and 2^16 leaves 0. A power of 0 gives 1, even for 0.
    const powercase cases[] = {
        {3, 0, 1},       {0, 0, 1},  {2, 10, 1024}, {10, 5, -31072},
        {2, 15, -32768}, {2, 16, 0}, {-2, 3, -8},   {7, 1, 7},
    };
    for (const powercase &c : cases) EXPECT_EQ(mypow(c.x, c.n), c.result) << c.x << "^" << c.n;
}

TEST_F(Numbers, StringLengthCountsToTheFirstZero) {
    EXPECT_EQ(stringlen(""), 0);
    EXPECT_EQ(stringlen("abc"), 3);
    EXPECT_EQ(stringlen("a\0bc"), 1);
}

TEST_F(Numbers, ScrambleTwiceGivesBackAll32Bytes) {
    // One byte longer than the scramble's 32, so that the last byte shows a write past the end.
    char text[33], pattern[32];
    for (int i = 0; i < 32; i++) {
        text[i] = (char)(i * 7 + 1);
        // No pattern byte is zero for i below 32, so the scramble must change each byte: the zero
        // at index 3 becomes 0xA6.
        pattern[i] = (char)(0xA5 ^ i);
    }
    text[3] = 0; // bytes after a zero are scrambled too
    text[32] = 'z';
    char original[33];
    memcpy(original, text, sizeof text);
    xor32(text, pattern);
    for (int i = 0; i < 32; i++) ASSERT_EQ(text[i], (char)(original[i] ^ pattern[i])) << i;
    EXPECT_EQ(text[32], 'z') << "exactly 32 bytes";
    xor32(text, pattern);
    EXPECT_EQ(memcmp(text, original, sizeof text), 0);
}

TEST_F(Numbers, TheGeneratorRepeatsItsSequenceOnEveryMachine) {
    // The classic linear congruential generator: a recording made anywhere replays anywhere.
    mysrand(1);
    // Literal numbers pin the sequence itself; comparing two runs from one seed, as below, would
    // pass for any repeatable generator.
    const int16_t first[] = {16838, 5758, 10113, 17515, 31051};
    for (int16_t expected : first) EXPECT_EQ(myrand(), expected);
    mysrand(12345);
    std::vector<int16_t> a, b;
    for (int i = 0; i < 100; i++) a.push_back(myrand());
    mysrand(12345);
    for (int i = 0; i < 100; i++) b.push_back(myrand());
    EXPECT_EQ(a, b);
    for (int i = 0; i < 10000; i++) {
        int16_t r = myrand();
        ASSERT_GE(r, 0);
        // The largest number, 32767, gives 32767 * 7 / 32768 = 6, so the bound itself is not
        // reached.
        int32_t d = randomdraw(7);
        ASSERT_GE(d, 0);
        ASSERT_LT(d, 7);
    }
    // A draw of n is myrand() * n / 32768 of the next number.
    mysrand(1);
    // 168380 / 32768 is 5 after the division drops its remainder. The next line expects 175 from
    // the second number of the sequence, so a draw must use up exactly one.
    EXPECT_EQ(randomdraw(10), 16838 * 10 / 32768);
    EXPECT_EQ(randomdraw(1000), 5758 * 1000 / 32768);
}

} // namespace
