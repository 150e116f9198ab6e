#include "frontend/time_control.h"
#include "frontend/output.h"

Clock game_clock(const TimeControl& tc, int hply, bool fresh_position, bool depth_only, bool pondering) {
    Clock c;
    c.time_left = tc.time;
    c.increment = tc.inc;
    c.fixed_time = tc.st;
    c.depth_only = depth_only;
    c.pondering = pondering;
    c.fresh_position = fresh_position;
    c.control_given = tc.given;
    if (tc.mps != 0) {
        const int mps = tc.mps < 0 ? -tc.mps : tc.mps;
        c.moves_to_go = mps - ((hply / 2) % mps);
    }
    return c;
}

void note_move_clock(const Budgets& b, int hply, int depth_limit) {
    if (b.kind == BUDGET_FIXED)
        note("[st = %dms, mt = %dms , hply = %d]\n", b.normal, b.hard, hply);
    else if (b.kind == BUDGET_NONE)
        note("[sd = %d , hply = %d]\n", depth_limit, hply);
    else
        note("[st = %dms, mt = %dms , hply = %d , moves_left %d]\n", b.normal, b.hard, hply, b.moves_left);
}
