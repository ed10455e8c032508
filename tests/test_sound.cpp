// Sound: the WAV reader, the mixer (volumes, mute, pan, the hold, the danger layer), missing,
// damaged and replaced files, the headless render in virtual time (an explosion's onset at its
// frame, the left board on the left), whole headless runs (non-silent, the same file twice, the
// command line's --mute and --no-music, F9), and a real audio device under a virtual display.
#include <gtest/gtest.h>

#include <ebur128.h>
#include <xmp.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/graphx.h"
#include "engine/sound.h"
#include "engine/wave.h"
#include "game/board.h"
#include "platform/host_display.h"
#include "platform/host_time.h"
#include "platform/host_audio.h"
#include "platform/host_test.h"
#include "support/boardtext.h"
#include "support/kit.h"
#include "support/players.h"

namespace fs = std::filesystem;

namespace {

// Output frames in a second, two samples to a frame, in what the mixer and the headless renders
// are asked for here.
constexpr int rate = 48000;
// Integer division drops 5/7 of a sample frame (685 for 685.71), so this serves only as a
// tolerance. Exact positions multiply by 48000 before dividing by 70.
constexpr int frameframes = rate / 70; // about one frame of samples

// Largest distance from zero over both channels, 0 for an empty vector. Samples widen to int
// first, so -32768 counts as 32768 and doesn't overflow.
int peak(const std::vector<int16_t> &s) {
    int p = 0;
    for (int16_t x : s) p = std::max(p, std::abs((int)x));
    return p;
}

// The first frame where either channel is louder than `level`; -1 when none is.
long onset(const std::vector<int16_t> &stereo, int level = 64) {
    // The bound is written as 2 * k + 1 < size, so an empty vector ends the loop at once and an
    // odd last sample is never read as half a frame.
    for (size_t k = 0; 2 * k + 1 < stereo.size(); k++)
        if (std::abs(stereo[2 * k]) > level || std::abs(stereo[2 * k + 1]) > level) return (long)k;
    return -1;
}

// `seconds` of the mixer's output.
std::vector<int16_t> mix(double seconds) {
    // The frame count is cut to a whole number before it is doubled, so the buffer always holds
    // complete left and right pairs.
    std::vector<int16_t> out(2 * (size_t)(seconds * rate));
    // Asks for 512 frames at a time, with a shorter last piece: 0.5 s is 24000 frames, 46 full
    // pieces and one of 448. The mixer moves on by what it renders, so the next call continues
    // where this one stopped.
    for (size_t k = 0; k < out.size() / 2; k += 512) {
        int n = (int)std::min<size_t>(512, out.size() / 2 - k);
        sound_mix(&out[2 * k], n);
    }
    return out;
}

// The same after the 30 ms in which what came before fades out or a volume change settles.
std::vector<int16_t> settled(double seconds) {
    mix(0.03);
    return mix(seconds);
}

// The largest difference between two frames next to each other, in either channel; `before`
// is the frame heard just before the first, if any.
int largeststep(const std::vector<int16_t> &s, const int16_t *before = nullptr) {
    int step = 0;
    for (size_t k = before != nullptr ? 0 : 2; k < s.size(); k++) {
        int last = k >= 2 ? s[k - 2] : before[k];
        step = std::max(step, std::abs(s[k] - last));
    }
    return step;
}

// The true peak of a stereo recording in dBTP (libebur128's four times oversampled peak).
double truepeak(const std::vector<int16_t> &stereo, int samplerate) {
    ebur128_state *st = ebur128_init(2, (unsigned long)samplerate, EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_short(st, stereo.data(), stereo.size() / 2);
    double peak = 0, p;
    for (unsigned c = 0; c < 2; c++)
        if (ebur128_true_peak(st, c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    ebur128_destroy(&st);
    return 20 * std::log10(std::max(peak, 1e-9));
}

// A four-channel MOD that holds one tone: a looped sine of 64 samples a period on the first
// channel (and on the others too with `voices` 4), its pattern ended after `rows` rows (a
// jingle's end), or slow enough (speed 31) never to end in a test. The loop holds eight periods:
// libxmp 4.5 drops a sample now and then at the loop's end, every 0.8 s with a loop of one.
std::vector<uint8_t> tonemodule(int amplitude, int rows = 64, int voices = 1, bool square = false) {
    std::vector<uint8_t> b(20, 0);
    auto be16 = [&](int v) {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
    };
    for (int k = 0; k < 31; k++) {
        b.insert(b.end(), 22, 0);
        be16(k == 0 ? 256 : 0); // in words
        b.push_back(0);
        b.push_back(k == 0 ? 64 : 0);
        be16(0);
        be16(k == 0 ? 256 : 1);
    }
    b.push_back(1);
    b.push_back(0);
    b.insert(b.end(), 128, 0);
    b.insert(b.end(), {'M', '.', 'K', '.'});
    for (int row = 0; row < 64; row++)
        for (int c = 0; c < 4; c++) {
            const bool note = row == 0 && c < voices;
            const int period = note ? 214 : 0;
            int effect = 0, param = 0;
            if (row == 0 && c == 3) effect = 0xF, param = rows < 64 ? 6 : 31;
            if (row == rows - 1 && c == 2) effect = 0xD, param = 0;
            b.push_back((uint8_t)((period >> 8) & 0x0F));
            b.push_back((uint8_t)period);
            b.push_back((uint8_t)((note ? 1 : 0) << 4 | effect));
            b.push_back((uint8_t)param);
        }
    for (int k = 0; k < 512; k++) {
        double v = std::sin(6.283185307179586 * k / 64);
        if (square) v = v < 0 ? -1 : 1;
        b.push_back((uint8_t)(int8_t)std::lround(amplitude * v));
    }
    return b;
}

// Builds a PCM WAV file in memory from interleaved samples; `bits` is 8 or 16. The RIFF size field
// stays 0, so a reader that decodes these files can't depend on it.
std::vector<uint8_t> wavfile(const std::vector<int16_t> &samples, int channels, int wavrate,
                             int bits) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Appends the low n bytes of v, lowest first, as WAV fields are stored.
    auto put = [&](uint32_t v, int n) {
        for (int k = 0; k < n; k++) b.push_back((uint8_t)(v >> (8 * k)));
    };
    const uint32_t bytes = (uint32_t)samples.size() * (uint32_t)bits / 8;
    b.insert(b.end(), {'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put((uint32_t)channels, 2);
    put((uint32_t)wavrate, 4);
    put((uint32_t)(wavrate * channels * bits / 8), 4);
    put((uint32_t)(channels * bits / 8), 2);
    put((uint32_t)bits, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(bytes, 4);
    for (int16_t s : samples) {
        // 8-bit WAV samples are unsigned with silence at 128: 12800 becomes 50 + 128 = 178 and
        // -12800 becomes 78. The low byte of the sample is lost.
        if (bits == 8)
            put((uint32_t)(s / 256 + 128), 1);
        else
            put((uint16_t)s, 2);
    }
    return b;
}

// ---- The WAV reader ----

TEST(Wave, ReadsWhatItCanAndSaysWhyNot) {
    const std::vector<int16_t> ramp = {0, 1000, 2000, 3000, -4000, 5000, 6000, 7000};
    std::vector<uint8_t> good = wavfile(ramp, 1, rate, 16);
    std::vector<uint8_t> cut = good;
    cut.erase(cut.end() - 6, cut.end()); // the data chunk three samples short
    std::vector<uint8_t> adpcm = good;
    adpcm[20] = 2;
    std::vector<uint8_t> fast = wavfile(ramp, 1, 400000, 16);
    std::vector<uint8_t> empty = wavfile({}, 1, rate, 16);
    std::vector<uint8_t> stereo8 = wavfile({12800, -12800, 12800, 0}, 2, rate, 8);
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        size_t frames;
        const char *why; // "" when read
    } cases[] = {
        {"16-bit mono at the output rate", good, 8, ""},
        {"a data chunk cut short", cut, 5, ""},
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0, "not a RIFF"},
        {"12 bytes of nothing else",
         {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
         0,
         "no format chunk"},
        {"compressed samples", adpcm, 0, "not PCM"},
        {"a rate past 192 kHz", fast, 0, "rate"},
        {"no samples", empty, 0, "no samples"},
        {"8-bit stereo", stereo8, 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> out = {1};
        std::string why = wave_decode(c.bytes.data(), c.bytes.size(), rate, &out);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(why.empty(), *c.why == 0) << why;
        EXPECT_EQ(out.size(), c.frames);
    }
    std::vector<int16_t> out;
    wave_decode(stereo8.data(), stereo8.size(), rate, &out);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 6400})) << "two channels are averaged";
}

TEST(Wave, AnotherRateIsConvertedByInterpolation) {
    std::vector<int16_t> s = {0, 2400, 4800, 7200, 9600};
    // At half the output rate each gap gets one sample in between, such as 1200 between 0 and
    // 2400. Nothing is added after the last sample, so five samples become nine, not ten.
    std::vector<uint8_t> b = wavfile(s, 1, rate / 2, 16);
    std::vector<int16_t> out;
    ASSERT_EQ(wave_decode(b.data(), b.size(), rate, &out), "");
    EXPECT_EQ(out, (std::vector<int16_t>{0, 1200, 2400, 3600, 4800, 6000, 7200, 8400, 9600}));
    std::vector<uint8_t> encoded = wave_encode(s, rate);
    ASSERT_EQ(wave_decode(encoded.data(), encoded.size(), rate, &out), "");
    EXPECT_EQ(out, s) << "what mkdata writes reads back unchanged";
}

// ---- The mixer on the data set's sounds ----

class Mixer : public ::testing::Test {
  protected:
    scratchdir home{"sound-home"};
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "needs the generated data set";
        startheadless();
        host_setroots(SPELLSTACK_TEST_DATADIR, home.dir.c_str());
    }
    // Kept apart from SetUp so that a test can first put its own files in the home directory;
    // sound_start already reports a damaged effect there.
    void start() {
        sound_setvolumes(10, 10, false);
        music_enable(true);
        ASSERT_TRUE(sound_start(rate));
    }
    // Runs after a skipped SetUp too, so these calls must also work when sound was never started.
    // The hold and the music switch belong to no object, so they are put back for the next test.
    void TearDown() override {
        sound_end();
        sound_hold(false);
        music_enable(true);
    }
    std::string log() { return readfile(home.dir / "log.txt"); }
};

TEST_F(Mixer, EveryFileOfTheDataSetLoadsAndSounds) {
    start();
    EXPECT_EQ(log(), "") << "no sound of the data set is refused";
    // With music on, its level would hide an effect that makes no sound.
    music_enable(false);
    for (int e = 0; e < sfx_count; e++) {
        SCOPED_TRACE(sfx_name[e]);
        sound_play((int16_t)e, 0);
        EXPECT_GT(peak(mix(0.5)), 1000);
        mix(2.0); // what is left of it
    }
    music_enable(true);
    for (int t = 0; t < track_count; t++) {
        SCOPED_TRACE(track_name[t]);
        music_play((int16_t)t);
        EXPECT_GT(peak(mix(3.0)), 3000);
    }
    EXPECT_EQ(log(), "");
}

TEST_F(Mixer, VolumesScaleTheirOwnPartAndMuteSilencesAll) {
    start();
    music_enable(false);
    auto effectpeak = [](int16_t volume) {
        sound_setvolumes(10, volume, false);
        mix(0.03);
        sound_play(sfx_explode, 0);
        int p = peak(mix(0.6));
        return p;
    };
    const int full = effectpeak(10);
    EXPECT_NEAR(effectpeak(5) / (double)full, std::pow(10.0, -15 / 20.0), 0.01)
        << "5 is 15 dB down";
    EXPECT_EQ(effectpeak(0), 0);
    music_enable(true);
    auto musicrms = [](int16_t volume, bool mute) {
        sound_setvolumes(volume, 10, mute);
        music_play(track_match1);
        std::vector<int16_t> out = settled(2.0);
        music_play(track_title); // the next one starts from its beginning
        return std::sqrt(energy(out, 0, 0, out.size() / 2));
    };
    const double loud = musicrms(10, false);
    EXPECT_NEAR(musicrms(7, false) / loud, std::pow(10.0, -9 / 20.0), 0.01);
    EXPECT_EQ(musicrms(10, true), 0.0);
    sound_play(sfx_explode, 0);
    EXPECT_EQ(peak(mix(0.5)), 0) << "mute: no effect either";
}

TEST_F(Mixer, PanPutsTheSoundOnItsSideAndTheHoldKeepsItBack) {
    start();
    music_enable(false);
    const struct {
        int16_t pan;
        int louder; // 0 left, 1 right, -1 both the same
    } cases[] = {{-50, 0}, {50, 1}, {0, -1}, {-100, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pan);
        sound_play(sfx_land, c.pan);
        std::vector<int16_t> out = mix(0.3);
        double l = energy(out, 0, 0, out.size() / 2), r = energy(out, 1, 0, out.size() / 2);
        // Rules out 0 / 0 below. If only the far side is silent, the division gives infinity,
        // which still passes as louder.
        ASSERT_GT(l + r, 0);
        if (c.louder < 0)
            EXPECT_DOUBLE_EQ(l, r);
        else
            EXPECT_GT(c.louder == 0 ? l / r : r / l, 2.5);
    }
    // Holds nest: each one needs its own release before effects are heard again.
    sound_hold(true);
    sound_hold(true);
    sound_play(sfx_land, 0);
    sound_hold(false);
    sound_play(sfx_land, 0);
    EXPECT_EQ(peak(mix(0.3)), 0) << "held twice, let go once: still held";
    sound_hold(false);
    sound_play(sfx_land, 0);
    EXPECT_GT(peak(mix(0.3)), 0);
}

TEST_F(Mixer, TheSameEffectTwiceBeforeTheMixerRunsSoundsOnce) {
    start();
    music_enable(false);
    // Two requests for one effect at the same pan, with no mixing in between, merge into one, so
    // the peak doesn't double. Requests at different pans stay separate and add up, which the last
    // check relies on.
    sound_play(sfx_land, 0);
    const int once = peak(mix(0.3));
    sound_play(sfx_land, 0);
    sound_play(sfx_land, 0);
    EXPECT_EQ(peak(mix(0.3)), once);
    sound_play(sfx_land, -50);
    sound_play(sfx_land, 50);
    EXPECT_GT(peak(mix(0.3)), once) << "two boards at once both sound";
}

TEST_F(Mixer, DangerPlaysTheMatchThemesLayerUntilTheNextTrack) {
    start();
    music_play(track_match1);
    std::vector<int16_t> calm = settled(3.0);
    music_play(track_title);
    music_play(track_match1);
    music_danger(true);
    std::vector<int16_t> danger = settled(3.0);
    // The layer's hats and arpeggio are high: far more energy above the calm music's.
    auto high = [](std::vector<int16_t> s) {
        double e = 0;
        for (size_t k = 2; k < s.size(); k += 2) e += std::pow(s[k] - s[k - 2], 2.0);
        return e;
    };
    EXPECT_GT(high(danger), 1.5 * high(calm));
    music_play(track_title);
    music_play(track_match1);
    EXPECT_EQ(settled(3.0), calm) << "a new track starts without its layer";
}

TEST_F(Mixer, MissingDamagedAndReplacedFiles) {
    fs::create_directories(home.dir / "sound");
    fs::create_directories(home.dir / "music");
    ASSERT_TRUE(
        writefile(home.dir / "sound" / "explode.wav", std::string("RIFF\x10\0\0\0WAVEjunk", 16)));
    ASSERT_TRUE(writefile(home.dir / "music" / "garden.xm", std::string(3000, 'x')));
    // The win jingle under the name of another kind of module for the caves' theme.
    std::vector<uint8_t> win = readbytes(fs::path(SPELLSTACK_TEST_DATADIR) / "music" / "win.xm");
    ASSERT_TRUE(writefile(home.dir / "music" / "caves.mod", win));
    // A player's own land sound: a square wave, 8-bit stereo at 22050 Hz.
    std::vector<int16_t> square;
    for (int k = 0; k < 22050; k++)
        square.push_back(k % 50 < 25 ? 16000 : -16000), square.push_back(0);
    ASSERT_TRUE(writefile(home.dir / "sound" / "land.wav", wavfile(square, 2, 22050, 8)));
    start();
    const std::string lines = log();
    EXPECT_NE(lines.find("sound\\explode.wav: it has no format chunk; that sound is silent\n"),
              std::string::npos)
        << lines;
    music_enable(false);
    sound_play(sfx_explode, 0);
    EXPECT_EQ(peak(mix(0.5)), 0);
    sound_play(sfx_land, 0);
    std::vector<int16_t> out = mix(1.2);
    EXPECT_NEAR(peak(out), 8000 * 0.7071, 200) << "the player's own, its two channels averaged";
    long first = -1, last = 0;
    for (size_t k = 0; k < out.size() / 2; k++)
        if (out[2 * k] != 0) last = (long)k, first = first < 0 ? (long)k : first;
    EXPECT_NEAR(last - first, rate, 10) << "one second long, at the output rate";
    music_enable(true);
    for (int k = 0; k < 2; k++) {
        music_play(track_match1);
        EXPECT_EQ(peak(settled(1.0)), 0) << "a damaged module is silence";
        music_play(track_title);
        EXPECT_GT(peak(mix(1.0)), 0);
    }
    music_play(track_win);
    std::vector<int16_t> jingle = settled(1.0);
    music_play(track_match3);
    EXPECT_EQ(settled(1.0), jingle) << "the home's module of another kind plays";
    const std::string after = log();
    EXPECT_NE(after.find("music\\garden.xm: not a module this game plays; that music is silent\n"),
              std::string::npos)
        << after;
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2) << "one line a file, once";
}

// Every change of the music, every stop and every change of the volumes, with modules of one
// steady tone in the home directory: a waveform cut anywhere is a step far larger than the
// tone's own steps from one sample to the next.
TEST_F(Mixer, NoChangeOrStopOfTheMusicCutsItsWaveform) {
    fs::create_directories(home.dir / "music");
    for (int16_t t : {track_title, track_levels, track_story, track_match1, track_match4})
        ASSERT_TRUE(
            writefile(home.dir / "music" / (std::string(track_name[t]) + ".mod"), tonemodule(100)));
    for (int16_t t : {track_win, track_loss}) // about a second, then the module ends
        ASSERT_TRUE(writefile(home.dir / "music" / (std::string(track_name[t]) + ".mod"),
                              tonemodule(100, 8)));
    start();
    music_play(track_title);
    std::vector<int16_t> steady = settled(0.5);
    const int16_t *end = &steady[steady.size() - 2];
    const int tone = largeststep(steady);
    ASSERT_GT(peak(steady), 8000);
    ASSERT_LT(tone, peak(steady) / 10) << "a smooth tone";
    const struct {
        const char *what;
        std::function<void()> change;
        double seconds; // heard after it: each change falls at another point of the tone
    } changes[] = {
        {"the title to the level selection", [] { music_play(track_levels); }, 0.4000},
        {"to the story", [] { music_play(track_story); }, 0.4113},
        {"to a match", [] { music_play(track_match1); }, 0.4226},
        {"to another match", [] { music_play(track_match4); }, 0.4339},
        {"the match to the win's jingle", [] { music_play(track_win); }, 0.4452},
        {"the jingle ends by itself", [] {}, 1.3},
        {"a match again", [] { music_play(track_match1); }, 0.4678},
        {"to the loss's jingle", [] { music_play(track_loss); }, 0.4791},
        {"a jingle cut short by a match", [] { music_play(track_match1); }, 0.4904},
        {"F9: music off", [] { music_enable(false); }, 0.5017},
        {"F9: music on", [] { music_enable(true); }, 0.5130},
        {"mute", [] { sound_setvolumes(10, 10, true); }, 0.5243},
        {"mute off", [] { sound_setvolumes(10, 10, false); }, 0.5356},
        {"music volume down", [] { sound_setvolumes(3, 10, false); }, 0.5469},
        {"music volume up", [] { sound_setvolumes(10, 10, false); }, 0.5582},
        {"music volume 0", [] { sound_setvolumes(0, 10, false); }, 0.5695},
        {"music volume back", [] { sound_setvolumes(10, 10, false); }, 0.5808},
    };
    int16_t last[2] = {end[0], end[1]};
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        std::vector<int16_t> out = mix(c.seconds);
        EXPECT_LE(largeststep(out, last), tone * 5 / 4) << "the tone's own: " << tone;
        last[0] = out[out.size() - 2], last[1] = out[out.size() - 1];
    }
}

