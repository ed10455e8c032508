// Replays as a player meets them, run headless from key scripts: every kind of match kept and
// played back frame for frame (from the command line and from the browser), the viewer's
// controls, playing on from a moment, the statistics one key from a result, the video export;
// and in the test's own process the keeping of the newest fifty and every starred one, and a
// full disk that never costs a replay.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "front/play.h"
#include "front/replays.h"
#include "game/gameplay.h"
#include "game/matchrecord.h"
#include "game/replayfile.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

// The hashes of a --hash-frames file, without their frame numbers.
std::vector<std::string> hashes(const fs::path &file) {
    std::vector<std::string> out;
    const std::string text = readfile(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (size_t space = line.find(' '); space != std::string::npos)
            out.push_back(line.substr(space + 1));
        start = end + 1;
    }
    return out;
}

// Whether `part` stands in `whole` as one unbroken run.
bool contiguous(const std::vector<std::string> &part, const std::vector<std::string> &whole) {
    return !part.empty() &&
           std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// The hashes of what a --replay run showed, without the frame before its first retrace (the
// palette of the start-up, shown once before anything else).
std::vector<std::string> matchframes(const fs::path &file) {
    std::vector<std::string> h = hashes(file);
    if (!h.empty()) h.erase(h.begin());
    return h;
}

typereplay decoded(const fs::path &file) {
    typereplay r;
    const std::vector<uint8_t> bytes = readbytes(file);
    EXPECT_EQ(replay_decode(bytes.data(), bytes.size(), &r), "") << file;
    return r;
}

// The left player drops every piece at once until it loses, the right one does nothing.
std::string losingscript(int until) {
    std::string s = "0 clock 5\n";
    for (int f = 20; f < until; f += 8) s += std::to_string(f) + " tap Space\n";
    return s;
}

class Replays : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
        home = scratch.dir / "home";
        fs::create_directories(home);
    }

    // The game with these arguments, a key script when one is given.
    runresult run(std::vector<std::string> args, const std::string &script = "") {
        if (!script.empty()) {
            const fs::path file = scratch.dir / ("script" + std::to_string(scripts++) + ".txt");
            writefile(file, script);
            args.insert(args.end(), {"--script", file.string()});
        }
        return rungame(home, args, scratch.dir);
    }
    fs::path path(const char *name) { return scratch.dir / name; }

    // The replays in the home, oldest first.
    std::vector<fs::path> kept() {
        std::vector<fs::path> files;
        if (fs::exists(home / "replays"))
            for (const auto &e : fs::directory_iterator(home / "replays"))
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    fs::path newest() {
        std::vector<fs::path> files = kept();
        return files.empty() ? fs::path() : files.back();
    }

    scratchdir scratch{"replays"};
    fs::path home;
    int scripts = 0;
};

struct quickstart {
    const char *what;
    std::vector<std::string> args;
    std::string script;
    uint8_t mode;
};

