#include "search/time_manager.h"

namespace {
struct TimeParams {
    int safety_margin;          // kept on the clock; a clock below it keeps 30% instead
    int moves_with_increment;   // the game's rest is shared over this many moves
    int moves_without_increment;
    double iteration_share;     // no iteration starts after this share of the normal budget
    int easy_move_margin;       // the presort's lead that makes a move easy
    int easy_move_drop;         // the fall of its score that ends it
};

const TimeParams tp = {
    .safety_margin = 1500,
    .moves_with_increment = 35,
    .moves_without_increment = 40,
    .iteration_share = 0.75,
    .easy_move_margin = 175,
    .easy_move_drop = 59,
};

// The hard budget of a session with moves_left moves to its control: the
// last moves may use more of what is left.
int session_hard_budget(int t, int moves_left) {
    if (moves_left == 2) return 3 * t / 4;
    if (moves_left == 3) return 2 * t / 3;
    if (moves_left <= 8) return t / 4;
    return t / 2;
}

int less_overhead(int budget, int overhead) {
    const int b = budget - overhead;
    return b < 0 ? 0 : b;
}
}  // namespace

Budgets time_budgets(const Clock& c) {
    Budgets b;
    if (c.fixed_time != NO_LIMIT) {
        b.kind = BUDGET_FIXED;
        b.normal = b.hard = c.fixed_time;
    } else if (c.depth_only) {
        return b;
    } else {
        b.kind = BUDGET_CLOCK;
        int t = c.time_left;
        if (t > tp.safety_margin) t -= tp.safety_margin;
        else t = (int)(t * 0.7);
        if (c.pondering) t /= 4;
        if (c.moves_to_go != 0) {
            b.moves_left = c.moves_to_go;
            if (b.moves_left == 1) {
                b.normal = b.hard = t;
            } else {
                b.hard = session_hard_budget(t, b.moves_left);
                b.normal = (int)(t / b.moves_left * 0.95);
            }
        } else if (c.increment != 0) {
            b.moves_left = tp.moves_with_increment;
            b.normal = t / b.moves_left + c.increment;
            b.hard = t / 2;
        } else {
            b.moves_left = tp.moves_without_increment;
            b.normal = t / b.moves_left;
            b.hard = t / 4;
        }
        if (c.fresh_position) b.normal *= 2;
        if (!c.control_given) {
            if (b.hard > NO_CONTROL_MAX_MS) b.hard = NO_CONTROL_MAX_MS;
            if (b.normal > b.hard) b.normal = b.hard;
        }
    }
    if (c.move_overhead) {
        b.normal = less_overhead(b.normal, c.move_overhead);
        b.hard = less_overhead(b.hard, c.move_overhead);
    }
    return b;
}

Budgets ponder_hit_budgets(Budgets b, int64_t pondered_ms) {
    const int64_t normal = b.normal + pondered_ms / 2;
    b.normal = (int)(normal < NO_LIMIT ? normal : NO_LIMIT);
    return b;
}

bool time_is_up(StopPoint at, int64_t elapsed, int normal, int hard, int fail_low_count) {
    if (at == AFTER_ITERATION) return fail_low_count == 0 && elapsed >= tp.iteration_share * normal;
    return elapsed >= hard || (fail_low_count == 0 && elapsed >= normal);
}

EasyMove easy_move_at_start(int best_score, int second_score) {
    EasyMove e;
    if (best_score > second_score + tp.easy_move_margin) {
        e.active = true;
        e.score_floor = best_score - tp.easy_move_drop;
    }
    return e;
}

bool easy_move_holds(const EasyMove& e, bool best_move_unchanged, int score) {
    return e.active && best_move_unchanged && score >= e.score_floor;
}

int applied_normal_budget(int normal, const EasyMove& e) { return e.active ? normal / 4 : normal; }