// A seventeenth effect takes the place of the one furthest into its sound, which fades out: a
// tone given way to is not cut.
TEST_F(Mixer, AnEffectThatGivesWayFadesOut) {
    fs::create_directories(home.dir / "sound");
    std::vector<int16_t> tone, silence(rate, 0);
    for (int k = 0; k < 2 * rate; k++) tone.push_back((int16_t)(12000 * std::sin(k * 0.05)));
    ASSERT_TRUE(writefile(home.dir / "sound" / "rise.wav", wavfile(tone, 1, rate, 16)));
    for (int e = 0; e < 16; e++) // silent sounds, the tone's and fifteen beside it, then one more
        ASSERT_TRUE(writefile(home.dir / "sound" / (std::string(sfx_name[e]) + ".wav"),
                              wavfile(silence, 1, rate, 16)));
    start();
    music_enable(false);
    sound_play(sfx_rise, 0);
    std::vector<int16_t> before = mix(0.2);
    const int own = largeststep(before);
    int16_t last[2] = {before[before.size() - 2], before[before.size() - 1]};
    for (int e = 0; e < 16; e++) {
        sound_play((int16_t)e, 0);
        std::vector<int16_t> out = mix(0.0107);
        EXPECT_LE(largeststep(out, last), own * 5 / 4) << sfx_name[e];
        last[0] = out[out.size() - 2], last[1] = out[out.size() - 1];
    }
    EXPECT_EQ(peak(mix(0.02)), 0) << "the tone gave way to the seventeenth";
}

