#include "search/node_rules.h"
#include "eval/bitbase.h"
#include "search/move_order.h"
#include "search/node_search.h"
#include "search/search_params.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
const SearchParams& sp = search_params;
}  // namespace

bool null_move_applies(const SearchWorker& w) {
    const SearchPly& e = *w.cur;
    return !w.in_check() && e.hash_result != PROBE_AVOID_NULL && e.depth > sp.null_min_depth && e.node_type != NODE_PV &&
           w.piece_material[w.player] != 0 && w.all_man_count > MAX_BITBASE_MEN;
}

// Two null moves in a row only with little material, three never.
bool child_may_null_move(const SearchWorker& w) {
    const bool parent_after_null = w.ply >= 2 && (w.cur - 2)->phase == PHASE_NULL_MOVE;
    return !(w.piece_material[w.player] >= sp.null_second_material || parent_after_null);
}

void extend(const SearchWorker& w, const SearchPly& e, SearchPly& c, Move m, bool parent_in_check, int list_count) {
    const bool pv = e.node_type == NODE_PV;
    int ext = 0, single_reply_ext = ONE_PLY;
    if (w.history[w.hply - 1].checks) {
        c.extended = 1;
        ext = ONE_PLY;
        single_reply_ext = 2 * ONE_PLY;  // capped below: a checking single reply still gets one ply
    }
    if (pv && list_count == 1 && parent_in_check) {
        c.extended = 1;
        ext = single_reply_ext;
    }
    const int piece = move_piece(m);
    if (piece_type[piece] == PAWN && rank_of(move_to(m)) == (piece == WPAWN ? 6 : 1)) {
        c.extended = 1;
        if (pv) ext += ONE_PLY;
    }
    if (move_captured(m) && piece_type[move_captured(m)] != PAWN && w.piece_material[0] == 0 &&
        w.piece_material[1] == 0) {
        ext += ONE_PLY;  // into a pawn ending
        c.extended = 1;
    }
    c.depth += ext < ONE_PLY ? ext : ONE_PLY;
}

bool futility_applies(const SearchWorker& w, const SearchPly& e, const SearchPly& c) {
    const int plies = e.depth / ONE_PLY;
    return plies >= 2 && plies <= 5 && !c.extended && e.gen_stage == STAGE_QUIETS && e.node_type != NODE_PV &&
           w.piece_material[0] + w.piece_material[1] > sp.futility_min_material && w.all_man_count > MAX_BITBASE_MEN;
}

void reduce(const SearchWorker& w, const SearchPly& e, SearchPly& c) {
    if (c.depth <= ONE_PLY || c.extended || e.gen_stage != STAGE_QUIETS || e.node_type == NODE_PV ||
        e.legal_moves <= sp.lmr_moves[0] || w.all_man_count <= MAX_BITBASE_MEN)
        return;
    c.depth -= ONE_PLY;
    c.reduction = 1;
    if (e.legal_moves > sp.lmr_moves[1] && c.depth > sp.lmr_deep_depth) {
        c.depth -= ONE_PLY;
        c.reduction = 2;
        if (e.legal_moves > sp.lmr_moves[2] && c.depth > sp.lmr_deep_depth) {
            c.depth -= ONE_PLY;
            c.reduction = 3;
        }
    }
}

Research research_of(const SearchPly& e, const SearchPly& c, int v) {
    if (e.node_type == NODE_PV && c.node_type == NODE_CUT && e.alpha < v && v < e.beta) return RESEARCH_PV;
    if (c.reduction > 0 && v >= e.beta) return RESEARCH_REDUCED;
    return NO_RESEARCH;
}