TEST_F(Replays, EveryKindOfMatchPlaysBackFrameForFrame) {
    std::string practice = "0 clock 7\n";
    for (int f = 10; f < 2000; f += 6) practice += std::to_string(f) + " tap Space\n";
    for (int f = 300; f < 2000; f += 200) practice += std::to_string(f) + " tap Enter\n";
    practice += "2000 tap Esc\n";
    const quickstart cases[] = {
        {"two players", {"--match", "two"}, busyscript(900, true), replay_two},
        {"practice, played again after each loss",
         {"--match", "practice"},
         practice,
         replay_practice},
        {"against the CPU", {"--match", "cpu", "--level", "5"}, busyscript(1500, true), replay_cpu},
        {"a demo", {"--match", "demo", "--level", "12"}, "", replay_demo},
    };
    for (const quickstart &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = kept().size();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--hash-frames", path("live.txt").string(), "--audio-out",
                                 path("live.wav").string()});
        ASSERT_EQ(run(args, c.script).status, 0);
        ASSERT_EQ(kept().size(), before + 1) << "the match was not kept";
        const typereplay r = decoded(newest());
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_GT(r.record.frames, 100u);
        runresult again =
            run({"--replay", newest().string(), "--hash-frames", path("again.txt").string(),
                 "--audio-out", path("again.wav").string()});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.err, "");
        // A quick start shows nothing before its match, and neither does --replay: the two
        // hash files are the same, line for line, and the two sounds byte for byte.
        const std::string live = readfile(path("live.txt"));
        EXPECT_EQ(std::count(live.begin(), live.end(), '\n'), (long)r.record.frames + 1);
        EXPECT_TRUE(live == readfile(path("again.txt"))) << "the replay differs from the match";
        const std::string sound = readfile(path("live.wav"));
        EXPECT_GT(sound.size(), 44u + 4u * r.record.frames * 685);
        EXPECT_TRUE(sound == readfile(path("again.wav"))) << "the replay sounds otherwise";
    }

    // A scenario level, reached through the menus and its story scene: the replay's frames are
    // one run of the live ones.
    const std::string scenario = "0 clock 99\n0 tap Esc\n600 tap Enter\n800 tap Enter\n"
                                 "1000 tap Enter\n1300 tap Esc\n1500 tap Esc\n1700 tap Esc\n"
                                 "1900 tap Esc\n2100 tap Esc\n";
    ASSERT_EQ(run({"--hash-frames", path("live.txt").string()}, scenario).status, 0);
    const typereplay r = decoded(newest());
    EXPECT_EQ(r.mode, replay_scenario);
    EXPECT_EQ(r.record.start.level, 1);
    ASSERT_EQ(
        run({"--replay", newest().string(), "--hash-frames", path("again.txt").string()}).status,
        0);
    const std::vector<std::string> frames = matchframes(path("again.txt"));
    EXPECT_EQ(frames.size(), r.record.frames);
    EXPECT_TRUE(contiguous(frames, hashes(path("live.txt"))));
}

TEST_F(Replays, TheBrowserShowsTheMatchAsPlayedKeepsAndDeletes) {
    ASSERT_EQ(run({"--match", "demo", "--level", "3"}).status, 0);
    ASSERT_EQ(run({"--match", "two"}, busyscript(400, true)).status, 0);
    ASSERT_EQ(kept().size(), 2u);
    const fs::path demo = kept()[0], two = kept()[1];
    ASSERT_EQ(run({"--replay", two.string(), "--hash-frames", path("replay.txt").string()}).status,
              0);
    const long n = (long)decoded(two).record.frames;

    // REPLAYS is the main menu's eighth entry: up twice from the first, past QUIT. The newest
    // replay is chosen first; it is watched to its end, where the viewer holds it; then it is
    // starred, and the older one below it deleted.
    const long watched = 700, end = watched + 16 + n + 60;
    std::string s =
        "0 clock 1\n0 tap Esc\n600 tap Up\n610 tap Up\n620 tap Enter\n" + std::to_string(watched) +
        " tap Enter\n" + std::to_string(end) + " tap Space\n" + std::to_string(end + 60) +
        " tap k\n" + std::to_string(end + 80) + " tap Down\n" + std::to_string(end + 100) +
        " tap Delete\n" + std::to_string(end + 120) + " tap Enter\n" + std::to_string(end + 140) +
        " tap Tab\n" + std::to_string(end + 200) + " tap Esc\n";
    runresult r = run(
        {"--hash-frames", path("browser.txt").string(), "--record", path("record.txt").string()},
        s);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> frames = matchframes(path("replay.txt")),
                                   shown = hashes(path("browser.txt"));
    EXPECT_TRUE(contiguous(frames, shown))
        << "the browser's viewer did not show the match's frames";
    // Its statistics come from replaying it unseen: none of its frames is shown again, and no
    // time passes (the run ends as the last key, Esc, is let go).
    EXPECT_EQ(std::count(shown.begin(), shown.end(), frames[frames.size() / 2]), 1);
    const std::string record = readfile(path("record.txt"));
    EXPECT_NE(record.find("\n" + std::to_string(end + 201) + " end\n"), std::string::npos)
        << "the run did not end with its last key's release";
    ASSERT_EQ(kept().size(), 1u) << "the older replay was not deleted";
    EXPECT_EQ(kept()[0], two);
    EXPECT_FALSE(fs::exists(demo));
    EXPECT_TRUE(decoded(two).kept) << "the watched replay was not starred";
}

