#include "server/verify.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "game/board.h"
#include "game/match.h"
#include "game/netstart.h"
#include "game/replayfile.h"
#include "server/starts.h"

namespace {

std::mutex lock;
std::condition_variable wake;
std::deque<typeverifyjob> jobs;
std::deque<typeverified> findings;
bool stopping = false, busy = false;
std::thread worker;
std::function<void()> whendone;

void run(void) {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        wake.wait(held, [] { return stopping || !jobs.empty(); });
        if (stopping) return;
        typeverifyjob job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        held.unlock();
        typeverified found = verify_play(job);
        held.lock();
        busy = false;
        findings.push_back(std::move(found));
        if (whendone) whendone();
    }
}

} // namespace

typeverified verify_play(const typeverifyjob &job) {
    const auto began = std::chrono::steady_clock::now();
    typeverified v;
    v.match = job.match;
    typeheldplay play;
    play.record.start = job.held.start;
    match_begin(&job.held.start);
    v.held = rollback_heldplay(&job.held, &play);
    v.over = play.over;
    v.reached = (uint8_t)match_result();
    if (play.over) {
        v.result = (uint8_t)play.record.result;
        v.frames = play.record.frames;
        v.endhash = play.endhash;
        for (int s = 0; s < 2; s++) v.score[s] = player[s].score;
        typereplay r;
        snprintf(r.program, sizeof r.program, "%s", SPELLSTACK_VERSION);
        r.date = starts_today();
        r.mode = replay_online;
        r.dataset = netstart_imagehash();
        r.score[0] = v.score[0];
        r.score[1] = v.score[1];
        r.record = play.record;
        v.replay = replay_encode(r);
    }
    match_end();
    v.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return v;
}

void verify_start(std::function<void()> done) {
    whendone = std::move(done);
    stopping = false;
    worker = std::thread(run);
}

void verify_stop(void) {
    {
        std::lock_guard<std::mutex> held(lock);
        stopping = true;
        jobs.clear();
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
}

void verify_post(typeverifyjob job) {
    {
        std::lock_guard<std::mutex> held(lock);
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

bool verify_take(typeverified *out) {
    std::lock_guard<std::mutex> held(lock);
    if (findings.empty()) return false;
    *out = std::move(findings.front());
    findings.pop_front();
    return true;
}

size_t verify_pending(void) {
    std::lock_guard<std::mutex> held(lock);
    return jobs.size() + (busy ? 1 : 0);
}
