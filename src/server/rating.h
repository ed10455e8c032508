// Ratings: Glicko-2 as Glickman defines it ("Example of the Glicko-2 system", 2013), with this
// server's choices around it (docs/online.md): every ranked match is one rating period for its
// two players; between matches a player's RD grows as if one period without games passed for
// every day (fractions included) since their last ranked match, never past the starting 350;
// the league ladder; the provisional bound; the quick match's widening window.
#pragma once

#include <cstdint>
#include <vector>

#include "game/onlinemsg.h"

constexpr double rating_start = 1500, rating_startrd = 350, rating_startvolatility = 0.06;
constexpr double rating_tau = 0.5;                    // how far the volatility may move
constexpr double rating_provisionalrd = 110;          // provisional while the RD is above this
constexpr int64_t rating_periodms = 24 * 3600 * 1000; // the idle period that grows the RD

struct typerating {
    double rating = rating_start;
    double rd = rating_startrd;
    double volatility = rating_startvolatility;
};

// One game of a period: the opponent's rating before the period, and the score (1 a win,
// 0.5 a draw, 0 a loss).
struct typegame {
    typerating opponent;
    double score;
};

// The rating after one rating period with these games (Glickman's steps 1 to 8; with no games
// only the RD grows, step 6).
typerating rating_update(const typerating &before, const std::vector<typegame> &games);
// The rating as it stands after idlems of wall time without a ranked match: the RD grown by
// that many periods (fractions too), at most to the start's.
typerating rating_idle(const typerating &r, int64_t idlems);
// The league of a rating (0 Bronze .. 5 Master) and its name.
uint8_t rating_league(double rating);
const char *rating_leaguename(uint8_t league);
// The rating as a player sees it: rounded, its league, provisional or not, and the games.
typestanding rating_standing(const typerating &r, uint32_t games);
// The widest rating difference the quick-match queue accepts for a player who has waited
// waitedms: 100 at once, 50 more every second, 1000 at most.
double rating_window(int64_t waitedms);
