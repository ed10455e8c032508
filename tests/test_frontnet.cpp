// The NETWORK GAME screens as a player meets them, run headless: reached from the menus after a
// fade to black, and from the command line (--host with a guest that joins), each stands on the
// menus' backdrop in the menus' palette, its plates and text inside the screen; the screen
// after a match is the count of wins, drawn as the panels draw it; the match is kept as a replay
// the list names NETWORK.
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "front/panels.h"
#include "front/replays.h"
#include "game/gameplay.h"
#include "game/replayfile.h"
#include "platform/host_scale.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

// A UDP socket bound on the loopback to a port of the system's choosing: left open, nothing
// answers on it; closed, the port is free for a moment.
struct loopbackport {
    int fd = -1;
    uint16_t port = 0;
    loopbackport() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr *)&a, sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, (sockaddr *)&a, &n);
        port = ntohs(a.sin_port);
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~loopbackport() { close(); }
};

fs::path framefile(const fs::path &dir, long frame) {
    char name[32];
    snprintf(name, sizeof name, "frame%06ld.ppm", frame);
    return dir / name;
}

// A surface as the screen shows it in the palette on screen: the DAC's six bits a component,
// widened as a dumped frame widens them.
std::vector<uint8_t> rgbof(const uint8_t *surface) {
    std::vector<uint8_t> rgb(64000 * 3);
    for (int p = 0; p < 64000; p++) {
        const typecolor &c = screenpalette[surface[p]];
        rgb[3 * p] = dac_to8(c.red >> 2);
        rgb[3 * p + 1] = dac_to8(c.green >> 2);
        rgb[3 * p + 2] = dac_to8(c.blue >> 2);
    }
    return rgb;
}

// How a frame stands against the backdrop: the pixels that are the backdrop's, and the columns
// of the others (what the screen drew over it).
struct typeover {
    int same = 0, drawn = 0, left = 320, right = -1;
};
typeover overbackdrop(const std::vector<uint8_t> &frame, const std::vector<uint8_t> &backdrop) {
    typeover o;
    for (int p = 0; p < 64000 && frame.size() == backdrop.size(); p++) {
        if (memcmp(&frame[3 * p], &backdrop[3 * p], 3) == 0) {
            o.same++;
            continue;
        }
        o.drawn++;
        o.left = std::min(o.left, p % 320);
        o.right = std::max(o.right, p % 320);
    }
    return o;
}

// The screens are drawn in the test's own process too, on the same data, to give the backdrop
// (and a whole screen) as the game shows them.
class NetScreens : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!havedata()) return;
        scratch = std::make_unique<scratchdir>("frontnet-runs");
        ASSERT_TRUE(startgameonce(SPELLSTACK_TEST_DATADIR, "frontnet-own"));
        panel_backdrop();
        backdrop = rgbof(background);
    }
    static void TearDownTestSuite() { scratch.reset(); }
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    }

    // A screen on the backdrop: most of it is the backdrop, something is drawn over it, and all
    // that is drawn stands between the panels' margins.
    static void expectonbackdrop(const fs::path &file) {
        const std::vector<uint8_t> frame = dumpedframe(file);
        ASSERT_FALSE(frame.empty()) << file << " is no frame";
        const typeover o = overbackdrop(frame, backdrop);
        EXPECT_GT(o.same, 64000 / 2) << "the screen is not on the menus' backdrop";
        EXPECT_GT(o.drawn, 400) << "nothing is drawn over the backdrop";
        EXPECT_GE(o.left, 8) << "the screen's text runs off its left edge";
        EXPECT_LT(o.right, 312) << "the screen's text runs off its right edge";
    }

    static std::unique_ptr<scratchdir> scratch;
    static std::vector<uint8_t> backdrop;
};
std::unique_ptr<scratchdir> NetScreens::scratch;
std::vector<uint8_t> NetScreens::backdrop;

// The backdrop the screens are checked against is a picture, not black: a black screen fails.
TEST_F(NetScreens, TheBackdropIsNoBlackScreen) {
    std::vector<uint8_t> blackframe(64000 * 3, 0);
    EXPECT_LT(overbackdrop(blackframe, backdrop).same, 64000 / 2);
}

