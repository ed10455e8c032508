// The video export: the frames shown, one per retrace, piped as raw RGB into the ffmpeg
// program, which scales and encodes them by the file's extension. The run is headless, so
// nothing waits: a replay renders as fast as the game and the encoder go.
//
// A frame is numbered by the retrace waits before it. The screen shown at a retrace is the
// last frame shown with the number before it, so the export holds each frame until a higher
// number comes and writes it once for every retrace it stood on the screen. The sound is
// ffmpeg's second input, raw 48 kHz 16-bit stereo on a second pipe (its descriptor 3): the
// samples rendered in virtual time as the retraces pass, from the retrace of the first frame
// on, so that sound and picture keep time to the sample. Each input has a reading thread of its
// own in ffmpeg, and the two pipes are fed a frame apart at most, so neither waits on the
// other.
//
// ffmpeg writes a hidden file beside the video, which takes the video's name only once the
// whole replay is in it and ffmpeg has ended well; ffmpeg runs in a process group of its own,
// so that a terminal's Ctrl+C reaches the game alone, which stops it. The pipes are written
// without blocking: a signal, an encoder that has gone, or one that takes nothing for a
// minute ends the export, its hidden file removed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_internal.h"

extern char **environ;

namespace {

using steadyclock = std::chrono::steady_clock;

constexpr size_t framebytes = 320 * 200 * 3;

pid_t encoder = -1;
int pipefd = -1, audiofd = -1; // the picture's pipe and the sound's (-1: none, a GIF)
bool audiostarted = false;     // the first frame has come: the sound from here is the video's
FILE *errors = nullptr;        // what ffmpeg says, shown when it fails
std::string target, partial;   // the video, and the hidden file ffmpeg writes
int encoderstatus = -1;        // how ffmpeg ended, once it has (-1: running)
bool gone = false;             // ffmpeg has ended
std::string why;               // why the export failed, when it is known here
uint32_t expected = 0, firstnumber = 0, written = 0;
std::vector<uint8_t> held; // the frame on the screen, not yet written
uint32_t heldnumber = 0;
bool haveheld = false, broken = false;
steadyclock::time_point started, lastbar;
bool bar = false; // standard error is a terminal

const char *extension(const char *path) {
    const char *dot = strrchr(path, '.');
    const char *slash = strrchr(path, '/');
    return dot != nullptr && (slash == nullptr || dot > slash) ? dot + 1 : "";
}

// The ffmpeg program on the PATH; empty when there is none.
std::string findffmpeg(void) {
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(start, colon - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/ffmpeg";
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return {};
}

// The encoding by the extension. Every pixel is doubled (nearest neighbour) to 640 x 400: then
// the 4:2:0 colour planes of MP4 and WebM hold one sample for each pixel of the game, whose
// colours stay its own. Those two carry the 320 x 200 picture's 4:3 shape as their sample
// aspect (5:6).
bool hasaudio(const char *path) {
    return strcasecmp(extension(path), "gif") != 0;
}

std::vector<std::string> encoding(const char *path) {
    const char *ext = extension(path);
    const std::string doubled = "scale=640:400:flags=neighbor,setsar=5/6";
    if (strcasecmp(ext, "gif") == 0)
        // A GIF counts its delays in hundredths of a second: every second frame, 35 a second.
        // The game shows one palette of 256 colours at a time: the palette is made from the
        // video's first frame alone (the match's colours) and kept for every frame, so nothing
        // waits for the end of the video (a palette of the whole video held every frame until
        // then) and the memory stays that of a few frames.
        return {"-vf", "fps=35,scale=640:400:flags=neighbor,split[a][b];[a]palettegen=stats_mode="
                       "single:max_colors=256:reserve_transparent=0[p];[b][p]paletteuse=new=0:"
                       "dither=none"};
    if (strcasecmp(ext, "webm") == 0)
        return {"-vf",      doubled,   "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",
                "8",        "-row-mt", "1",    "-crf",       "32",        "-b:v",     "0",
                "-pix_fmt", "yuv420p", "-c:a", "libopus",    "-b:a",      "128k"};
    return {"-vf",  doubled, "-c:v",      "libx264",   "-preset", "veryfast",
            "-crf", "16",    "-pix_fmt",  "yuv420p",   "-c:a",    "aac",
            "-b:a", "192k",  "-movflags", "+faststart"};
}

std::string clocktext(double seconds) {
    long s = (long)(seconds + 0.5);
    char text[32];
    snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

void drawbar(bool last) {
    if (!bar) return;
    steadyclock::time_point now = steadyclock::now();
    if (!last && now - lastbar < std::chrono::milliseconds(100)) return;
    lastbar = now;
    double elapsed = std::chrono::duration<double>(now - started).count();
    uint32_t total = expected > written ? expected : written;
    double share = total > 0 ? (double)written / total : 1.0;
    int filled = (int)(share * 30);
    std::string line(30, '.');
    for (int k = 0; k < filled; k++) line[k] = '#';
    std::string left =
        written >= 70 ? clocktext(elapsed / written * (total - written)) + " left" : "";
    fprintf(stderr, "\rexport [%s] %3d%%  %u/%u frames  %s   ", line.c_str(), (int)(share * 100),
            (unsigned)written, (unsigned)total, left.c_str());
    if (last) fputc('\n', stderr);
    fflush(stderr);
}

// Whether ffmpeg has said anything: it says only its errors (-loglevel error), and after one
// (a full disk, say) it may go on taking frames, or hang, without making a video.
bool encoderfailed(void) {
    struct stat st;
    return errors != nullptr && fstat(fileno(errors), &st) == 0 && st.st_size > 0;
}

// Whether the file system of the video has no room left.
bool diskfull(void) {
    const size_t slash = partial.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : partial.substr(0, slash + 1);
    struct statvfs fs;
    return statvfs(dir.c_str(), &fs) == 0 &&
           (fs.f_bfree == 0 || (geteuid() != 0 && fs.f_bavail == 0));
}

// Whether ffmpeg has ended (its status kept).
bool encoderended(void) {
    if (gone) return true;
    int status = 0;
    if (waitpid(encoder, &status, WNOHANG) == encoder) {
        gone = true;
        encoderstatus = status;
    }
    return gone;
}

// All of n bytes to a pipe; false when the encoder has gone, takes nothing for a minute, or a
// signal asks the run to end.
bool writeall(int fd, const uint8_t *data, size_t n) {
    size_t done = 0;
    steadyclock::time_point progress = steadyclock::now();
    while (done < n) {
        if (host_stopping() != 0) return false;
        ssize_t w = write(fd, data + done, n - done);
        if (w > 0) {
            done += (size_t)w;
            progress = steadyclock::now();
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false; // EPIPE: it has gone
        if (encoderended()) return false;
        // ffmpeg takes nothing: on a full disk it may hang for good without a word.
        const auto stalled = steadyclock::now() - progress;
        if (stalled > std::chrono::seconds(2) && diskfull()) {
            why = "no space is left on the disk it is written to";
            return false;
        }
        if (stalled > std::chrono::seconds(60)) {
            why = "ffmpeg took no frame for a minute";
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
    }
    return true;
}

void writeframe(const uint8_t *rgb) {
    if (broken) return;
    if ((written % 35 == 0 && encoderfailed()) || !writeall(pipefd, rgb, framebytes)) {
        broken = true; // ffmpeg has gone: its message tells why
        return;
    }
    written++;
    drawbar(false);
}

void showerrors(void) {
    if (errors == nullptr) return;
    rewind(errors);
    char line[512];
    int shown = 0;
    while (fgets(line, sizeof line, errors) != nullptr && shown++ < 8)
        fprintf(stderr, "ffmpeg: %s", line);
}

} // namespace

bool export_supported(const char *path) {
    const char *ext = extension(path);
    return strcasecmp(ext, "mp4") == 0 || strcasecmp(ext, "webm") == 0 ||
           strcasecmp(ext, "gif") == 0;
}

bool export_active(void) {
    return encoder > 0;
}

bool export_start(const char *path, uint32_t total, uint32_t first) {
    if (export_active()) return true;
    const std::string ffmpeg = findffmpeg();
    if (ffmpeg.empty()) {
        fprintf(stderr,
                "spellstack: cannot export %s: the ffmpeg program is not installed (on "
                "Debian: apt-get install ffmpeg)\n",
                path);
        return false;
    }
    const bool audio = hasaudio(path);
    // Raw inputs need no probing: ffmpeg opens its inputs one after the other before it reads
    // them in threads, and a probe of the first that waited for more than a frame would wait
    // on a writer blocked on the second's full pipe.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel",
                                     "error",  "-nostdin",     "-y"};
    const std::vector<std::string> raw = {"-thread_queue_size", "512", "-probesize", "32",
                                          "-analyzeduration",   "0"};
    args.insert(args.end(), raw.begin(), raw.end());
    for (const char *a : {"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", "320x200",
                          "-framerate", "70", "-i", "pipe:0"})
        args.push_back(a);
    if (audio) {
        args.insert(args.end(), raw.begin(), raw.end());
        for (const char *a : {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", "pipe:3", "-map",
                              "0:v", "-map", "1:a"})
            args.push_back(a);
    }
    for (const std::string &a : encoding(path)) args.push_back(a);
    // The hidden file beside the video, with its extension, which tells ffmpeg the format.
    const std::string full = path;
    const size_t slash = full.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    const std::string ext = std::string(".") + extension(path);
    std::string reserved = dir + "." + full.substr(slash + 1) + "-XXXXXX" + ext;
    int fd = mkstemps(reserved.data(), (int)ext.size());
    if (fd < 0) {
        fprintf(stderr, "spellstack: cannot export %s: %s\n", path, strerror(errno));
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask); // mkstemps makes 0600; the video reads like any file made here
    close(fd);
    args.push_back("file:" + reserved); // a name beginning with "-" is no option
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2], sound[2] = {-1, -1};
    if (pipe(fds) != 0 || (audio && pipe(sound) != 0)) {
        perror("spellstack: cannot export: no pipe");
        return false;
    }
    errors = tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (audio) {
        posix_spawn_file_actions_adddup2(&actions, sound[0], 3);
        posix_spawn_file_actions_addclose(&actions, sound[1]);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors != nullptr) posix_spawn_file_actions_adddup2(&actions, fileno(errors), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0); // a group of its own: Ctrl+C is the game's
    pid_t pid;
    int failed = posix_spawn(&pid, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    if (audio) close(sound[0]);
    if (failed != 0) {
        close(fds[1]);
        if (audio) close(sound[1]);
        unlink(reserved.c_str());
        fprintf(stderr, "spellstack: cannot export %s: ffmpeg does not start: %s\n", path,
                strerror(failed));
        return false;
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    if (audio) fcntl(sound[1], F_SETFL, fcntl(sound[1], F_GETFL) | O_NONBLOCK);
    // A write to an encoder that has ended fails with EPIPE instead of ending the game.
    signal(SIGPIPE, SIG_IGN);
    encoder = pid;
    pipefd = fds[1];
    audiofd = audio ? sound[1] : -1;
    audiostarted = false;
    target = path;
    partial = reserved;
    why.clear();
    gone = false;
    encoderstatus = -1;
    expected = total;
    firstnumber = first;
    written = 0;
    haveheld = broken = false;
    held.assign(framebytes, 0);
    started = lastbar = steadyclock::now();
    bar = isatty(2) != 0;
    return true;
}

void export_audio(const uint8_t *bytes, size_t frames) {
    if (!export_active() || audiofd < 0 || !audiostarted || broken) return;
    if (!writeall(audiofd, bytes, frames * 4)) broken = true;
}

void export_frame(const uint8_t *rgb, uint32_t number) {
    if (!export_active() || number < firstnumber) return;
    audiostarted = true;
    if (haveheld && number > heldnumber)
        for (uint32_t n = heldnumber; n < number; n++) writeframe(held.data());
    memcpy(held.data(), rgb, framebytes);
    heldnumber = number;
    haveheld = true;
}

namespace {

// Stops ffmpeg (TERM, then KILL after two seconds) and waits for it.
void stopencoder(void) {
    if (!encoderended()) kill(encoder, SIGTERM);
    for (int k = 0; k < 200 && !encoderended(); k++) usleep(10000);
    if (!encoderended()) kill(encoder, SIGKILL);
    while (!gone) {
        int status = 0;
        if (waitpid(encoder, &status, 0) == encoder || errno != EINTR) {
            gone = true;
            encoderstatus = status;
        }
    }
}

void closepipes(void) {
    if (pipefd >= 0) close(pipefd);
    pipefd = -1;
    if (audiofd >= 0) close(audiofd);
    audiofd = -1;
}

} // namespace

bool export_finish(bool whole) {
    if (!export_active()) return false;
    if (whole && !broken && haveheld) writeframe(held.data());
    haveheld = false;
    closepipes();
    // ffmpeg ends by itself once its inputs have ended; a signal or an error meanwhile stops it.
    while (whole && !broken && !encoderended() && host_stopping() == 0) {
        if (encoderfailed()) broken = true;
        usleep(10000);
    }
    if (broken && !encoderended()) // its error may still be said as it ends: a moment for it
        for (int k = 0; k < 100 && !encoderended(); k++) usleep(10000);
    const int signal = host_stopping();
    const bool cut = !whole || signal != 0;
    if (!encoderended()) stopencoder();
    encoder = -1;
    drawbar(true);
    double elapsed = std::chrono::duration<double>(steadyclock::now() - started).count();
    bool ok = !cut && !broken && WIFEXITED(encoderstatus) && WEXITSTATUS(encoderstatus) == 0 &&
              written >= expected;
    if (ok && rename(partial.c_str(), target.c_str()) != 0) {
        fprintf(stderr, "spellstack: cannot put the video in place as %s: %s\n", target.c_str(),
                strerror(errno));
        ok = false;
    }
    if (ok) {
        double seconds = written / 70.0;
        printf("export: %s, %u frames (%.1f s of play) in %.1f s: %.1f x real time\n",
               target.c_str(), (unsigned)written, seconds, elapsed,
               elapsed > 0 ? seconds / elapsed : 0.0);
        fflush(stdout);
    } else {
        unlink(partial.c_str());
        if (signal != 0)
            fprintf(stderr,
                    "spellstack: the export to %s was stopped by %s after %u of %u frames: "
                    "no video is kept\n",
                    target.c_str(), strsignal(signal), (unsigned)written, (unsigned)expected);
        else if (cut)
            fprintf(stderr,
                    "spellstack: the export to %s ended before the replay did (%u of %u "
                    "frames): no video is kept\n",
                    target.c_str(), (unsigned)written, (unsigned)expected);
        else
            fprintf(stderr, "spellstack: the export to %s failed%s%s: no video is kept\n",
                    target.c_str(), why.empty() ? "" : ": ", why.c_str());
        if (!cut) showerrors();
    }
    if (errors != nullptr) fclose(errors);
    errors = nullptr;
    return ok;
}