// The limiter: music and effects far past full scale at every volume the options offer come
// out below full scale, and still loud.
TEST_F(Mixer, NoVolumeSettingClips) {
    fs::create_directories(home.dir / "music");
    fs::create_directories(home.dir / "sound");
    ASSERT_TRUE(writefile(home.dir / "music" / "garden.mod", tonemodule(127, 64, 4, true)));
    std::vector<int16_t> square;
    for (int k = 0; k < rate / 2; k++) square.push_back(k % 100 < 50 ? 32767 : -32767);
    for (int k = 1; k <= 15; k++) // the spells' sounds: full-scale squares in step
        ASSERT_TRUE(
            writefile(home.dir / "sound" / (std::string(sfx_name[sfx_cast((int16_t)k)]) + ".wav"),
                      wavfile(square, 1, rate, 16)));
    start();
    const int16_t volumes[][2] = {{10, 10}, {10, 0}, {0, 10}, {7, 8}, {10, 5}, {3, 10}};
    for (const auto &v : volumes) {
        SCOPED_TRACE(testing::Message() << "music " << v[0] << ", effects " << v[1]);
        sound_setvolumes(v[0], v[1], false);
        music_play(track_match1);
        mix(0.1);
        // Sixteen effects at once, all on the left: the fifteen squares and the warning.
        for (int k = 0; k < 15; k++) sound_play(sfx_cast((int16_t)(k + 1)), -100);
        sound_play(sfx_danger, -100);
        std::vector<int16_t> out = mix(0.5);
        EXPECT_LT(peak(out), 32767);
        EXPECT_GT(peak(out), 20000);
        music_play(track_title);
        sound_stopall();
    }
}