TEST_F(Replays, TheViewerPausesStepsAFrameAndRestarts) {
    ASSERT_EQ(run({"--match", "two"}, busyscript(500, true)).status, 0);
    const fs::path file = newest();
    ASSERT_EQ(run({"--replay", file.string(), "--hash-frames", path("plain.txt").string()}).status,
              0);
    const std::vector<std::string> plain = matchframes(path("plain.txt"));
    const std::vector<std::string> all = hashes(path("plain.txt")); // the black frame too
    // Paused at 100, one frame on at 130, playing on at 160, fast at 180, restarted at 250.
    runresult r = run({"--replay", file.string(), "--hash-frames", path("viewed.txt").string()},
                      "100 tap Space\n130 tap Right\n160 tap Space\n180 tap f\n250 tap r\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::set<std::string> match(all.begin(), all.end());
    std::vector<std::string> shown; // the match's frames as they came
    std::string kinds;              // "m" for a run of the match's frames, "o" of the pause's
    for (const std::string &h : matchframes(path("viewed.txt"))) {
        const char kind = match.count(h) ? 'm' : 'o';
        if (kind == 'm' && h != all[0]) shown.push_back(h);
        if (kinds.empty() || kinds.back() != kind) kinds += kind;
    }
    EXPECT_EQ(kinds, "momom") << "paused, one frame, paused again, then on";
    // Before the restart a beginning of the match, then all of it from its first frame.
    ASSERT_GT(shown.size(), plain.size());
    const size_t restart = shown.size() - plain.size();
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), shown.begin() + (long)restart))
        << "the restart did not play the whole replay";
    EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + (long)restart, plain.begin()));
    EXPECT_GT(restart, 150u);
}

TEST_F(Replays, PlayingOnFromAMomentIsKeptAsAReplayOfItsOwn) {
    ASSERT_EQ(run({"--match", "two", "--hash-frames", path("original.txt").string()},
                  busyscript(600, true))
                  .status,
              0);
    const fs::path original = newest();
    // At 150 the keyboard takes over; the left player moves and drops, then leaves.
    runresult r = run({"--replay", original.string(), "--hash-frames", path("onward.txt").string()},
                      "150 tap Enter\n170 tap a\n180 tap a\n190 down Space\n200 up Space\n"
                      "260 tap d\n400 tap Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(kept().size(), 2u);
    const typereplay onward = decoded(newest());
    EXPECT_EQ(onward.mode, replay_two);
    EXPECT_GT(onward.fromframe, 140u);
    EXPECT_LT(onward.fromframe, 150u);
    EXPECT_NE(readfile(path("onward.txt")), readfile(path("original.txt")))
        << "the keyboard did not take the match over";
    ASSERT_EQ(
        run({"--replay", newest().string(), "--hash-frames", path("again.txt").string()}).status,
        0);
    EXPECT_TRUE(readfile(path("onward.txt")) == readfile(path("again.txt")))
        << "the match played on does not play back as it was played";
    const std::vector<std::string> a = hashes(path("original.txt")), b = hashes(path("onward.txt"));
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + onward.fromframe, b.begin()))
        << "up to the moment it is the original";
}

