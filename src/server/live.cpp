/*
 * Holds the matches being played in one table by id and keeps each side's key bytes as a compact
 * log. live_record checks a relayed inputs message and appends what is new through pack;
 * live_inputs turns a log back into frames and bytes. Catch-up messages, the held match and the
 * record of a match cut short are built from those decoded logs together with each seat's through.
 * The table has no lock, so its callers must keep to one thread.
 */
#include "server/live.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "game/netstart.h"
#include "platform/scancode.h"
#include "server/core.h"
#include "server/starts.h"

namespace {

// Owns the matches. Each sits in its own heap object, so pointers handed out survive a rehash and
// end only when their entry is erased or replaced.
std::unordered_map<uint32_t, std::unique_ptr<typelive>> lives;

// Frames must not go down from call to call, or the unsigned difference wraps. Frame 300 after
// frame 0 gives a delta of 300, stored as 0xac 0x02, and then the key byte. A second byte in the
// same frame has delta 0, which still takes one byte because the loop runs at least once.
void pack(typeseat *seat, uint32_t frame, uint8_t byte) {
    uint32_t delta = frame - seat->lastframe;
    do {
        uint8_t b = delta & 0x7f;
        delta >>= 7;
        seat->inputs.push_back(delta != 0 ? (uint8_t)(b | 0x80) : b);
    } while (delta != 0);
    seat->inputs.push_back(byte);
    seat->lastframe = frame;
}

} // namespace

typelive *live_add(uint32_t id, uint8_t kind, const typematchstart &start) {
    std::unique_ptr<typelive> live = std::make_unique<typelive>();
    live->id = id;
    live->kind = kind;
    // Stays in 1..255 and so is never 0: id 254 gives 255 and id 255 gives 1. Matches whose ids
    // lie 255 apart share a number.
    live->number = (uint8_t)(id % 255 + 1);
    live->start = start;
    typelive *p = live.get();
    lives[id] = std::move(live);
    return p;
}

typelive *live_find(uint32_t id) {
    auto l = lives.find(id);
    return l == lives.end() ? nullptr : l->second.get();
}

typelive *live_ofplayer(int64_t player) {
    for (auto &entry : lives)
        for (const typeseat &seat : entry.second->seats)
            if (seat.player.id == player) return entry.second.get();
    return nullptr;
}

void live_remove(uint32_t id) {
    lives.erase(id);
}

// Returns a sorted copy, so the order does not hang on the hash table and a caller may remove
// matches while walking the list.
std::vector<uint32_t> live_ids(void) {
    std::vector<uint32_t> ids;
    for (auto &entry : lives) ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    return ids;
}

size_t live_count(void) {
    return lives.size();
}

rollbackhold live_record(typelive *live, int side, const typeinputs &in) {
    typeseat &seat = live->seats[side];
    seat.playing = in.frame;
    if (in.from > seat.through) return hold_gap; // one was lost on the way: a later one fills it
    // Only rises, so a message that arrives late cannot take back what a newer one said.
    if (in.have > seat.have) seat.have = in.have;
    if (in.through <= seat.through) return hold_taken;
    // Tested before the first byte is packed, so a refused message leaves the log and through as
    // they were.
    if (!rollback_boardbytes(live->start.board[side].keys, in)) return hold_foreign;
    // Messages may overlap what is held. With through at 100, a message for frames 90..109 adds
    // only its bytes from frame 100 on, and through becomes 110 even if there were none.
    for (const typematchinput &b : in.bytes)
        if (b.frame >= seat.through) pack(&seat, b.frame, b.byte);
    seat.through = in.through;
    return hold_taken;
}

// The first hash of a frame to arrive waits in its side's map; the second is compared with it. *at
// is written whenever a pair meets, equal or not, and left alone otherwise.
bool live_check(typelive *live, int side, uint32_t frame, uint64_t hash, uint32_t *at) {
    std::map<uint32_t, uint64_t> &theirs = live->checks[side ^ 1];
    auto found = theirs.find(frame);
    if (found != theirs.end()) {
        bool differ = found->second != hash;
        // Drops the matched hash and the other side's older ones too, which relies on hashes
        // coming in rising frame order.
        theirs.erase(theirs.begin(), std::next(found));
        *at = frame;
        return differ;
    }
    std::map<uint32_t, uint64_t> &mine = live->checks[side];
    mine[frame] = hash;
    while (mine.size() > 16) mine.erase(mine.begin()); // the other side is far behind
    return false;
}

