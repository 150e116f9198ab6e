// Steps that the node search and quiescence share at every node, and the
// principal-variation update of both.
#pragma once
#include "board/types.h"

struct SearchWorker;

// Mate-distance bound, draw, stack end: true when the node is decided
// (best_score of the current entry set).
bool node_prologue_bounds(SearchWorker& w);
// The bitbases decide the node (best_score set, in the search's mate
// distances); probed by the rule of the ply and the last move.
bool probe_bitbases_in_search(SearchWorker& w);
// The current entry's PV becomes m followed by the child's PV.
void update_pv(SearchWorker& w, Move m);
