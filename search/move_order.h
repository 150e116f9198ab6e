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
};
// How the moves of the current stage are handed out: in list order, or the
// best score first (captures and evasions by exchange, quiet moves by history).
enum SortMode { SORT_NONE = 0, SORT_BY_SCORE = 1, SORT_BY_HISTORY = 2 };
const int SKIP_MARKER = -16777216;

extern uint32_t move_history[2][4096];
extern const int see_value[16];

Move pick_move(SearchWorker& w);
Move pick_qmove(SearchWorker& w);
void select_best(SearchPly& e, int index, int count);
int see(const SearchWorker& w, Move m);
void update_history_and_killers(SearchWorker& w, Move m);
inline int history_index(Move m) { return to64(move_to(m)) * 64 + to64(move_from(m)); }
