// Static evaluation: side-to-move score in centipawns.
#pragma once
#include <cstdint>
#include "board/position.h"
#include "eval/pawns.h"

// What the evaluation keeps per search ply: the window it may stop outside
// of, and its results, from which the next ply's estimate starts.
struct EvalPly {
    int alpha;
    int beta;
    int eval_score;
    int lazy_score;
    uint16_t eval_flags;
};

// A worker's own evaluation state: the by-products of its last pawn
// evaluation and its counters.
struct NnueRing;
struct EvalWork {
    PawnInfo pawn_info;
    NnueRing* nnue_ring;  // the learned evaluation's accumulators (none: refreshed each time)
    uint32_t eval_count;
    uint32_t lazy_count;
};

// One evaluation: the position, this ply's record and the previous one's
// (none at the root), the worker's state, and the thread slot whose tables
// it uses.
struct EvalContext {
    const Position& pos;
    EvalPly& ply;
    const EvalPly* prev;
    EvalWork& work;
    int slot;
};

enum EvalMode { EVAL_FULL = 0, EVAL_BOUNDED = 1, EVAL_ESTIMATE = 2 };
// EVAL_BOUNDED may stop early outside the ply's window; EVAL_ESTIMATE gives
// the material-level estimate only.
int evaluate(const EvalContext& ev, int mode);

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

bool eval_table_probe(int slot, uint64_t key, int* white_score, int* white_lazy, int* stored_flags);
void eval_table_store(int slot, uint64_t key, int white_score, int white_lazy, int stored_flags);
