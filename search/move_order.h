// Staged move pickers, static exchange evaluation, killers and history.
#pragma once
#include <cstdint>
#include "board/types.h"
#include "search/search_types.h"

struct SearchWorker;
struct SearchPly;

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
