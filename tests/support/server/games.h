// Headless games of a test playing online: each with a home and a folder of its own, started
// with --online and the options asked for, against a server (or a relay in front of it) on
// loopback, with its match's state hashes and replay file written where the test reads them.
// Header-only: it needs the game's program and data set, which each test program names. Nothing
// here asserts.
#pragma once

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/kit.h"

struct onlinegame {
    std::string name;
    std::filesystem::path dir;
    runningprogram running;
    runresult result;
    std::string hashes;          // --hash-ticks: "<frame> <hash>" a line
    std::vector<uint8_t> record; // --match-file: the match as a replay file

    // Starts the game: --online and what follows it, against HOST:PORT on loopback, as name.
    void start(const std::filesystem::path &under, const std::string &who, uint16_t port,
               const std::vector<std::string> &online) {
        name = who;
        dir = under / who;
        std::filesystem::create_directories(dir / "home");
        std::vector<std::string> args = {"--server",     "127.0.0.1:" + std::to_string(port),
                                         "--name",       who,
                                         "--hash-ticks", (dir / "ticks").string(),
                                         "--match-file", (dir / "match.rpl").string()};
        args.insert(args.end(), online.begin(), online.end());
        running = startprogram(gameargs(dir / "home", args), dir);
    }
    // Waits for its end (a game still running after the limit is killed) and reads its files.
    void finish(double seconds = 60) {
        result = waitprogram(running, seconds);
        hashes = readfile(dir / "ticks");
        record = readbytes(dir / "match.rpl");
    }
    // What it has written on standard output so far.
    std::string outsofar() const { return readfile(dir / "stdout"); }
    // The line of its standard output that gives the result, as a demo prints it.
    std::string resultline() const {
        const size_t at = result.out.find("demo: ");
        return at == std::string::npos ? "" : result.out.substr(at, result.out.find('\n', at) - at);
    }
};

// The line a game prints after its result: "online: match N (KIND) against NAME: OUTCOME, won
// or lost; rating R +- D LEAGUE (CHANGE)", taken apart.
struct onlineline {
    bool read = false;
    unsigned match = 0;
    std::string kind, opponent, outcome, won;
    int rating = 0, change = 0;
};
inline onlineline readonlineline(const std::string &out) {
    onlineline l;
    std::smatch m;
    static const std::regex line("online: match (\\d+) \\((\\w+)\\) against ([\\w-]+): (\\w+), "
                                 "([\\w ]+); rating (\\d+) \\+- \\d+ \\w+\\?? \\(([-+]\\d+)\\)");
    if (!std::regex_search(out, m, line)) return l;
    l.read = true;
    l.match = (unsigned)std::stoul(m[1]);
    l.kind = m[2];
    l.opponent = m[3];
    l.outcome = m[4];
    l.won = m[5];
    l.rating = std::stoi(m[6]);
    l.change = std::stoi(m[7]);
    return l;
}

// Waits up to seconds for text to appear on a game's standard output; what it printed.
inline std::string waitoutput(const onlinegame &g, const std::string &text, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string out;
    while (std::chrono::steady_clock::now() < until) {
        out = g.outsofar();
        if (out.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
}

// Where two games' --hash-ticks files part: the first line that differs in each ("" when none).
inline std::string firstdifference(const std::string &a, const std::string &b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
    if (at == a.size() && at == b.size()) return "";
    const size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    return "\"" + a.substr(line, a.find('\n', line) - line) + "\" against \"" +
           b.substr(line, b.find('\n', line) - line) + "\"";
}
