// The search as the front end drives it: iterative deepening with
// aspiration windows over the root moves.
#pragma once
#include "search/search_state.h"

struct SearchWorker;

// The move to play in the worker's position (ply 0) within the limits, or 0
// when it has none.
Move find_best_move(SearchWorker& w, const SearchLimits& limits);
// One iteration over the root moves from the first-th on (0: all of them)
// with the window and depth of entry 0.
void root_search(SearchWorker& w, int first = 0);