TEST(MusicLoader, PlaysTheDataSetsModulesAndRefusesDamagedOnes) {
    if (!havedata()) GTEST_SKIP() << "needs the generated data set";
    std::vector<uint8_t> m = readbytes(fs::path(SPELLSTACK_TEST_DATADIR) / "music" / "win.xm");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(music_test(m.data(), m.size()), "");
    const struct {
        const char *what;
        size_t keep;
        size_t flip; // a byte changed, or 0
    } cases[] = {{"the header only", 60, 0},
                 {"half a pattern", 400, 0},
                 {"no bytes", 0, 0},
                 {"a wrong signature", m.size(), 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each `keep` must not exceed the module's size. With 0 the vector is empty and its data
        // pointer may be null.
        std::vector<uint8_t> d(m.begin(), m.begin() + (long)c.keep);
        if (c.flip != 0) d[c.flip] ^= 0x55;
        EXPECT_NE(music_test(d.data(), d.size()), "");
    }
    // Found by the fuzz target: libxmp loads a module of no channels and then never fills a
    // buffer with it.
    std::vector<uint8_t> none = readbytes(fs::path(SPELLSTACK_TEST_SOURCEDIR) / "fuzz" / "corpus" /
                                          "fuzz_module" / "no-channels.xm");
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(music_test(none.data(), none.size()), "it has no channels or no order to play");
}

// ---- The data set's sounds ----

// The loudest 400 ms of a mono sound in LUFS (EBU R128's momentary loudness, libebur128), the
// sound followed by 400 ms of silence so that a short one is measured whole; and its true peak.
void loudness(const std::vector<int16_t> &mono, double *lufs, double *dbtp) {
    std::vector<int16_t> s = mono;
    s.resize(s.size() + rate * 4 / 10, 0);
    ebur128_state *st = ebur128_init(1, rate, EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK);
    *lufs = -HUGE_VAL;
    for (size_t k = 0; k < s.size(); k += rate / 100) {
        ebur128_add_frames_short(st, &s[k], std::min<size_t>(rate / 100, s.size() - k));
        double m;
        if (ebur128_loudness_momentary(st, &m) == EBUR128_SUCCESS) *lufs = std::max(*lufs, m);
    }
    double peak = 0;
    ebur128_true_peak(st, 0, &peak);
    *dbtp = 20 * std::log10(std::max(peak, 1e-9));
    ebur128_destroy(&st);
}

// Every effect as loud as the others by its loudness, but for the few made louder or quieter on
// purpose (docs/sound.md), and none with a true peak above -1 dBTP.
TEST(DataSet, EffectsAreLevelledByLoudness) {
    if (!havedata()) GTEST_SKIP() << "needs the generated data set";
    const std::map<std::string, double> emphasis = {{"danger", 5}, {"meterful", 3},
                                                    {"move", -6},  {"rotate", -6},
                                                    {"land", -6},  {"menumove", -6}};
    std::vector<double> level(sfx_count), plain;
    for (int e = 0; e < sfx_count; e++) {
        SCOPED_TRACE(sfx_name[e]);
        std::vector<uint8_t> b = readbytes(fs::path(SPELLSTACK_TEST_DATADIR) / "sound" /
                                           (std::string(sfx_name[e]) + ".wav"));
        std::vector<int16_t> mono;
        ASSERT_EQ(wave_decode(b.data(), b.size(), rate, &mono), "");
        double dbtp;
        loudness(mono, &level[e], &dbtp);
        EXPECT_LE(dbtp, -1.0);
        auto it = emphasis.find(sfx_name[e]);
        level[e] -= it == emphasis.end() ? 0 : it->second;
        if (it == emphasis.end()) plain.push_back(level[e]);
    }
    std::sort(plain.begin(), plain.end());
    const double median = plain[plain.size() / 2];
    for (int e = 0; e < sfx_count; e++)
        EXPECT_NEAR(level[e], median, 0.5) << sfx_name[e] << ", less its emphasis";
}

// The loop of a module as libxmp plays it: the seconds from its first return to the order
// list's restart position to its second.
double looplength(const std::vector<uint8_t> &module) {
    xmp_context c = xmp_create_context();
    double at[2] = {0, 0};
    if (xmp_load_module_from_memory(c, module.data(), (long)module.size()) == 0) {
        xmp_start_player(c, 8000, XMP_FORMAT_MONO);
        xmp_frame_info fi;
        double time = 0; // libxmp's own clock starts again at each loop
        for (int frames = 0; frames < 100000 && xmp_play_frame(c) == 0; frames++) {
            xmp_get_frame_info(c, &fi);
            if (fi.loop_count >= 1 && at[0] == 0) at[0] = time;
            if (fi.loop_count >= 2) {
                at[1] = time;
                break;
            }
            time += fi.frame_time / 1e6;
        }
        xmp_end_player(c);
        xmp_release_module(c);
    }
    xmp_free_context(c);
    return at[1] - at[0];
}

// Every module has a stereo picture: its voices placed apart, so that left and right differ by
// a good part of what they hold.
TEST_F(Mixer, EveryTrackIsInStereo) {
    start();
    for (int t = 0; t < track_count; t++) {
        SCOPED_TRACE(track_name[t]);
        music_play((int16_t)t);
        std::vector<int16_t> out = settled(5.0);
        double mid = 0, side = 0;
        for (size_t k = 0; k + 1 < out.size(); k += 2) {
            mid += std::pow((out[k] + out[k + 1]) / 2.0, 2);
            side += std::pow((out[k] - out[k + 1]) / 2.0, 2);
        }
        ASSERT_GT(mid, 0);
        EXPECT_GT(10 * std::log10(side / mid), -16.0) << "the side's energy against the middle's";
    }
}

// The match themes loop after a minute or more, and no two of the five places share an
// instrument's sample.
TEST(DataSet, EachPlaceHasALongThemeOfItsOwn) {
    if (!havedata()) GTEST_SKIP() << "needs the generated data set";
    std::map<std::string, int16_t> owner; // a sample's bytes, and the theme that has it
    for (int16_t t = track_match1; t <= track_match5; t++) {
        SCOPED_TRACE(track_name[t]);
        std::vector<uint8_t> m = readbytes(fs::path(SPELLSTACK_TEST_DATADIR) / "music" /
                                           (std::string(track_name[t]) + ".xm"));
        EXPECT_GE(looplength(m), 60.0);
        xmp_context c = xmp_create_context();
        ASSERT_EQ(xmp_load_module_from_memory(c, m.data(), (long)m.size()), 0);
        xmp_module_info info;
        xmp_get_module_info(c, &info);
        for (int k = 0; k < info.mod->smp; k++) {
            const xmp_sample &s = info.mod->xxs[k];
            if (s.len == 0) continue;
            const int width = s.flg & XMP_SAMPLE_16BIT ? 2 : 1;
            const std::string bytes((const char *)s.data, (size_t)s.len * width);
            auto [it, fresh] = owner.emplace(bytes, t);
            EXPECT_TRUE(fresh || it->second == t)
                << s.name << " is also " << track_name[it->second] << "'s";
        }
        xmp_release_module(c);
        xmp_free_context(c);
    }
}

// ---- The headless render in virtual time ----

class Render : public ::testing::Test {
  protected:
    scratchdir dir{"sound-render"};
    // Must be declared after `dir`: members are initialised in the order of declaration, and this
    // path is built from it.
    fs::path wav = dir.dir / "out.wav";
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "needs the generated data set";
        ASSERT_TRUE(startheadless({"--audio-out", wav.string()}));
        host_setroots(SPELLSTACK_TEST_DATADIR, dir.dir.c_str());
        initgraphx();
    }
    void TearDown() override {
        sound_end();
        endgraphx();
        host_testreset();
    }
};

