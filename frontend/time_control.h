// The game's clock settings as the xboard protocol gives them, and the
// budgets of a move made from them (the rules are the search's time room).
#pragma once
#include "search/search_params.h"
#include "search/time_manager.h"

// Milliseconds: the engine's and the opponent's clock, the increment; moves
// per session (0: the whole game); a fixed time per move.
struct TimeControl {
    int mps = 30;
    int inc = 0;
    int time = 60000;
    int otim = 60000;
    int st = NO_LIMIT;
    bool given = false;  // "level" or "st" was sent
    // "sd": a depth limit and then no clock at all (MAX_SEARCH_DEPTH: none).
    // Kept apart from the search's depth limit, which a level may lower.
    int sd = MAX_SEARCH_DEPTH;
};

// The clock of the move at hply: moves left in the session, a fixed time,
// or none when only a depth limit is set.
Clock game_clock(const TimeControl& tc, int hply, bool fresh_position, bool depth_only, bool pondering);

// The line of a move's budgets.
void note_move_clock(const Budgets& b, int hply, int depth_limit);
