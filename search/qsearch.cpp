// Quiescence: captures that do not lose material, quiet checks at its first
// ply, stand pat; walks the worker's stack in one loop, no recursion.
#include "search/qsearch.h"
#include "board/rules.h"
#include "eval/bitbase.h"
#include "eval/evaluate.h"
#include "search/move_order.h"
#include "search/node_prologue.h"
#include "search/search_params.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/worker.h"

namespace {

void init_entry(SearchWorker& w) {
    SearchPly& e = *w.cur;
    w.nodes++;
    w.qnodes++;
    thread_pool.count_node(w.slot);
    w.seldepth.raise(w.ply);
#ifdef QUORLEN_NODE_AUDIT
    audit_nodes.fetch_add(1, std::memory_order_relaxed);
#endif
    e.gen_stage = STAGE_NONE;
    e.pv_length = w.ply;
    e.best_score = -INF_SCORE;
    e.best_move = 0;
    e.legal_moves = 0;
    e.eval_flags = EVAL_NO_BASE;
}
}  // namespace

void qsearch(SearchWorker& w) {
    const int start = w.ply;
    init_entry(w);
    enum { NODE, MOVES, RETURN } step = NODE;
    for (;;) {
        SearchPly& e = *w.cur;
        if (step == NODE) {
            // A dense position can hold a quiescence tree of millions of
            // nodes: the clock, the input and a stop count here as anywhere.
            if (w.slot == 0 && w.nodes > w.poll_mark) {
                w.poll_mark += root_state.poll_interval;
                poll_search(w);
            } else if (search_limits.node_limit || search_limits.nps) {
                node_limit_reached(w);
            }
            if (search_limits.abort_search || w.stop) {
                while (w.ply > start) w.unmake_search();
                return;
            }
            if (node_prologue_bounds(w) || probe_bitbases_in_search(w)) {
                step = RETURN;
                continue;
            }
            if (!w.in_check()) {
                int v = evaluate(w, e.alpha + 1 == e.beta ? EVAL_BOUNDED : EVAL_FULL);
                e.best_score = v;
                if (v >= e.beta) {
                    step = RETURN;
                    continue;
                }
                if (v > e.alpha) e.alpha = v;
            }
            step = MOVES;
        }
        if (step == MOVES) {
            Move m = pick_qmove(w);
            if (!m) {
                if (e.legal_moves == 0 && w.in_check()) e.best_score = mated_score(w.ply);
                step = RETURN;
                continue;
            }
            e.legal_moves++;
            w.make_search(m);
            SearchPly& child = *w.cur;
            child.alpha = -e.beta;
            child.beta = -e.alpha;
            child.depth = e.depth - ONE_PLY;
            child.qcheck_depth = e.qcheck_depth - ONE_PLY;
            init_entry(w);
            step = NODE;
            continue;
        }
        // RETURN
        if (w.ply == start) return;
        int child_score = e.best_score;
        w.unmake_search();
        SearchPly& parent = *w.cur;
        int v = -child_score;
        step = MOVES;
        if (v <= parent.best_score) continue;
        parent.best_score = v;
        parent.best_move = parent.current_move;
        if (v <= parent.alpha) continue;
        if (v < parent.beta) {
            parent.alpha = v;
            update_pv(w, parent.current_move);
            continue;
        }
        step = RETURN;
    }
}