TEST_F(Render, ExactlyTheFramesOfTheVirtualClock) {
    const struct {
        uint32_t waits;
        unsigned ms;
    } cases[] = {{1, 0}, {7, 0}, {71, 0}, {3, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.waits);
        ASSERT_TRUE(startheadless({"--audio-out", wav.string()}));
        for (uint32_t k = 0; k < c.waits; k++) host_waitretrace();
        host_delay(c.ms);
        // Ends the recording before the file is read back.
        host_stopaudio();
        typewav w = readwav(wav);
        EXPECT_EQ(w.rate, 48000u);
        EXPECT_EQ(w.channels, 2u);
        // One wait gives 685 frames, seven give exactly 4800, and 71 give 48685, where cutting
        // each wait to 685 would give only 48635. Three waits and 5 ms give 2057 + 240 = 2297.
        EXPECT_EQ(w.frames, c.waits * 48000u / 70u + 48u * c.ms) << "the fraction carried";
    }
}

// A line of three on one board bursts 25 ticks after it is marked: its sound starts within a
// frame of the frame it bursts in, on that board's side.
TEST_F(Render, AnExplosionSoundsAtItsFrameOnItsBoardsSide) {
    using namespace twoboards;
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(startheadless({"--audio-out", wav.string()}));
        music_enable(false);
        sound_setvolumes(10, 10, false);
        ASSERT_TRUE(sound_init());
        setupgeneralinfo();
        resetkeyboard();
        setupplayer(0);
        setupplayer(1);
        player[1 - p].gamestat = game_over; // the other board makes no sound
        typeplayer &pl = player[p];
        board_fromtext(&pl.board, W, H, {"..1......", "..1......", "..1......"});
        // Marks the three blocks in column 2 as a line; the state set below then lets the ticks
        // run the burst without any play.
        ASSERT_TRUE(columns_check(&pl.board));
        pl.gamestat = game_collapsing;
        pl.avalanchlevel = 1;
        // Ten quiet frames come first, so a sound placed at the start of the file instead of at
        // its frame would be noticed.
        for (int k = 0; k < 10; k++) wait_vretrais();
        long burst = -1;
        for (int t = 0; t < 60; t++) {
            tick();
            // Looks right after the tick and before the wait moves the frame count on, and keeps
            // the first frame at which the bottom block is gone.
            if (burst < 0 && pl.board.blocks[2][H - 1].color == color_empty)
                burst = host_framecount();
            wait_vretrais();
        }
        sound_end();
        ASSERT_GE(burst, 0);
        typewav w = readwav(wav);
        long at = onset(w.samples);
        // Converts a frame number to a position in the file: frame 34 would be at 34 * 48000 / 70,
        // about 23314.
        EXPECT_NEAR((double)at, burst * 48000.0 / 70, frameframes) << "onset at frame " << burst;
        double l = energy(w.samples, 0, 0, w.frames), r = energy(w.samples, 1, 0, w.frames);
        // The added 1 keeps the divisor above zero when the other channel is silent.
        EXPECT_GT(p == 0 ? l / (r + 1) : r / (l + 1), 1.5) << "left " << l << ", right " << r;
    }
    music_enable(true);
}

