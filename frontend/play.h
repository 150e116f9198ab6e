// Playing, pondering and analysis: what happens after each command.
#pragma once
#include <cstdint>
#include "board/types.h"

enum Flow { FLOW_NEXT, FLOW_RETURN_TRUE, FLOW_RETURN_FALSE };

// The after-command step.
Flow after_command(uint64_t saved_hkey, bool search_wanted);
// A word read (or not) as a move while pondering: hit or miss.
Flow settle_ponder_word(bool legal, Move m);
// The "." status line.
void print_status_line();

// Searches that cannot run nested: set-up, sizing and thread changes that
// arrive while a search runs are applied when it ends.
struct Deferred {
    bool clear_tables = false;
    bool ht = false, pht = false, eht = false, threads = false;
    long long ht_mb = 0, pht_mb = 0, eht_mb = 0;
    int thread_n = 1;
};
extern Deferred deferred;
void apply_deferred();
// Runs find_best_move on a copy of the given position (game position by default).
Move run_search();
// Counts every change of the game position; a search result is played only
// on the position it searched.
extern uint64_t game_changes;
