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

// True while a search (or a perft) runs on the main search block.
extern bool search_running;

// Commands that cannot act while a search runs: sizing, thread changes and
// the table clearing of set-up are applied when it ends.
struct Deferred {
    bool clear_tables = false;
    bool ht = false, pht = false, eht = false, threads = false, memory = false;
    long long ht_mb = 0, pht_mb = 0, eht_mb = 0, memory_mb = 0;
    int thread_n = 1;
};
extern Deferred deferred;
void apply_deferred();
// Searches the game position on the main search block.
Move run_search();
// A ping that arrived while the engine thinks on its move is answered after
// the move (or when the search ended without one).
void defer_pong(const char* token);
void answer_deferred_pongs();