// ---- Whole runs ----

class Runs : public ::testing::Test {
  protected:
    scratchdir dir{"sound-runs"};
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "needs the generated data set";
    }
    // A headless demo match of 30 s (the first 2101 frames) into the named WAV file.
    runresult demo(const std::string &name, std::vector<std::string> more = {},
                   const std::string &homename = "home") {
        std::vector<std::string> args = {"--match", "demo",        "--frames",
                                         "2101",    "--audio-out", (dir.dir / name).string()};
        args.insert(args.end(), more.begin(), more.end());
        return rungame(dir.dir / homename, args, dir.dir);
    }
};

// The run again, and its recording played back: the same file, byte for byte.
TEST_F(Runs, ADemoMatchSoundsTheSameEveryTimeAndInItsReplay) {
    // Only the first run records, so its match with the second also shows that recording changes
    // no sound. The replay is given no frame count, yet must end at the same length.
    const std::string rec = (dir.dir / "rec.txt").string();
    ASSERT_EQ(demo("a.wav", {"--record", rec}).status, 0);
    ASSERT_EQ(demo("b.wav").status, 0);
    ASSERT_EQ(
        rungame(dir.dir / "home",
                {"--match", "demo", "--play", rec, "--audio-out", (dir.dir / "c.wav").string()},
                dir.dir)
            .status,
        0);
    typewav a = readwav(dir.dir / "a.wav");
    EXPECT_EQ(a.frames, 2101u * 48000 / 70);
    // Energy divided by frames, under the root, is the RMS level of the left channel.
    EXPECT_GT(std::sqrt(energy(a.samples, 0, 0, a.frames) / a.frames), 300) << "not silent";
    EXPECT_EQ(readbytes(dir.dir / "a.wav"), readbytes(dir.dir / "b.wav"));
    EXPECT_EQ(readbytes(dir.dir / "a.wav"), readbytes(dir.dir / "c.wav"));
    EXPECT_FALSE(fs::exists(dir.dir / "home" / "log.txt"));
}

