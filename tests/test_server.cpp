// spellstack-server: the ratings (Glickman's worked example), names and room codes.
#include <gtest/gtest.h>

#include "game/onlinemsg.h"
#include "server/rating.h"

TEST(Rating, GlickmansExample) {
    typerating player{1500, 200, 0.06};
    typerating after = rating_update(
        player, {{{1400, 30, 0.06}, 1}, {{1550, 100, 0.06}, 0}, {{1700, 300, 0.06}, 0}});
    EXPECT_NEAR(after.rating, 1464.06, 0.01);
    EXPECT_NEAR(after.rd, 151.52, 0.01);
    EXPECT_NEAR(after.volatility, 0.05999, 0.00001);
}