uint32_t live_frames(const typelive *live) {
    return std::min(live->seats[0].through, live->seats[1].through);
}

size_t live_inputbytes(const typelive *live) {
    return live->seats[0].inputs.size() + live->seats[1].inputs.size();
}

void live_unwatch(typelive *live, uint64_t conn) {
    live->watchers.erase(std::remove(live->watchers.begin(), live->watchers.end(), conn),
                         live->watchers.end());
}

std::vector<typematchinput> live_inputs(const typeseat &seat) {
    std::vector<typematchinput> out;
    uint32_t frame = 0;
    size_t k = 0;
    while (k < seat.inputs.size()) {
        uint32_t delta = 0;
        int shift = 0;
        uint8_t b;
        do {
            b = seat.inputs[k++];
            delta |= (uint32_t)(b & 0x7f) << shift;
            shift += 7;
        } while ((b & 0x80) != 0 && k < seat.inputs.size());
        // A log that ends after a delta, with no key byte behind it, yields nothing for that
        // entry.
        if (k >= seat.inputs.size()) break;
        frame += delta;
        out.push_back({frame, seat.inputs[k++]});
    }
    return out;
}

void live_catchup(const typelive *live,
                  const std::function<void(uint8_t side, const std::vector<uint8_t> &)> &emit,
                  uint8_t startside) {
    emit(startside, netmsg_writestart(live->number, startside, live->start));
    for (uint8_t side = 0; side < 2; side++) {
        const typeseat &seat = live->seats[side];
        std::vector<typematchinput> bytes = live_inputs(seat);
        size_t next = 0;
        uint32_t from = 0;
        while (from < seat.through) {
            typeinputs in;
            in.match = live->number;
            in.have = seat.have;
            in.frame = seat.through;
            in.lag = 0;
            in.from = from;
            in.through = std::min<uint32_t>(seat.through, from + netmsg_maxframes);
            while (next < bytes.size() && bytes[next].frame < in.through &&
                   in.bytes.size() < netmsg_maxbytes) {
                in.bytes.push_back({bytes[next].frame, bytes[next].byte});
                next++;
            }
            // A message full of bytes ends before the frame of the first one it could not take.
            if (next < bytes.size() && bytes[next].frame < in.through) {
                // A message's through promises every byte of the frames below it, so a frame is
                // not split. If the limit falls within frame 40, its bytes already taken are given
                // back and the next message starts at 40.
                in.through = bytes[next].frame;
                while (!in.bytes.empty() && in.bytes.back().frame >= in.through) {
                    in.bytes.pop_back();
                    next--;
                }
                // Without this exit the loop would repeat the same range for ever, since from
                // would not move.
                if (in.through == from) { // more than a message's bytes in one frame: cannot be
                    return;
                }
            }
            emit(side, netmsg_writeinputs(in));
            from = in.through;
        }
    }
}

typenetheld live_held(const typelive *live) {
    typenetheld h;
    h.start = live->start;
    for (int s = 0; s < 2; s++) {
        h.inputs[s] = live_inputs(live->seats[s]);
        h.through[s] = live->seats[s].through;
        h.have[s] = live->seats[s].have;
    }
    return h;
}

bool live_cutshort(const typelive *live, typereplay *replay) {
    const uint32_t frames = live_frames(live);
    *replay = starts_replay();
    typematchrecord &r = replay->record;
    r.start = live->start;
    std::vector<typematchinput> side[2] = {live_inputs(live->seats[0]),
                                           live_inputs(live->seats[1])};
    // One cursor per side. Bytes in frames that only one side has reached are left out of the
    // record.
    size_t at[2] = {0, 0};
    for (uint32_t f = 0; f < frames; f++)
        for (int s = 0; s < 2; s++)
            while (at[s] < side[s].size() && side[s][at[s]].frame == f)
                r.inputs.push_back(side[s][at[s]++]);
    // With 3 frames held the Esc goes into frame 2. With none, frames - 1 would wrap, so nothing
    // is added and the function returns false.
    if (frames > 0) r.inputs.push_back({frames - 1, scan_esc});
    r.frames = frames;
    r.result = 0;
    return frames > 0;
}