TEST_F(Runs, TheCommandLineSilencesForTheRunAndF9TogglesTheMusicForGood) {
    ASSERT_EQ(demo("mute.wav", {"--mute"}).status, 0);
    typewav mute = readwav(dir.dir / "mute.wav");
    EXPECT_EQ(mute.frames, 2101u * 48000 / 70);
    EXPECT_EQ(peak(mute.samples), 0);
    ASSERT_EQ(demo("nomusic.wav", {"--no-music"}).status, 0);
    EXPECT_FALSE(fs::exists(dir.dir / "home" / "settings.ini")) << "nothing saved";
    // F9 at frame 700: once the music has faded out (within two frames) the run sounds as the
    // one without music.
    writefile(dir.dir / "f9.txt", "700 tap f9\n");
    ASSERT_EQ(demo("f9.wav", {"--script", (dir.dir / "f9.txt").string()}).status, 0);
    typewav none = readwav(dir.dir / "nomusic.wav"), f9 = readwav(dir.dir / "f9.wav");
    const size_t from = 2 * (702 * 48000 / 70);
    ASSERT_EQ(f9.samples.size(), none.samples.size());
    EXPECT_NE(std::vector<int16_t>(f9.samples.begin(), f9.samples.begin() + (long)from),
              std::vector<int16_t>(none.samples.begin(), none.samples.begin() + (long)from));
    EXPECT_EQ(std::vector<int16_t>(f9.samples.begin() + (long)from, f9.samples.end()),
              std::vector<int16_t>(none.samples.begin() + (long)from, none.samples.end()));
    EXPECT_NE(readfile(dir.dir / "home" / "settings.ini").find("\nmusic = no\n"),
              std::string::npos);
}

