// Staged move pickers, static exchange evaluation, killers and history.
#pragma once
#include <cstdint>
#include "board/types.h"

struct SearchWorker;
struct SearchPly;

// The picker's stages, in order; a node in check has the evasions as its only stage.
enum GenStage {
    STAGE_NONE = 0,   // nothing generated yet
    STAGE_START = 1,  // the list is empty; the hash move or the evasions come next
    STAGE_HASH = 2,
    STAGE_CAPTURES = 3,
    STAGE_KILLERS = 4,
    STAGE_QUIETS = 5,
    STAGE_BAD_CAPTURES = 6,
    STAGE_EVASIONS = 7,
    STAGE_ROOT = 8,   // the root's remaining moves, handed out in list order at a root split
};
// How the moves of the current stage are handed out: in list order, or the
// best score first (captures and evasions by exchange, quiet moves by history).
enum SortMode { SORT_NONE = 0, SORT_BY_SCORE = 1, SORT_BY_HISTORY = 2 };
const int SKIP_MARKER = -16777216;

// One history table per search thread: a table shared by all of them would
// move its cache lines from core to core at every quiet cutoff.
struct alignas(64) HistoryTable {
    uint32_t v[2][4096];
};
extern HistoryTable move_history[MAX_THREADS];
void clear_history();
extern const int see_value[16];

// Quiet moves and evasions are ordered by the history table of the thread
// history_slot, which need not be the thread that owns the picker.
Move pick_move(SearchWorker& w, int history_slot);
Move pick_qmove(SearchWorker& w);
void select_best(SearchPly& e, int index, int count);
int see(const SearchWorker& w, Move m);
void update_history_and_killers(SearchWorker& w, Move m);
inline int history_index(Move m) { return to64(move_to(m)) * 64 + to64(move_from(m)); }
