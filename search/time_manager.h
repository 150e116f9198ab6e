// Time management in one place: a clock turned into the two budgets of a
// move, the rule that stops a timed search, and the rules that lengthen or
// shorten a move's time (easy move, ponder hit). Nothing here reads a
// global: the callers pass what the rules need.
#pragma once
#include <cstdint>

// A budget of this value is none (and "st" at it means no fixed time).
const int NO_LIMIT = 0x1000000;
// Clock values in milliseconds are held inside this, so that a share plus
// the increment, doubled, cannot overflow an int.
const long long MAX_CLOCK_MS = 1LL << 30;
const long long MAX_INCREMENT_MS = 1LL << 28;
// Until a GUI gives a time control (some send none and give up on a move
// after 30 s), no move takes longer than this.
const int NO_CONTROL_MAX_MS = 20000;

// What the protocol knows of the clock for this move, in milliseconds.
struct Clock {
    int time_left = 60000;      // on our clock
    int increment = 0;          // added after every move
    int moves_to_go = 0;        // up to the next control, this move included; 0: the rest of the game
    int fixed_time = NO_LIMIT;  // every move this long ("st", "movetime")
    bool depth_only = false;    // a depth limit and no time limit at all
    bool pondering = false;     // a short search for the move to ponder on
    bool fresh_position = false;  // set up and not yet searched: twice the normal time
    bool control_given = true;  // false: the GUI never said (NO_CONTROL_MAX_MS applies)
    int move_overhead = 0;      // taken off both budgets
};

enum BudgetKind { BUDGET_FIXED, BUDGET_NONE, BUDGET_CLOCK };

struct Budgets {
    BudgetKind kind = BUDGET_NONE;
    int normal = NO_LIMIT;  // the search ends after an iteration or at a poll past this
    int hard = NO_LIMIT;    // and never runs past this
    int moves_left = 0;     // what the clock's budgets were shared over
};

Budgets time_budgets(const Clock& c);

// A ponder hit turns the ponder search into this move's search: the budgets
// of the clock, with half the time spent pondering added to the normal one.
Budgets ponder_hit_budgets(Budgets clock_budgets, int64_t pondered_ms);

// The stop rule. At a poll: past the hard budget, or past the normal one
// while no fail low holds it. After an iteration: no new iteration once
// most of the normal budget is gone (another would not end in time).
enum StopPoint { AT_POLL, AFTER_ITERATION };
bool time_is_up(StopPoint at, int64_t elapsed, int normal, int hard, int fail_low_count);

// An easy move leads the presort by a wide margin: it gets a quarter of the
// normal budget until the best move changes or its score drops.
struct EasyMove {
    bool active = false;
    int score_floor = 0;  // below this score the move is no longer easy
};
EasyMove easy_move_at_start(int best_score, int second_score);
bool easy_move_holds(const EasyMove& e, bool best_move_unchanged, int score);
// The normal budget the search applies: a quarter of it for an easy move.
int applied_normal_budget(int normal, const EasyMove& e);