// Reached from the menus, after the fade to black that ends the new-game menu: the network
// menu, again after the ONLINE screen (which ends in a fade), the port to type, the wait for a
// guest with this machine's addresses, the address to type, the connecting, the error that the
// join meets (a host that never answers) on its plate, and the menu after it.
TEST_F(NetScreens, FromTheMenusEveryScreenStandsOnTheBackdrop) {
    loopbackport silent; // nobody answers there: the join gives up after 10 s of frames
    loopbackport free;   // the host waits there
    free.close();
    // A port typed over the one a field offers: four Backspaces, then the digits (a digit's key
    // by its scan code: 2 for "1" .. 11 for "0"), from `frame` on.
    std::string script;
    auto typeport = [&](int frame, uint16_t port) {
        for (int k = 0; k < 4; k++, frame += 10)
            script += std::to_string(frame) + " tap back space\n";
        for (char c : std::to_string(port)) {
            script += std::to_string(frame) + " tap " +
                      std::to_string(c == '0' ? 11 : c - '0' + 1) + "\n";
            frame += 10;
        }
    };
    // The intro skipped, NEW GAME, NETWORK GAME; ONLINE and back; HOST A GAME, its port typed,
    // the wait cancelled; JOIN A GAME, the silent port typed after "127.0.0.1:".
    script = "200 tap Esc\n500 tap Enter\n800 tap Down\n830 tap Down\n860 tap Down\n"
             "890 tap Enter\n960 tap Enter\n1000 tap Esc\n1050 tap Down\n1060 tap Enter\n";
    typeport(1070, free.port);
    script += "1180 tap Enter\n1240 tap Esc\n1280 tap Down\n1290 tap Enter\n";
    typeport(1300, silent.port);
    script += "1410 tap Enter\n2300 tap Esc\n2400 end\n";
    const fs::path dir = scratch->dir / "menus";
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "frames");
    writefile(dir / "script.txt", script);
    const runresult r =
        rungame(dir / "home",
                {"--script", (dir / "script.txt").string(), "--dump-frames",
                 (dir / "frames").string() + ":950,1040,1170,1230,1400,1470,2250,2350"},
                dir, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const struct {
        long frame;
        const char *screen;
    } screens[] = {{950, "network menu"},       {1040, "network menu after ONLINE"},
                   {1170, "host: the port"},    {1230, "host: waiting"},
                   {1400, "join: the address"}, {1470, "connecting"},
                   {2250, "the error"},         {2350, "network menu again"}};
    for (const auto &s : screens) {
        SCOPED_TRACE(s.screen);
        expectonbackdrop(framefile(dir / "frames", s.frame));
    }
    // The error's plate covers more of the backdrop than the connecting screen's one line.
    const typeover connecting =
        overbackdrop(dumpedframe(framefile(dir / "frames", 1470)), backdrop);
    const typeover error = overbackdrop(dumpedframe(framefile(dir / "frames", 2250)), backdrop);
    EXPECT_GT(error.drawn, connecting.drawn + 200 * 30) << "the error has no plate";
}

