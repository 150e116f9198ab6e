// The decisions of the node search, each on the node (the worker's current
// entry e) and the child it is about to search (c): when to try a null
// move, how far to extend, when a move is futile, how much to reduce, and
// when a child is searched again.
#pragma once
#include "board/types.h"

struct SearchWorker;
struct SearchPly;

// The null move may be tried at the worker's current node (in check, after
// a probe that foresees its failure, too shallow, at a PV node, without
// pieces or with five men or fewer it is not).
bool null_move_applies(const SearchWorker& w);
// After a null move, at the child: may it make a null move of its own?
bool child_may_null_move(const SearchWorker& w);
// Extensions of the child entered by m (the move just made), at most one
// ply; sets the child's extended flag and adds to its depth.
void extend(const SearchWorker& w, const SearchPly& e, SearchPly& c, Move m, bool parent_in_check, int list_count);
// Futility pruning may drop this child: a quiet, unextended move 2 to 5
// plies from the horizon away from the PV, with pieces on the board.
bool futility_applies(const SearchWorker& w, const SearchPly& e, const SearchPly& c);
// Late-move reduction of the child: one to three plies off its depth,
// recorded in its reduction field.
void reduce(const SearchWorker& w, const SearchPly& e, SearchPly& c);

// What a finished child's score v asks for.
enum Research {
    NO_RESEARCH,
    RESEARCH_PV,       // a null-window move of a PV node landed inside the window
    RESEARCH_REDUCED,  // a reduced move failed high: its full depth
};
Research research_of(const SearchPly& e, const SearchPly& c, int v);
