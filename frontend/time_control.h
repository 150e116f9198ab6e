// The clock settings of the game and the time budgets of a move made from them.
#pragma once

// st at this value: no fixed time per move.
const int NO_LIMIT = 0x1000000;

// Milliseconds: the engine's and the opponent's clock, the increment; moves
// per session (0: the whole game); a fixed time per move.
struct TimeControl {
    int mps = 30;
    int inc = 0;
    int time = 60000;
    int otim = 60000;
    int st = NO_LIMIT;
    // A GUI that never sends "level" or "st" may still give up on a move
    // after some 30 s: until a control is given no move takes longer than
    // NO_CONTROL_MAX_MS.
    bool given = false;
};

const int NO_CONTROL_MAX_MS = 20000;

// Where the budget line goes: print_out unless a front end redirects it.
extern void (*time_limits_printer)(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The normal and the hard budget of the search for the move at hply (into
// search_limits), and their line; a freshly set-up position gets twice the time.
void set_time_limits(const TimeControl& tc, int hply, bool fresh_position);
