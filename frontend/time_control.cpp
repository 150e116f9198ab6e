// Turns the clock settings into the normal and the hard time budget of a move.
#include "frontend/time_control.h"
#include "frontend/output.h"
#include "search/root_search.h"
#include "search/search_params.h"

namespace {
const int SAFETY_MARGIN = 1500;
const int MOVES_WITH_INCREMENT = 35;
const int MOVES_WITHOUT_INCREMENT = 40;
}  // namespace

void (*time_limits_printer)(const char* format, ...) = print_out;

void set_time_limits(const TimeControl& tc, int hply, bool fresh_position) {
    if (tc.st != NO_LIMIT) {
        search_limits.search_time = tc.st;
        search_limits.max_time = tc.st;
        time_limits_printer("[st = %dms, mt = %dms , hply = %d]\n", tc.st, tc.st, hply);
        return;
    }
    if (search_limits.sd != MAX_SEARCH_DEPTH) {
        search_limits.search_time = NO_LIMIT;
        search_limits.max_time = NO_LIMIT;
        time_limits_printer("[sd = %d , hply = %d]\n", search_limits.sd, hply);
        return;
    }
    int t = tc.time;
    if (t > SAFETY_MARGIN) t -= SAFETY_MARGIN;
    else t = (int)(t * 0.7);
    if (search_limits.pondering) t /= 4;
    int search_time, max_time, moves_left;
    if (tc.mps != 0) {
        int mps = tc.mps < 0 ? -tc.mps : tc.mps;
        moves_left = mps - ((hply / 2) % mps);
        search_time = t / moves_left;
        if (moves_left == 1) {
            max_time = t;
            search_time = t;
        } else {
            if (moves_left == 2) max_time = 3 * t / 4;
            else if (moves_left == 3) max_time = 2 * t / 3;
            else if (moves_left <= 8) max_time = t / 4;
            else max_time = t / 2;
            search_time = (int)(search_time * 0.95);
        }
    } else if (tc.inc != 0) {
        search_time = t / MOVES_WITH_INCREMENT + tc.inc;
        max_time = t / 2;
        moves_left = MOVES_WITH_INCREMENT;
    } else {
        search_time = t / MOVES_WITHOUT_INCREMENT;
        max_time = t / 4;
        moves_left = MOVES_WITHOUT_INCREMENT;
    }
    if (fresh_position) search_time *= 2;
    if (!tc.given) {
        if (max_time > NO_CONTROL_MAX_MS) max_time = NO_CONTROL_MAX_MS;
        if (search_time > max_time) search_time = max_time;
    }
    search_limits.search_time = search_time;
    search_limits.max_time = max_time;
    time_limits_printer("[st = %dms, mt = %dms , hply = %d , moves_left %d]\n", search_time, max_time, hply,
                        moves_left);
}
