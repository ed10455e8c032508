/*
 * Replays held matches on one background thread and queues what came out for the caller to
 * collect. Jobs enter through verify_post, the worker plays them in order, and verify_take hands
 * over findings without waiting. The play uses the game's global state, so whatever else runs in
 * the process must not touch that state meanwhile.
 */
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

// Guards jobs, findings and stopping. whendone is set before the thread starts and only read after
// that.
std::mutex lock;
std::condition_variable wake;
std::deque<typeverifyjob> jobs;
std::deque<typeverified> findings;
bool stopping = false;
std::thread worker;
std::function<void()> whendone;

void run(void) {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        wake.wait(held, [] { return stopping || !jobs.empty(); });
        if (stopping) return;
        typeverifyjob job = std::move(jobs.front());
        jobs.pop_front();
        // Released for the length of the play, so posting and taking never wait for a match.
        held.unlock();
        typeverified found = verify_play(job);
        held.lock();
        findings.push_back(std::move(found));
        // Called on the worker with lock held: the callback must not call verify_take or
        // verify_post itself, which would deadlock, but pass the news to another thread.
        if (whendone) whendone();
    }
}

} // namespace

typeverified verify_play(const typeverifyjob &job) {
    typeverified v;
    v.match = job.match;
    typeheldplay play;
    play.record.start = job.held.start;
    match_begin(&job.held.start);
    rollback_heldplay(&job.held, &play);
    v.over = play.over;
    v.reached = (uint8_t)match_result();
    if (play.over) {
        v.result = (uint8_t)play.record.result;
        v.frames = play.record.frames;
        v.endhash = play.endhash;
        typereplay r = starts_replay();
        // The scores come from the live game, so they are read before match_end.
        for (int s = 0; s < 2; s++) r.score[s] = player[s].score;
        r.record = play.record;
        v.replay = replay_encode(r);
    }
    match_end();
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
        // Waiting jobs are dropped. One already being played finishes before the join returns, and
        // its finding can still be taken.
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
