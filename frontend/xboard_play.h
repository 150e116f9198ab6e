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

// A ping that arrived while the engine thinks on its move is answered after
// the move (or when the search ended without one).
void defer_pong(const char* token);
void answer_deferred_pongs();