TEST_F(Replays, StatisticsOneKeyFromTheResultLeaveTheMatchAsItWas) {
    // The left player loses; Tab opens the statistics, Esc closes them, Enter goes on.
    runresult r = run({"--match", "two", "--hash-frames", path("live.txt").string()},
                      losingscript(1200) + "1400 tap Tab\n1450 tap Esc\n1500 tap Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const typereplay kept = decoded(newest());
    EXPECT_EQ(kept.record.result, 2) << "the left player lost";
    ASSERT_EQ(
        run({"--replay", newest().string(), "--hash-frames", path("again.txt").string()}).status,
        0);
    const std::vector<std::string> live = hashes(path("live.txt")),
                                   again = hashes(path("again.txt"));
    const std::set<std::string> replayed(again.begin(), again.end());
    std::vector<std::string> extra, rest;
    for (const std::string &h : live) (replayed.count(h) ? rest : extra).push_back(h);
    EXPECT_EQ(extra.size(), 1u) << "one picture: the statistics screen";
    EXPECT_EQ(rest, again) << "the match went on as it would have without the statistics";
}

// A replay never acts on the watcher's machine: the F12s and F9s recorded in it save no picture
// and rewrite no setting there, whether it is watched, exported or its statistics gathered; and
// its sound is the match's own (here its music, turned off and on again by its F9s), whatever
// the watcher's settings say.
TEST_F(Replays, AReplayNeverActsOnTheWatchersMachine) {
    const std::string script =
        "0 clock 11\n100 tap f9\n200 tap f12\n300 tap f9\n420 tap f12\n" + busyscript(500, true);
    ASSERT_EQ(run({"--match", "two", "--audio-out", path("live.wav").string()}, script).status, 0);
    ASSERT_TRUE(fs::exists(home / "shot0001.pcx")) << "the live match saves its pictures";
    const fs::path replay = scratch.dir / "match.rpl";
    fs::copy_file(newest(), replay);

    // Another player's home, the music off in its settings.
    home = scratch.dir / "watcher";
    fs::create_directories(home / "replays");
    writefile(home / "settings.ini", "music = no\n");
    fs::copy_file(replay, home / "replays" / "00000001.rpl");
    const std::string settings = readfile(home / "settings.ini");
    const fs::path wav = path("watched.wav");
    ASSERT_EQ(run({"--replay", replay.string(), "--audio-out", wav.string()}).status, 0);
    EXPECT_TRUE(readbytes(wav) == readbytes(path("live.wav")))
        << "the replay sounds as its live match did";
    // The browser's statistics of it (Tab), then out.
    ASSERT_EQ(run({}, "200 tap Esc\n500 tap Up\n530 tap Up\n560 tap Enter\n800 tap Tab\n"
                      "1000 tap Esc\n1100 tap Esc\n1300 tap Down\n1330 tap Enter\n")
                  .status,
              0);
    if (system("ffmpeg -version >/dev/null 2>&1") == 0) {
        EXPECT_EQ(run({"--replay", replay.string(), "--export", path("clip.gif").string()}).status,
                  0);
    }
    std::string pictures;
    for (const auto &e : fs::directory_iterator(home))
        if (e.path().extension() == ".pcx") pictures += e.path().filename().string() + " ";
    EXPECT_EQ(pictures, "") << "pictures in the watcher's home";
    EXPECT_EQ(readfile(home / "settings.ini"), settings) << "the watcher's settings changed";
}

TEST_F(Replays, ARefusedReplayIsSaidSoAndEndsTheRun) {
    ASSERT_EQ(run({"--match", "two"}, busyscript(200, true)).status, 0);
    std::vector<uint8_t> bytes = readbytes(newest());
    bytes[200] ^= 1;
    writefile(path("damaged.rpl"), bytes);
    runresult r = run({"--replay", path("damaged.rpl").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged.rpl cannot be played: damaged (its checksum is wrong)"),
              std::string::npos)
        << r.err;
    r = run({"--replay", path("nowhere.rpl").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
    r = run({"--match", "two", "--export", path("x.mp4").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--export goes with --replay"), std::string::npos) << r.err;
}

TEST_F(Replays, ReplayTakesABareNameOfTheFolderAndNeverWaitsOnAFifo) {
    ASSERT_EQ(run({"--match", "two"}, busyscript(200, true)).status, 0);
    const fs::path file = newest();
    ASSERT_EQ(run({"--replay", file.string(), "--hash-frames", path("path.txt").string()}).status,
              0);
    // The run's directory holds no such file: the name is the folder's.
    ASSERT_FALSE(fs::exists(fs::current_path() / file.filename()));
    runresult r =
        run({"--replay", file.filename().string(), "--hash-frames", path("name.txt").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readfile(path("name.txt")) == readfile(path("path.txt")));
    r = run({"--replay", "00000077.rpl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open 00000077.rpl"), std::string::npos) << r.err;
    // A FIFO is refused at once, whether named by its path or as one of the folder's (which
    // holds no replay of that name then).
    ASSERT_EQ(mkfifo((home / "replays" / "00000009.rpl").c_str(), 0644), 0);
    const struct {
        std::string given, said;
    } fifos[] = {{(home / "replays" / "00000009.rpl").string(), "it is not a regular file"},
                 {"00000009.rpl", "cannot open 00000009.rpl"}};
    for (const auto &c : fifos) {
        SCOPED_TRACE(c.given);
        r = rungame(home, {"--replay", c.given}, scratch.dir, 20);
        EXPECT_EQ(r.killedby, 0) << "it waited on the FIFO";
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    r = run({"--help"});
    EXPECT_NE(r.out.find("replays folder"), std::string::npos);
}

// The video of a short replay, through ffmpeg: its length, frame rate and pictures are the
// replay's; without ffmpeg the run says so.
TEST_F(Replays, ExportMakesAVideoOfTheReplay) {
    if (system("ffmpeg -version >/dev/null 2>&1") != 0 ||
        system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs ffmpeg and ffprobe";
    ASSERT_EQ(run({"--match", "two"}, busyscript(210, true)).status, 0);
    const fs::path file = newest();
    const uint32_t frames = decoded(file).record.frames;
    ASSERT_EQ(
        run({"--replay", file.string(), "--dump-frames", path("frames:96-106").string()}).status,
        0);
    for (const char *name : {"clip.mp4", "clip.webm", "clip.gif"}) {
        SCOPED_TRACE(name);
        runresult r = run({"--replay", file.string(), "--export", path(name).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("export: "), std::string::npos);
        EXPECT_NE(r.out.find("x real time"), std::string::npos);
        const fs::path probe = path("probe.txt");
        const std::string command =
            "ffprobe -v error -select_streams v:0 -count_frames "
            "-show_entries stream=r_frame_rate,nb_read_frames,width,height "
            "-show_entries format=duration -of default=noprint_wrappers=1 " +
            path(name).string() + " >" + probe.string();
        ASSERT_EQ(system(command.c_str()), 0);
        const std::string info = readfile(probe);
        const bool gif = std::string(name).find(".gif") != std::string::npos;
        EXPECT_NE(info.find(gif ? "r_frame_rate=35/1" : "r_frame_rate=70/1"), std::string::npos)
            << info;
        EXPECT_NE(info.find("width=640\nheight=400"), std::string::npos) << info;
        EXPECT_NE(info.find("nb_read_frames=" + std::to_string(gif ? (frames + 1) / 2 : frames)),
                  std::string::npos)
            << info;
        const size_t at = info.find("duration=");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(info.substr(at + 9)), frames / 70.0, 0.03) << info;
        // The sound: AAC in the MP4, Opus in the WebM, none in the GIF.
        const std::string sound = "ffprobe -v error -select_streams a -show_entries "
                                  "stream=codec_name,sample_rate,channels -of "
                                  "default=noprint_wrappers=1 " +
                                  path(name).string() + " >" + probe.string();
        ASSERT_EQ(system(sound.c_str()), 0);
        const std::string audio = readfile(probe);
        if (gif) {
            EXPECT_EQ(audio, "");
        } else {
            const bool mp4 = std::string(name).find(".mp4") != std::string::npos;
            EXPECT_EQ(audio, std::string("codec_name=") + (mp4 ? "aac" : "opus") +
                                 "\nsample_rate=48000\nchannels=2\n");
        }
    }
    // The video's sound is the replay's from its first frame on: decoded, it matches the sound
    // the replay renders (--audio-out) best where that frame's retrace fell, 48000/70 samples
    // into it, within what the encoder loses.
    ASSERT_EQ(run({"--replay", file.string(), "--audio-out", path("replay.wav").string()}).status,
              0);
    const std::string decode = "ffmpeg -v error -i " + path("clip.mp4").string() +
                               " -map 0:a -f s16le -ac 2 -ar 48000 -y " +
                               path("sound.raw").string();
    ASSERT_EQ(system(decode.c_str()), 0);
    const std::vector<uint8_t> heard = readbytes(path("sound.raw")),
                               rendered = readbytes(path("replay.wav"));
    auto left = [](const std::vector<uint8_t> &b, size_t frame, size_t start) {
        const size_t at = start + 4 * frame;
        return at + 1 < b.size() ? (int16_t)(b[at] | b[at + 1] << 8) : 0;
    };
    // As long as the picture, to the last of AAC's frames of 1024 samples.
    EXPECT_NEAR((double)heard.size() / 4, frames * 48000.0 / 70, 1024);
    const size_t from = 24000, span = 8000; // half a second in
    long lag = -1;
    double nearestsum = 1e18;
    for (long offset = 685 - 1500; offset <= 685 + 1500; offset++) {
        double sum = 0;
        for (size_t k = 0; k < span; k++)
            sum += std::abs(left(heard, from + k, 0) - left(rendered, from + k + offset, 44));
        if (sum < nearestsum) {
            nearestsum = sum;
            lag = offset;
        }
    }
    EXPECT_NEAR(lag, 685, 2) << "the sound is out of step with the picture";
    EXPECT_GT(nearestsum, 0) << "compared with itself";
    // Frame 100 of the video is the replay's frame 100 (shown after 101 retraces), each pixel
    // doubled: of the frames shown around it, that one is nearest to it, within what the
    // encoder and its colour planes lose.
    const std::string command = "ffmpeg -v error -i " + path("clip.mp4").string() +
                                " -vf 'select=eq(n\\,100),scale=320:200:flags=neighbor' "
                                "-frames:v 1 -f rawvideo -pix_fmt rgb24 -y " +
                                path("frame.rgb").string();
    ASSERT_EQ(system(command.c_str()), 0);
    const std::vector<uint8_t> video = readbytes(path("frame.rgb"));
    ASSERT_EQ(video.size(), 64000u * 3);
    int nearest = -1;
    double least = 1e9;
    for (int k = 96; k <= 106; k++) {
        char name[32];
        snprintf(name, sizeof name, "frame%06d.ppm", k);
        const std::vector<uint8_t> shown = readbytes(path("frames") / name);
        ASSERT_GE(shown.size(), video.size()) << name;
        const uint8_t *rgb = shown.data() + shown.size() - video.size(); // past the PPM header
        long difference = 0;
        for (size_t i = 0; i < video.size(); i++) difference += std::abs(video[i] - rgb[i]);
        const double mean = (double)difference / (double)video.size();
        if (mean < least) {
            least = mean;
            nearest = k;
        }
    }
    EXPECT_EQ(nearest, 101);
    EXPECT_LT(least, 8.0);

    // No ffmpeg on the path: a clear message, and no video.
    const std::string pathbefore = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    runresult r = run({"--replay", file.string(), "--export", path("none.mp4").string()});
    setenv("PATH", pathbefore.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the ffmpeg program is not installed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("none.mp4")));
}

// The entries of a directory, hidden ones too.
std::set<std::string> entries(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// An export stopped by a signal, or cut short, or failed on a full disk, leaves nothing, says
// why, and ends with its own status; none is ever called a success.
TEST_F(Replays, AnExportStoppedOrFailedLeavesNoVideoAndSaysWhy) {
    if (system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs ffmpeg";
    ASSERT_EQ(run({"--match", "demo", "--level", "1"}).status, 0); // some 15,000 frames
    const fs::path file = newest(), out = scratch.dir / "videos";
    fs::create_directories(out);
    const struct {
        const char *what;
        int sig;
        bool group; // as Ctrl+C at a terminal: ffmpeg gets it too
        int status;
    } signals[] = {{"SIGINT", SIGINT, false, 130},
                   {"SIGTERM", SIGTERM, false, 143},
                   {"Ctrl+C at a terminal", SIGINT, true, 130}};
    for (const auto &c : signals) {
        SCOPED_TRACE(c.what);
        fs::create_directories(scratch.dir / "run");
        runningprogram p = startprogram(
            gameargs(home, {"--replay", file.string(), "--export", (out / "clip.mp4").string()}),
            scratch.dir / "run");
        // Once ffmpeg writes (its hidden file is there), and a little more.
        for (int k = 0; k < 200 && entries(out).empty(); k++)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kill(p.pid, c.sig);
        if (c.group) {
            const std::string children = readfile("/proc/" + std::to_string(p.pid) + "/task/" +
                                                  std::to_string(p.pid) + "/children");
            for (long child : {std::atol(children.c_str())})
                if (child > 0) kill((pid_t)child, c.sig);
        }
        runresult r = waitprogram(p, 30);
        EXPECT_EQ(r.killedby, 0) << "it hung";
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.find("export: "), std::string::npos) << "a success was told";
        EXPECT_NE(r.err.find("no video is kept"), std::string::npos) << r.err;
        EXPECT_TRUE(entries(out).empty()) << "a part of the video was left";
    }
    // The run cut short before the replay's end: no success, no video.
    runresult r = run(
        {"--replay", file.string(), "--export", (out / "short.gif").string(), "--frames", "300"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ended before the replay did"), std::string::npos) << r.err;
    EXPECT_TRUE(entries(out).empty());

    // A full disk: a small file system of its own, in a mount namespace.
    runresult probe =
        runprogram({"/usr/bin/unshare", "--mount", "--map-root-user", "/bin/true"}, scratch.dir);
    if (probe.status != 0) {
        printf("no mount namespace here: the full disk is not tried\n");
        return;
    }
    for (const char *name : {"full.mp4", "full.gif"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"/usr/bin/unshare",
                                         "--mount",
                                         "--map-root-user",
                                         "--propagation",
                                         "private",
                                         "/bin/sh",
                                         "-c",
                                         "mount -t tmpfs -o size=512k tmpfs \"$1\" && shift && "
                                         "\"$@\" && exit 0; s=$?; ls -A \"$0\"; exit $s",
                                         out.string(),
                                         out.string()};
        for (const std::string &a :
             gameargs(home, {"--replay", file.string(), "--export", (out / name).string()}))
            args.push_back(a);
        runresult full = runprogram(args, scratch.dir, 60);
        EXPECT_EQ(full.killedby, 0) << "it hung";
        EXPECT_EQ(full.status, 1) << full.err;
        EXPECT_NE(full.err.find("no video is kept"), std::string::npos) << full.err;
        EXPECT_EQ(full.out, "") << "a success was told, or a part of the video was left";
    }
}

// --- In the test's own process: the folder ---

class ReplayFolder : public Replays {
  protected:
    void SetUp() override {
        Replays::SetUp();
        if (IsSkipped()) return;
        std::string script = "0 clock 3\n";
        for (int k = 1; k < 400; k++) script += std::to_string(4 * k) + " tap Esc\n";
        writefile(scratch.dir / "escapes.txt", script);
        ASSERT_TRUE(startheadless({"--data", SPELLSTACK_TEST_DATADIR, "--home", home.string(),
                                   "--script", (scratch.dir / "escapes.txt").string()}));
        initall();
    }
    void TearDown() override {
        host_failwritesafter(-1);
        if (IsSkipped()) return;
        endgraphx();
        kbend();
        host_testreset();
    }
    // A short two-player match, left at its first Esc, kept by the game as every match is.
    void playmatch() { level_play(1); }
    std::string name(int number) {
        char text[16];
        snprintf(text, sizeof text, "%08d.rpl", number);
        return text;
    }
};

TEST_F(ReplayFolder, SixtyMatchesLeaveTheNewestFiftyAndEveryStarredOne) {
    writefile(home / "notes.txt", "not a replay");
    for (int k = 1; k <= 60; k++) {
        playmatch();
        if (k == 3 || k == 10 || k == 20) {
            EXPECT_TRUE(replays_setkept(name(k).c_str(), true));
        }
        if (k == 2) writefile(home / "replays" / name(2), "SSREPLAY damaged");
    }
    fs::create_directories(home / "replays");
    writefile(home / "replays" / "notes.txt", "not a replay either");
    const std::vector<typereplayentry> list = replays_list();
    std::vector<uint32_t> numbers;
    for (const typereplayentry &e : list) numbers.push_back(e.number);
    // Kept: the three starred, the damaged one (never removed to make room) and the newest 50
    // of the rest: 60 down to 11 without 20, then 9.
    std::vector<uint32_t> expected;
    for (uint32_t n = 60; n >= 9; n--)
        if (n != 20 && n != 10) expected.push_back(n);
    for (uint32_t n : {20u, 10u, 3u, 2u}) expected.push_back(n);
    std::sort(expected.rbegin(), expected.rend());
    EXPECT_EQ(numbers, expected) << "newest first";
    EXPECT_EQ(list.size(), 54u);
    for (const typereplayentry &e : list) {
        SCOPED_TRACE(e.name);
        const bool starred = e.number == 3 || e.number == 10 || e.number == 20;
        if (e.number == 2) {
            EXPECT_NE(e.problem, "");
            continue;
        }
        EXPECT_EQ(e.problem, "");
        EXPECT_EQ(e.replay.kept, starred);
        EXPECT_EQ(e.replay.mode, replay_two);
    }
    EXPECT_TRUE(fs::exists(home / "replays" / "notes.txt"));
    // Unstarred, the oldest goes when the next match is kept.
    EXPECT_TRUE(replays_setkept(name(3).c_str(), false));
    playmatch();
    EXPECT_FALSE(fs::exists(home / "replays" / name(3)));
    EXPECT_TRUE(fs::exists(home / "replays" / name(61)));
}

TEST_F(ReplayFolder, TakenNamesAndStrangersNeverStopTheKeeping) {
    playmatch(); // 00000001.rpl
    const fs::path folder = home / "replays";
    const std::string first = readfile(folder / name(1));
    // A stray replay numbered last of all, a folder with the next number, a replay in other
    // letters (not the game's spelling) and a FIFO named like a replay.
    writefile(folder / "99999999.rpl", first);
    fs::create_directory(folder / name(2));
    writefile(folder / "00000003.RPL", first);
    ASSERT_EQ(mkfifo((folder / name(4)).c_str(), 0644), 0);
    for (int k = 0; k < 55; k++) playmatch();
    std::vector<uint32_t> numbers;
    for (const typereplayentry &e : replays_list()) numbers.push_back(e.number);
    // The newest 50 of the game's: 99999999 (it reads, and is the highest), then 59 down to 11.
    std::vector<uint32_t> expected = {99999999};
    for (uint32_t n = 59; n >= 11; n--) expected.push_back(n);
    EXPECT_EQ(numbers, expected);
    EXPECT_TRUE(fs::is_directory(folder / name(2)));
    EXPECT_EQ(readfile(folder / "00000003.RPL"), first) << "a file the game did not write went";
    struct stat st;
    EXPECT_TRUE(lstat((folder / name(4)).c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_FALSE(fs::exists(folder / "00000003.rpl"));
    EXPECT_EQ(readfile(home / "log.txt").find("not kept"), std::string::npos);
}

TEST_F(ReplayFolder, AFullDiskNeverCostsAReplay) {
    playmatch();
    playmatch();
    const fs::path folder = home / "replays";
    auto snapshot = [&]() {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto &e : fs::directory_iterator(folder))
            files.push_back({e.path().filename().string(), readfile(e.path())});
        std::sort(files.begin(), files.end());
        return files;
    };
    const auto before = snapshot();
    ASSERT_EQ(before.size(), 2u);
    const long size = (long)before[1].second.size();
    for (long cut : {0L, 12L, size / 2, size - 1}) {
        SCOPED_TRACE(cut);
        host_failwritesafter(cut);
        playmatch(); // kept as every match is: the write fails
        EXPECT_FALSE(replays_setkept(name(2).c_str(), true));
        host_failwritesafter(-1);
        EXPECT_EQ(snapshot(), before) << "a replay changed, or a part of one was left";
        typereplay r;
        EXPECT_EQ(replays_load(name(2).c_str(), &r), "");
        EXPECT_FALSE(r.kept);
    }
    EXPECT_NE(readfile(home / "log.txt").find("cannot write 00000003.rpl"), std::string::npos);
}

} // namespace