// From the command line: a host that waits for a guest, which joins with the CPU playing and
// wins; the host's screens stand on the backdrop, the one after the match (reached after the
// match's own palette) is the panels' drawing of the count of wins, and the match is kept as a
// replay of a network match.
TEST_F(NetScreens, FromTheCommandLineTheHostWaitsOnTheBackdropAndCountsWins) {
    const fs::path dir = scratch->dir / "host";
    for (const char *who : {"alice", "bob"}) fs::create_directories(dir / who / "home");
    fs::create_directories(dir / "frames");
    // The host's person presses nothing and loses; the run ends on the screen after the match,
    // which waits for a key that never comes.
    writefile(dir / "script.txt", "0 clock 4242\n");
    loopbackport free;
    const uint16_t port = free.port;
    free.close();
    runresult host, guest;
    std::thread hosting([&] {
        host = rungame(dir / "alice" / "home",
                       {"--host", std::to_string(port), "--name", "Alice", "--script",
                        (dir / "script.txt").string(), "--dump-frames",
                        (dir / "frames").string() + ":1", "--hash-frames",
                        (dir / "frames.txt").string()},
                       dir / "alice", 120);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    guest =
        rungame(dir / "bob" / "home",
                {"--join", "127.0.0.1:" + std::to_string(port), "--match", "cpu", "--name", "Bob"},
                dir / "bob", 120);
    hosting.join();
    ASSERT_EQ(guest.status, 0) << guest.err;
    ASSERT_EQ(host.status, 0) << host.err;
    std::smatch winner;
    ASSERT_TRUE(std::regex_search(guest.out, winner, std::regex("demo: winner (left|right)")))
        << guest.out;
    const bool hostwon = winner[1] == "left";

    {
        SCOPED_TRACE("waiting for a guest");
        expectonbackdrop(framefile(dir / "frames", 1));
    }
    // The last frame shown (the screen the run ended on) and its hash.
    const std::string hashes = readfile(dir / "frames.txt");
    std::smatch line;
    ASSERT_TRUE(std::regex_search(hashes, line, std::regex("(\\d+) ([0-9a-f]{16})\n$"))) << hashes;
    const long last = std::stol(line[1]);
    ASSERT_GT(last, 1000) << "no frame after the match";
    // The screen after the match: this side's result, and each player's wins under their names
    // (left board first), exactly as the panels draw it.
    typepanelview v;
    v.title = hostwon ? "YOU WIN" : "YOU LOSE";
    v.rows = {hostwon ? "WINS  Alice 1 - 0 Bob" : "WINS  Alice 0 - 1 Bob"};
    v.prompts = {{"Enter", "another match"}, {"Esc", "leave"}};
    std::vector<uint8_t> expected(64000);
    panel_view(v, expected.data());
    uint64_t h = 14695981039346656037ull; // FNV-1a, 64 bits, as --hash-frames hashes a frame
    for (uint8_t b : rgbof(expected.data())) h = (h ^ b) * 1099511628211ull;
    char want[17];
    snprintf(want, sizeof want, "%016llx", (unsigned long long)h);
    EXPECT_EQ(line[2].str(), want)
        << "frame " << last << " is not the count of wins on the backdrop";

    // Each side keeps the match as a network match's replay, in the format that knows one.
    for (const char *who : {"alice", "bob"}) {
        SCOPED_TRACE(who);
        const std::vector<uint8_t> file =
            readbytes(dir / who / "home" / "replays" / "00000001.rpl");
        typereplay kept;
        ASSERT_EQ(replay_decode(file.data(), file.size(), &kept), "");
        EXPECT_EQ(file[8], 3) << "the format version";
        EXPECT_EQ(kept.mode, replay_network);
        EXPECT_EQ(replays_modetext(kept), "NETWORK");
    }
}

// A table's row (the leaderboard's): each cell is cut to end before the next column, and the
// last, set to end at the plate's edge, ends there; nothing is drawn in the gaps between.
TEST_F(NetScreens, ATablesCellsStayInTheirColumns) {
    typepanelview v;
    v.title = "T";
    v.columns = {14, 38, 136, -306};
    v.rows = {"12345.\tWWWWWWWWWWWWWWWWWWWW\t1662 +- 580 PLATINUM? AND MORE TEXT\t9999"};
    typepanelview blank = v;
    blank.rows = {"\t\t\t"};
    panel_view(v, backbuffer);
    const std::vector<uint8_t> table = rgbof(backbuffer);
    panel_view(blank, backbuffer);
    const std::vector<uint8_t> plates = rgbof(backbuffer);
    int ink = 0;
    for (size_t p = 0; p < table.size() / 3; p++) {
        if (memcmp(&table[3 * p], &plates[3 * p], 3) == 0) continue;
        const int x = (int)(p % 320);
        ink++;
        EXPECT_TRUE((x >= 14 && x < 34) || (x >= 38 && x < 132) || (x >= 136 && x < 306))
            << "ink at column " << x;
    }
    EXPECT_GT(ink, 200) << "the row's cells are not drawn";
}

// Every kind of match by the name the list and the statistics give it.
TEST(ReplayKinds, TheListNamesEveryKindOfMatch) {
    const struct {
        uint8_t mode;
        int16_t level;
        const char *text;
    } kinds[] = {{replay_scenario, 3, "STORY LEVEL 3"}, {replay_two, 0, "TWO PLAYERS"},
                 {replay_practice, 0, "PRACTICE"},      {replay_cpu, 5, "CPU LEVEL 5"},
                 {replay_demo, 7, "DEMO LEVEL 7"},      {replay_network, 0, "NETWORK"},
                 {replay_network, 4, "NETWORK"},        {replay_online, 0, "ONLINE"}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.text);
        typereplay r;
        r.mode = k.mode;
        r.record.start.level = k.level;
        EXPECT_EQ(replays_modetext(r), k.text);
    }
}

} // namespace
