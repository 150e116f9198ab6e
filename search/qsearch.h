// Quiescence search and the node prologue it shares with the main search.
#pragma once
#include "board/types.h"

struct SearchWorker;

void qsearch(SearchWorker& w);
void update_pv(SearchWorker& w, Move m);
// Prologue steps shared by both searches: true when the node is decided
// (best_score of the current entry set).
bool node_prologue_bounds(SearchWorker& w);
