// What the search reports, as the xboard protocol shows it: thinking
// lines, statistics, and the hooks through which the search reaches the
// front end (waiting input, clock, book), and the limits of its searches.
#pragma once
#include "board/types.h"
#include "search/search_state.h"

struct SearchWorker;

// Fills the search's hooks with the xboard front end's.
void install_xboard_hooks();
// The limits of a search of the game position (after extra_move, to ponder
// on it) from the game's clock, modes and the engine's settings.
SearchLimits xboard_limits(Move extra_move = 0);
// The thinking line's score: a mate as 10000 minus the plies to it.
int shown_score(int score);
