// Static evaluation: side-to-move score in centipawns.
#pragma once
#include <cstdint>
#include "board/types.h"

struct SearchWorker;
struct Position;

// mode 0 full, 1 bounded by the current entry's window, 2 material-level estimate
int evaluate(SearchWorker& w, int mode);

// Accumulators start from the piece-square sums; material rules add to them
// and lower the draw scales (eighths, 8 = no scaling).
void material_eval(const Position& p, ScorePair& white, ScorePair& black, int& scale_white, int& scale_black);

// Penalty of `side`'s pieces shut in at the edge (to be subtracted from its side).
ScorePair trapped_pieces(const Position& p, int side);

// Middle/end blend over the phase, scaled by the leading side's factor;
// result seen from side `us`.
int eval_blend(int us, const ScorePair& white, const ScorePair& black, int phase, int scale_white, int scale_black);

// eval_flags bits of SearchPly
const uint16_t EVAL_NO_BASE = 1;          // not a base for the next ply's estimate
const uint16_t EVAL_WHITE_KING_DANGER = 2;
const uint16_t EVAL_BLACK_KING_DANGER = 4;

struct EvalEntry {
    uint64_t key;
    int16_t white_score;
    int16_t white_lazy;
    uint16_t stored_flags;
    uint16_t unused;
};
static_assert(sizeof(EvalEntry) == 16, "EvalEntry is 16 bytes");

bool eval_table_probe(SearchWorker& w, uint64_t key, int* white_score, int* white_lazy, int* stored_flags);
void eval_table_store(SearchWorker& w, uint64_t key, int white_score, int white_lazy, int stored_flags);
