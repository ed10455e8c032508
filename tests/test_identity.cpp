// The installation's key online: made once in the home directory, owner-only, the same key at
// every start after; its signature of a server's challenge verifies, and no other does; a key
// file that is no key is refused with its reason and left as it was.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/identity.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch directory, and SetUp points the host's home at a new, empty
// "home" inside it, so identity_load works on keyfile() there. The scratch member is built before
// SetUp and destroyed after TearDown, so the roots name an existing directory until host_testreset
// lets go of them.
class Identity : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(scratch.dir / "home");
        host_setroots(scratch.dir.c_str(), (scratch.dir / "home").c_str());
    }
    void TearDown() override { host_testreset(); }
    fs::path keyfile() const { return scratch.dir / "home" / identity_file; }
    scratchdir scratch{"identity"};
};

TEST_F(Identity, MadeOnceOwnerOnlyAndTheSameAfter) {
    typeidentity first, again;
    std::string why;
    // The home holds no key file yet, so this load has to make one; the load into again then finds
    // that file and must give the same public key.
    ASSERT_TRUE(identity_load(&first, &why)) << why;
    struct stat st;
    ASSERT_EQ(stat(keyfile().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: 0600
    // is read and write for the owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 42);
    ASSERT_TRUE(identity_load(&again, &why)) << why;
    EXPECT_EQ(memcmp(first.publickey, again.publickey, 32), 0);
    EXPECT_EQ(identity_hex(first.publickey).size(), 64u);
    // Another home, another key.
    fs::remove(keyfile());
    typeidentity other;
    ASSERT_TRUE(identity_load(&other, &why)) << why;
    EXPECT_NE(memcmp(first.publickey, other.publickey, 32), 0);
}

TEST_F(Identity, OnlyTheKeysSignatureOfThatChallengeVerifies) {
    // The bytes not listed are zero, so the two seeds differ in their first byte alone.
    uint8_t seed[32] = {7}, otherseed[32] = {8};
    typeidentity id, other;
    identity_fromseed(seed, &id);
    identity_fromseed(otherseed, &other);
    uint8_t nonce[32], signature[64];
    // The cast wraps modulo 256: k = 20 gives 260, stored as 4.
    for (int k = 0; k < 32; k++) nonce[k] = (uint8_t)(k * 13);
    identity_sign(&id, nonce, signature);
    EXPECT_TRUE(identity_verify(id.publickey, nonce, signature));
    EXPECT_FALSE(identity_verify(other.publickey, nonce, signature)); // another key
    uint8_t changed[32];
    memcpy(changed, nonce, 32);
    // One bit in the last byte, 147 to 146, so a check that stopped short of the nonce's end would
    // fail here.
    changed[31] ^= 1;
    EXPECT_FALSE(identity_verify(id.publickey, changed, signature)); // another challenge
    // This damages the signature in place, so it has to follow the checks that need it whole.
    signature[0] ^= 1;
    EXPECT_FALSE(identity_verify(id.publickey, nonce, signature)); // a damaged signature
}

TEST_F(Identity, AKeyFileThatIsNoKeyIsRefusedAndLeftAlone) {
    uint8_t seed[32] = {1, 2, 3};
    const std::vector<uint8_t> good = identity_encode(seed);
    uint8_t back[32];
    ASSERT_EQ(identity_decode(good.data(), good.size(), back), "");
    EXPECT_EQ(memcmp(back, seed, 32), 0);
    // Each reason is a fragment looked for in the message. The 12 bytes of "another file" must be
    // refused for what they are, not for their length.
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *reason;
    } cases[] = {
        {"empty", {}, "not a key file"},
        {"another file", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}, "not a key file"},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), "not 42 bytes"},
        {"longer",
         [&] {
             std::vector<uint8_t> b = good;
             b.push_back(0);
             return b;
         }(),
         "not 42 bytes"},
        {"a later version",
         [&] {
             std::vector<uint8_t> b = good;
             // Length and leading bytes stay good, so the version in byte 8 is the one thing left
             // to refuse.
             b[8] = 2;
             return b;
         }(),
         "version 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writefile(keyfile(), c.bytes));
        typeidentity id;
        std::string why;
        EXPECT_FALSE(identity_load(&id, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(why.find("online.key"), std::string::npos) << why;
        EXPECT_EQ(readbytes(keyfile()), c.bytes); // the file is not replaced
    }
}

} // namespace
