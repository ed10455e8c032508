/*
 * Computes Glicko-2 ratings and what is derived from them: idle growth of the RD, leagues, the
 * standing shown to players and the queue's window. The functions keep no state; each takes a
 * rating and returns a new value. Ratings are held on the familiar 1500-centred scale and
 * converted to mu and phi only inside a calculation.
 */
#include "server/rating.h"

#include <cmath>

namespace {

constexpr double scale = 173.7178; // Glicko-2's scale: 400 / ln 10
constexpr double epsilon = 0.000001;
constexpr double pi = 3.14159265358979323846;

// The weight of a game, smaller the less certain the opponent's rating: 1 at RD 0, about 0.67 at
// RD 350.
double g(double phi) {
    return 1 / std::sqrt(1 + 3 * phi * phi / (pi * pi));
}

double expected(double mu, double muj, double phij) {
    return 1 / (1 + std::exp(-g(phij) * (mu - muj)));
}

// Step 5: the new volatility, by the Illinois algorithm.
double newvolatility(double phi, double sigma, double v, double delta) {
    // The search runs over x = ln(sigma squared), so the volatility stays positive whatever x it
    // tries.
    const double a = std::log(sigma * sigma);
    const double tau2 = rating_tau * rating_tau;
    auto f = [&](double x) {
        double ex = std::exp(x);
        double d = phi * phi + v + ex;
        return ex * (delta * delta - phi * phi - v - ex) / (2 * d * d) - (x - a) / tau2;
    };
    double A = a, B;
    // A and B must enclose the root of f. When the results surprise more than phi and v explain, B
    // comes straight from the logarithm, whose argument this test keeps positive; otherwise B
    // steps down from a by tau until f is no longer negative.
    if (delta * delta > phi * phi + v) {
        B = std::log(delta * delta - phi * phi - v);
    } else {
        int k = 1;
        while (f(a - k * rating_tau) < 0) k++;
        B = a - k * rating_tau;
    }
    double fA = f(A), fB = f(B);
    while (std::fabs(B - A) > epsilon) {
        double C = A + (A - B) * fA / (fB - fA);
        double fC = f(C);
        // A sign change between B and C makes B the new far end. Otherwise A stays and its value
        // is halved, which keeps a stale end from slowing the convergence.
        if (fC * fB <= 0) {
            A = B;
            fA = fB;
        } else {
            fA /= 2;
        }
        B = C;
        fB = fC;
    }
    return std::exp(A / 2);
}

} // namespace

typerating rating_update(const typerating &before, const std::vector<typegame> &games) {
    const double mu = (before.rating - 1500) / scale, phi = before.rd / scale;
    typerating after = before;
    // Without games vinverse would be 0 and v a division by zero, so this case has to leave early.
    if (games.empty()) {
        after.rd = std::sqrt(phi * phi + before.volatility * before.volatility) * scale;
        if (after.rd > rating_startrd) after.rd = rating_startrd;
        return after;
    }
    double vinverse = 0, sum = 0;
    for (const typegame &game : games) {
        double muj = (game.opponent.rating - 1500) / scale, phij = game.opponent.rd / scale;
        double e = expected(mu, muj, phij);
        vinverse += g(phij) * g(phij) * e * (1 - e);
        sum += g(phij) * (game.score - e);
    }
    const double v = 1 / vinverse, delta = v * sum;
    const double sigma = newvolatility(phi, before.volatility, v, delta);
    // The RD first widens by the new volatility, then narrows by what the games told. Two new
    // players (1500, RD 350): g is about 0.67 and e 0.5, and the winner comes out near 1662 with
    // RD 290.
    const double phistar = std::sqrt(phi * phi + sigma * sigma);
    const double phinew = 1 / std::sqrt(1 / (phistar * phistar) + 1 / v);
    const double munew = mu + phinew * phinew * sum;
    after.rating = scale * munew + 1500;
    after.rd = scale * phinew;
    if (after.rd > rating_startrd) after.rd = rating_startrd;
    after.volatility = sigma;
    return after;
}

typerating rating_idle(const typerating &r, int64_t idlems) {
    if (idlems <= 0) return r;
    // Variance grows linearly with time: RD 50 at volatility 0.06 becomes about 75.9 after 30 idle
    // days.
    const double periods = (double)idlems / (double)rating_periodms;
    const double phi = r.rd / scale;
    typerating out = r;
    out.rd = std::sqrt(phi * phi + periods * r.volatility * r.volatility) * scale;
    if (out.rd > rating_startrd) out.rd = rating_startrd;
    return out;
}

// Counts the floors reached, a floor itself included: 1650 passes 1200, 1400 and 1600, giving 3,
// Platinum.
uint8_t rating_league(double rating) {
    static const double floors[] = {1200, 1400, 1600, 1800, 2000};
    uint8_t league = 0;
    for (double f : floors)
        if (rating >= f) league++;
    return league;
}

const char *rating_leaguename(uint8_t league) {
    static const char *const names[] = {"Bronze",   "Silver",  "Gold",
                                        "Platinum", "Diamond", "Master"};
    return names[league < 6 ? league : 5];
}

typestanding rating_standing(const typerating &r, uint32_t games) {
    typestanding s;
    // Clamped before the cast, so the value fits its 16 bits. League and provisional mark use the
    // unrounded numbers: 1399.6 shows as 1400 and is still Silver.
    double rating = std::round(r.rating);
    s.rating = (uint16_t)(rating < 0 ? 0 : rating > 4000 ? 4000 : rating);
    double rd = std::round(r.rd);
    s.rd = (uint16_t)(rd < 0 ? 0 : rd > 350 ? 350 : rd);
    s.games = games;
    s.league = rating_league(r.rating);
    s.provisional = r.rd > rating_provisionalrd ? 1 : 0;
    return s;
}

double rating_window(int64_t waitedms) {
    // A wait of 4 s gives 300, and the limit is reached at 18 s; a negative wait counts as none.
    double w = 100 + 50 * (double)(waitedms < 0 ? 0 : waitedms) / 1000;
    return w > 1000 ? 1000 : w;
}
