#include "search/node_prologue.h"
#include "board/rules.h"
#include "eval/bitbase.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/worker.h"

namespace {
// Deeper nodes are scored by the evaluation: the stack has room for 70 plies.
const int STACK_LIMIT_PLY = 68;
}  // namespace

void update_pv(SearchWorker& w, Move m) {
    SearchPly& e = *w.cur;
    const SearchPly& child = *(w.cur + 1);
    e.pv[w.ply] = m;
    int len = child.pv_length;
    if (len > STACK_SIZE) len = STACK_SIZE;
    for (int i = w.ply + 1; i < len; i++) e.pv[i] = child.pv[i];
    e.pv_length = len > w.ply + 1 ? len : w.ply + 1;
}

bool node_prologue_bounds(SearchWorker& w) {
    SearchPly& e = *w.cur;
    // Not even a mate on the next move could raise alpha.
    if (e.alpha > MATE_SCORE - MATE_STEP * w.ply) {
        e.best_score = e.alpha;
        return true;
    }
    if (is_draw(w)) {
        e.best_score = 0;
        return true;
    }
    if (w.ply > STACK_LIMIT_PLY) {
        e.best_score = evaluate(w, EVAL_FULL);
        return true;
    }
    return false;
}

bool probe_bitbases_in_search(SearchWorker& w) {
    if (!egbb_loaded || w.all_man_count > MAX_BITBASE_MEN) return false;
    const int ply = w.ply;
    const int limit = root_state.egbb_ply_limit;
    const int load_type = bitbase_settings.egbb_load_type;
    if (ply < limit) {
        Move last = ply > 0 ? (w.cur - 1)->current_move : 0;
        if (!(move_captured(last) || move_promotion(last) || piece_type[move_piece(last)] == PAWN)) return false;
    } else if (ply > limit) {
        if (!(load_type > EGBB_LOAD_NONE && (w.all_man_count < MAX_BITBASE_MEN || load_type == EGBB_LOAD_FIVE_MEN)))
            return false;
    }
    int v;
    if (!probe_bitbase(w, &v)) return false;
    w.egbb_probes++;
    thread_pool.count_probe(w.slot);
    if (v > 0) v -= mate_distance(ply);
    else if (v < 0) v += mate_distance(ply);
    w.cur->best_score = v;
    return true;
}
