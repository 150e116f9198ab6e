// Strength levels: their limits, the Elo scale, the choice among lines and
// the mate in one a level never misses.
#include <gtest/gtest.h>
#include "board/notation.h"
#include "engine_setup.h"
#include "frontend/levels.h"

namespace {
TEST(Levels, LimitsGrowWithTheLevel) {
    LevelLimits before = level_limits(0);
    EXPECT_GE(before.depth, 2);  // a mate in one and a direct threat are always seen
    for (int level = 1; level < FULL_STRENGTH_LEVEL; level++) {
        const LevelLimits l = level_limits(level);
        EXPECT_GE(l.depth, before.depth) << level;
        EXPECT_GT(l.nodes, before.nodes) << level;
        EXPECT_LT(l.spread, before.spread) << level;
        EXPECT_GE(l.lines, 2) << level;
        before = l;
    }
}

TEST(Levels, EloScaleIsMonotonicAndInvertible) {
    EXPECT_LT(level_elo_min(), level_elo_max());
    EXPECT_EQ(level_of_elo(level_elo_min() - 500), 0);
    EXPECT_EQ(level_of_elo(level_elo_max() + 500), FULL_STRENGTH_LEVEL);
    double before = -1;
    for (int elo = level_elo_min(); elo <= level_elo_max(); elo += 25) {
        const double level = level_of_elo(elo);
        EXPECT_GE(level, before) << elo;
        before = level;
    }
    // UCI_Elo decides only with UCI_LimitStrength on
    level_settings = LevelSettings();
    EXPECT_FALSE(below_full_strength());
    level_settings.elo = level_elo_min();
    EXPECT_FALSE(below_full_strength());
    level_settings.limit_strength = true;
    EXPECT_TRUE(below_full_strength());
    EXPECT_EQ(playing_level(), 0);
    level_settings = LevelSettings();
    level_settings.skill_level = 7;
    EXPECT_EQ(playing_level(), 7);
    level_settings = LevelSettings();
}

// How often each line is taken over a sweep of the random number.
std::vector<int> counts(const int* scores, int n, double spread) {
    std::vector<int> c(n, 0);
    for (int i = 0; i < 10000; i++) c[choose_line(scores, n, spread, (i + 0.5) / 10000)]++;
    return c;
}

TEST(Levels, TheBetterLineIsTheLikelier) {
    const int scores[] = {50, 20, 10, -300};
    const std::vector<int> wide = counts(scores, 4, 200), narrow = counts(scores, 4, 5);
    EXPECT_GT(wide[0], wide[1]);
    EXPECT_GT(wide[1], wide[2]);
    EXPECT_GT(wide[2], wide[3]);
    EXPECT_GT(wide[3], 0);
    EXPECT_GT(narrow[0], 9900);  // a strong level nearly always plays the best line
    // a mate is always played; a line that is mated is never taken
    const int mate[] = {MATE_SCORE - 3 * MATE_STEP, 100, 90};
    EXPECT_EQ(counts(mate, 3, 500)[0], 10000);
    const int mated[] = {10, 0, -MATE_SCORE + 2 * MATE_STEP};
    EXPECT_EQ(counts(mated, 3, 10000)[2], 0);
    const int all_mated[] = {-MATE_SCORE + 6 * MATE_STEP, -MATE_SCORE + 2 * MATE_STEP};
    EXPECT_EQ(choose_line(all_mated, 2, 100, 0.99), 1);  // when every line is lost, any will do
}

TEST(Levels, MateInOneIsFound) {
    engine_setup();
    struct Case {
        const char* fen;
        const char* mate;  // "" for none
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "a1a8"},
        {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4"},
        {"7k/8/8/8/8/8/8/K5Q1 w - - 0 1", ""},  // checks, but no mate without the king near
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", ""},
    };
    for (const Case& c : cases) {
        Position p;
        ASSERT_TRUE(p.set_fen(c.fen)) << c.fen;
        char buf[8] = "";
        if (const Move m = mate_in_one(p)) move_to_coordinate(m, buf);
        EXPECT_STREQ(buf, c.mate) << c.fen;
    }
}
}  // namespace
