// Exact answers at the edges of the rules a user relies on: the limits and
// the Elo scale of the strength levels, the choice among their lines at the
// boundary of its odds, and the time budgets of the clocks at the edges of
// their bands, as the xboard clock describes them.
#include <gtest/gtest.h>
#include <cmath>
#include "frontend/levels.h"
#include "frontend/time_control.h"
#include "search/time_manager.h"

namespace {
// The documented line counts and spreads, and the depth and node limits,
// level by level where they change.
TEST(LevelEdges, LimitsOfEachLevel) {
    struct Case {
        double level;
        int depth;
        uint64_t nodes;
        int lines;
    } cases[] = {
        {0, 2, 500, 4},       {1, 2, 775, 4},        {2, 3, 1201, 4},       {3, 3, 1861, 4},
        {10, 7, 40020, 4},    {16, 10, 554979, 4},   {16.5, 10, 690944, 4}, {17, 10, 860218, 3},
        {18, 11, 1333338, 2}, {19, 11, 2066675, 2},
    };
    for (const Case& c : cases) {
        const LevelLimits l = level_limits(c.level);
        EXPECT_EQ(l.depth, c.depth) << c.level;
        EXPECT_EQ(l.lines, c.lines) << c.level;
        // the node limit within a node of the growth by 1.55 a level
        EXPECT_NEAR((double)l.nodes, (double)c.nodes, 1.0) << c.level;
        // 200 at level 0, a fifth narrower each level
        EXPECT_NEAR(l.spread, 200 * std::pow(0.8, c.level), 1e-9) << c.level;
    }
    EXPECT_DOUBLE_EQ(level_limits(1).spread, 160);
    EXPECT_DOUBLE_EQ(level_limits(2).spread, 128);
}

// UCI_Elo at the calibrated ratings gives their level exactly; between two
// of them the level in proportion; outside the range the ends.
TEST(LevelEdges, EloToLevel) {
    EXPECT_EQ(level_elo_min(), 687);
    EXPECT_EQ(level_elo_max(), 2668);
    struct Case {
        int elo;
        double level;
    } cases[] = {
        {0, 0},       {686, 0},      {687, 0},      {688, 0.01},   {800, 2},      {1025, 4},   {1305, 6},
        {1624, 8},    {1906, 10},    {1940, 10 + 34.0 / 89},   {2117, 12},    {2283, 14},  {2441, 16},
        // levels 18 and 19 measured alike: 2542 is level 18, one more Elo is past 19
        {2542, 18},   {2543, 19 + 1.0 / 126},  {2667, 20 - 1.0 / 126},   {2668, 20},  {2669, 20},  {9999, 20},
    };
    for (const Case& c : cases) EXPECT_NEAR(level_of_elo(c.elo), c.level, 1e-9) << c.elo;
    EXPECT_NEAR(level_of_elo(688), 1.0 / 100, 1e-9);  // 687 to 787 is level 0 to 1

    level_settings = LevelSettings();
    level_settings.limit_strength = true;
    level_settings.elo = 2668;
    EXPECT_FALSE(below_full_strength());
    level_settings.elo = 2667;
    EXPECT_TRUE(below_full_strength());
    level_settings.skill_level = 3;  // UCI_LimitStrength decides over Skill Level
    EXPECT_NEAR(playing_level(), 20 - 1.0 / 126, 1e-9);
    level_settings.limit_strength = false;
    EXPECT_EQ(playing_level(), 3);
    level_settings.skill_level = 19;
    EXPECT_TRUE(below_full_strength());
    level_settings.skill_level = 20;
    EXPECT_FALSE(below_full_strength());
    level_settings = LevelSettings();
}

// A line d below the best is taken exp(-d / spread) times as often: with
// two lines 100 apart at spread 100 the best is taken with odds
// 1 / (1 + e^-1) = 0.7311, so the choice turns over right there.
TEST(LevelEdges, ChoiceTurnsAtTheOddsOfTheSpread) {
    const double best_share = 1 / (1 + std::exp(-1.0));
    const int two[] = {30, -70};
    EXPECT_EQ(choose_line(two, 2, 100, best_share - 1e-6), 0);
    EXPECT_EQ(choose_line(two, 2, 100, best_share + 1e-6), 1);
    EXPECT_EQ(choose_line(two, 2, 100, 0), 0);
    EXPECT_EQ(choose_line(two, 2, 100, 0.999999), 1);
    // three lines 0, 50, 100 below at spread 50: shares 1, e^-1, e^-2
    const int three[] = {0, -50, -100};
    const double total = 1 + std::exp(-1.0) + std::exp(-2.0);
    EXPECT_EQ(choose_line(three, 3, 50, (1 + std::exp(-1.0)) / total - 1e-6), 1);
    EXPECT_EQ(choose_line(three, 3, 50, (1 + std::exp(-1.0)) / total + 1e-6), 2);
    EXPECT_EQ(choose_line(three, 3, 50, 1 / total - 1e-6), 0);
    EXPECT_EQ(choose_line(three, 3, 50, 1 / total + 1e-6), 1);
    // equal scores share equally
    const int equal[] = {10, 10};
    EXPECT_EQ(choose_line(equal, 2, 7, 0.499), 0);
    EXPECT_EQ(choose_line(equal, 2, 7, 0.501), 1);
    // a single line, and a best line that mates, are played whatever the draw
    EXPECT_EQ(choose_line(two, 1, 100, 0.99), 0);
    const int mating[] = {MATE_BOUND, MATE_BOUND - 1};
    EXPECT_EQ(choose_line(mating, 2, 1e6, 0.99), 0);
    // just below a mate score the choice is still a choice
    const int nearly[] = {MATE_BOUND - 1, MATE_BOUND - 1};
    EXPECT_EQ(choose_line(nearly, 2, 100, 0.99), 1);
    // the mated bound itself is a lost line, one above it is not
    const int lost_at_bound[] = {0, -MATE_BOUND};
    EXPECT_EQ(choose_line(lost_at_bound, 2, 1e9, 0.99), 0);
    const int above_bound[] = {0, -MATE_BOUND + 1};
    EXPECT_EQ(choose_line(above_bound, 2, 1e9, 0.99), 1);
}

// A clock of a game with a time control given; the flags as named.
enum ClockFlag { FRESH = 1, PONDERING = 2, NO_CONTROL = 4 };
Clock clock_of(int time, int inc, int moves_to_go, int flags = 0, int overhead = 0) {
    Clock k;
    k.time_left = time;
    k.increment = inc;
    k.moves_to_go = moves_to_go;
    k.fresh_position = flags & FRESH;
    k.pondering = flags & PONDERING;
    k.control_given = !(flags & NO_CONTROL);
    k.move_overhead = overhead;
    return k;
}

// The safety margin, the last moves of a session, the doubling of a fresh
// position, pondering, a missing control and the overhead, at the edges of
// their bands.
TEST(TimeBudgetEdges, ClocksAtTheEdges) {
    struct Case {
        const char* what;
        Clock clock;
        int normal, hard, moves_left;
    } cases[] = {
        // 1500 ms is kept while the clock has more: at 1500 itself 30% is kept
        {"clock at the margin", clock_of(1500, 0, 1), 1050, 1050, 1},
        {"one above the margin", clock_of(1501, 0, 1), 1, 1, 1},
        {"margin, whole game", clock_of(1500, 0, 0), 26, 262, 40},
        {"one above, whole game", clock_of(1540, 0, 0), 1, 10, 40},
        // the hard budget's bands: 2, 3, 4..8, 9 and more moves left
        {"four moves left", clock_of(41500, 0, 4), 9500, 10000, 4},
        {"nine moves left", clock_of(37500, 0, 9), 3800, 18000, 9},
        {"increment, whole game", clock_of(36500, 100, 0), 1100, 17500, 35},
        // 40000 less the margin is 38500, shared over 35 moves with the increment
        {"fresh, increment", clock_of(40000, 300, 0, FRESH), 2800, 19250, 35},
        {"pondering, increment", clock_of(40000, 300, 0, PONDERING), 575, 4812, 35},
        {"no control, increment", clock_of(40000, 300, 0, NO_CONTROL), 1400, 19250, 35},
        {"no control, fresh, long clock", clock_of(3000000, 300, 0, FRESH | NO_CONTROL), 20000, 20000, 35},
        {"overhead off both", clock_of(40000, 300, 0, 0, 25), 1375, 19225, 35},
    };
    for (const Case& c : cases) {
        const Budgets b = time_budgets(c.clock);
        EXPECT_EQ(b.kind, BUDGET_CLOCK) << c.what;
        EXPECT_EQ(b.normal, c.normal) << c.what;
        EXPECT_EQ(b.hard, c.hard) << c.what;
        EXPECT_EQ(b.moves_left, c.moves_left) << c.what;
    }
}

// The moves left in a session counted from the ply: white's and black's
// moves of one move number belong to the same session.
TEST(TimeBudgetEdges, SessionOfEachPly) {
    struct Case {
        int mps, hply, moves_to_go;
    } cases[] = {
        {40, 0, 40}, {40, 1, 40}, {40, 2, 39}, {40, 78, 1}, {40, 79, 1}, {40, 80, 40}, {40, 81, 40},
        {1, 0, 1},   {1, 1, 1},   {1, 57, 1},  {2, 3, 1},   {2, 4, 2},   {0, 79, 0},
    };
    for (const Case& c : cases) {
        TimeControl tc;
        tc.mps = c.mps;
        tc.given = true;
        EXPECT_EQ(game_clock(tc, c.hply, false, false, false).moves_to_go, c.moves_to_go) << c.mps << " " << c.hply;
    }
    // the clock's numbers are the engine's own, never the opponent's
    TimeControl tc;
    tc.mps = 40;
    tc.time = 12345;
    tc.otim = 99999;
    tc.inc = 678;
    tc.given = true;
    const Clock k = game_clock(tc, 79, true, false, true);
    EXPECT_EQ(k.time_left, 12345);
    EXPECT_EQ(k.increment, 678);
    EXPECT_TRUE(k.fresh_position);
    EXPECT_TRUE(k.pondering);
    EXPECT_TRUE(k.control_given);
    EXPECT_FALSE(k.depth_only);
    // the last move of a session may use the whole clock but the margin
    const Budgets last = time_budgets(game_clock(tc, 79, false, false, false));
    EXPECT_EQ(last.normal, 12345 - 1500);
    EXPECT_EQ(last.hard, 12345 - 1500);
}
}  // namespace
