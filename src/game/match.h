// The match driver: the one way a match is played, by everything that plays one (live play, the
// replay viewer, the statistics, the rollback of a network match, the server's verifier, a
// spectator catching up). A match is a pure function of its start and its inputs: the driver
// holds its state (game/matchstate.h) and moves it on, frame by frame, from the key bytes it is
// given; nothing in it reads the clock or the keyboard.
//
// Frame f of a match is played by three calls, in this order, as a screen of the game plays a
// frame (compose, wait for the retrace, show):
//   match_step()            the end of frame f - 1 (its result, a practice restart, leaving), then
//                           the ticks of frame f (1, or 3 or 7 with fast play);
//   match_draw()            only by a caller that shows the frame: composes frame f into the back
//                           buffer and sounds what it shows;
//   match_input(bytes, n)   the key bytes that arrived at frame f's retrace wait (the left board's
//                           first in a network match); the frame count moves on.
// Between match_input and the next match_step the state is the state at the end of frame f: the
// point where it is saved, loaded and hashed. A caller that shows the frame copies the back
// buffer to SCREEN after match_input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct typematchstart;  // game/matchrecord.h
struct typematchrecord; // game/matchrecord.h
struct typesnapshot;    // game/snapshot.h

// Sets up the match of *start (images, fonts, boards, the random generator seeded from its
// clock, its keys and key states); frame 0 comes next. The start is copied.
void match_begin(const typematchstart *start);
// The end of the frame before, then this frame's ticks. False, and nothing played, when the
// match was left at the end of the frame before (Esc, Enter after the result, a demo's end).
bool match_step(void);
// Composes the frame just stepped into the back buffer, with its signs and its sounds.
void match_draw(void);
// The key bytes of the frame just stepped, in the order they arrived.
void match_input(const uint8_t *bytes, size_t n);
// The match ends at the end of this frame, as a press of Esc would end it (a replay that has
// played its last frame).
void match_leave(void);

// A record replayed: its key bytes of the frame just stepped (those of its inputs at or before
// it, from the *next-th on) into *bytes, *next moved past them.
void match_recordinputs(const typematchrecord *record, size_t *next, std::vector<uint8_t> *bytes);
// Before each frame of a record replayed: the match is left once the record's frames are played.
void match_replayends(const typematchrecord *record);
// A frame of a record replayed unseen (from its start begun with match_begin): stepped, given
// the record's key bytes, and left after the record's last frame, as it was when played. False,
// and nothing played, once the match was left.
bool match_playframe(const typematchrecord *record, size_t *next);

// Frames played (stepped and given their inputs) since the start.
uint32_t match_frame(void);
// The result the end of this frame finds: 0 none yet, 1 the left player won (the right one's
// loss counts first), 2 the left player lost (a practice loss is none).
int16_t match_result(void);
// The match shows its end: a result, or a practice board that is full.
bool match_ended(void);
// Ticks played until the result was first reached (all of them while there is none).
uint32_t match_resultticks(void);
// The match was left (match_step returned false).
bool match_over(void);
// The start of the match being played (null between matches).
const typematchstart *match_currentstart(void);
// Tears the match down (what it loaded, the components it set aside); returns the result (as
// the end of the last frame found it; 0 when it was left before one).
int16_t match_end(void);