// Whole demo matches, the busiest of the twenty: at the volumes the game comes with the true
// peak stays under -1 dBTP, and at any volume no sample reaches full scale.
TEST_F(Runs, NoVolumeClipsAMatchAndTheDefaultsKeepTheirTruePeakUnderMinusOne) {
    const struct {
        int music, effects, level;
    } cases[] = {{7, 8, 1},  {7, 8, 5},   {7, 8, 9},    {7, 8, 13},  {7, 8, 16},
                 {7, 8, 20}, {10, 10, 5}, {10, 10, 16}, {0, 10, 16}, {10, 0, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "music " << c.music << ", effects " << c.effects << ", level " << c.level);
        const fs::path home = dir.dir / "volumes";
        fs::create_directories(home);
        ASSERT_TRUE(writefile(home / "settings.ini",
                              "version = 1\nmusic_volume = " + std::to_string(c.music) +
                                  "\neffects_volume = " + std::to_string(c.effects) + "\n"));
        const fs::path wav = dir.dir / "match.wav";
        ASSERT_EQ(rungame(home,
                          {"--match", "demo", "--level", std::to_string(c.level), "--audio-out",
                           wav.string()},
                          dir.dir)
                      .status,
                  0);
        typewav w = readwav(wav);
        ASSERT_GT(w.frames, 20u * 48000);
        EXPECT_LT(peak(w.samples), 32767);
        if (c.music == 7 && c.effects == 8) {
            EXPECT_LT(truepeak(w.samples, 48000), -1.0);
        }
    }
}

TEST_F(Runs, SoundNeverChangesAFrame) {
    auto hashes = [&](const std::string &name, std::vector<std::string> more) {
        std::vector<std::string> args = {"--match", "demo",          "--frames",
                                         "1500",    "--hash-frames", (dir.dir / name).string()};
        args.insert(args.end(), more.begin(), more.end());
        // EXPECT, not ASSERT, because an ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(rungame(dir.dir / "home", args, dir.dir).status, 0);
        return readfile(dir.dir / name);
    };
    const std::string silent = hashes("silent.txt", {});
    // Otherwise two empty hash files would compare as equal.
    EXPECT_FALSE(silent.empty());
    EXPECT_EQ(hashes("sound.txt", {"--audio-out", (dir.dir / "x.wav").string()}), silent);
}

// The window with SDL's disk audio driver on a virtual display: three seconds of the title
// and its music written as the device's output, in real time, none of it late.
TEST(Device, TheWindowFeedsADiskDeviceInRealTime) {
    if (!havedata()) GTEST_SKIP() << "needs the generated data set";
    scratchdir dir("sound-device");
    // The shell's status is nonzero if either tool is missing.
    if (runprogram({"/bin/sh", "-c", "command -v xvfb-run && command -v xauth"}, dir.dir).status)
        GTEST_SKIP() << "needs xvfb-run and xauth";
    const fs::path out = dir.dir / "device.raw", home = dir.dir / "home";
    // The variables make SDL write its audio to a file. `timeout` ends a run that hangs, and `-a`
    // picks a free display number. 210 frames at 70 a second are the three seconds.
    runresult r =
        runprogram({"/usr/bin/env", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out.string(),
                    "timeout", "60", "xvfb-run", "-a", SPELLSTACK_TEST_BINARY, "--data",
                    SPELLSTACK_TEST_DATADIR, "--home", home.string(), "--frames", "210"},
                   dir.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> raw = readbytes(out);
    // Four bytes a frame make 576000 bytes in three seconds; 90 % of that, 518400, is enough,
    // since a real-time run doesn't stop at an exact sample.
    EXPECT_GT(raw.size(), 0.9 * 3 * 48000 * 4) << "three seconds of 48 kHz 16-bit stereo";
    std::vector<int16_t> samples(raw.size() / 2);
    memcpy(samples.data(), raw.data(), samples.size() * 2);
    EXPECT_GT(peak(samples), 1000) << "the title's music";
    EXPECT_EQ(readfile(home / "log.txt"), "") << "no underrun, no failure";
}

} // namespace
