// Node search: an explicit state machine over the worker's stack.
//   ENTER      prologue, hash probe, bitbase probe, then the null move or the move loop
//   MOVE_LOOP  next move, extensions, futility, reductions, enter the child
//   FINISHED   the node at the current ply is done; resume the parent
#include "search/node_search.h"
#include "eval/bitbase.h"
#include "eval/evaluate.h"
#include "frontend/engine_state.h"
#include "frontend/output.h"
#include "search/move_order.h"
#include "search/parallel.h"
#include "search/node_prologue.h"
#include "search/qsearch.h"
#include "search/root_search.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
enum Action { ENTER, MOVE_LOOP, FINISHED, SPLIT_MADE };

const int NULL_MOVE_REDUCTION = 32;  // one ply plus three of reduction, in eighths
const int futility_margin[6] = {0, 0, 150, 300, 300, 400};

inline int child_type_of(int node_type) {
    return node_type == NODE_PV ? NODE_PV : (node_type == NODE_CUT ? NODE_ALL : NODE_CUT);
}

inline bool quiet(Move m) { return !move_captured(m) && !move_promotion(m); }

// Entering a node (also a re-search): returns the next action.
Action enter_node(SearchWorker& w) {
    SearchPly& e = *w.cur;
    if (e.depth <= 0) {
        e.qcheck_depth = 8;
        qsearch(w);
        return FINISHED;
    }
    w.nodes++;
#ifdef QUORLEN_NODE_AUDIT
    audit_nodes.fetch_add(1, std::memory_order_relaxed);
#endif
    e.gen_stage = STAGE_NONE;
    e.hash_flag = HASH_UPPER;
    e.pv_length = w.ply;
    e.legal_moves = 0;
    e.hash_move = 0;
    e.best_score = -INF_SCORE;
    e.best_move = 0;
    e.eval_flags = 1;
    e.child_node_type = child_type_of(e.node_type);
    if (node_prologue_bounds(w)) return FINISHED;
    if (w.slot == 0 && w.nodes > w.poll_mark) {
        w.poll_mark += poll_interval;
        if (engine.abort_search) return FINISHED;
        poll_input(w);
        if (engine.abort_search) return FINISHED;
    }
    int score = 0;
    Move hash_move = 0;
    e.hash_result = tt_probe(w.player, w.hkey, e.depth / 8, w.ply, e.alpha, e.beta, &score, &hash_move);
    if (hash_move && !w.is_pseudo_legal(hash_move)) hash_move = 0;
    e.hash_move = e.hash_result ? hash_move : 0;
    if (e.node_type != NODE_PV && e.hash_result > 2) {
        if (e.hash_move) {
            e.pv[w.ply] = e.hash_move;
            e.pv_length = w.ply + 1;
        }
        e.best_move = e.hash_move;
        e.best_score = score;
        return FINISHED;
    }
    if (probe_bitbases_in_search(w)) return FINISHED;
    if (e.search_state != STATE_NULL_MOVE) return MOVE_LOOP;

    // Null move.
    if (w.in_check() || e.hash_result == 1 || e.depth <= 15 || e.node_type == NODE_PV ||
        w.piece_material[w.player] == 0 || w.all_man_count <= 5) {
        e.search_state = STATE_MOVE_LOOP;
        return MOVE_LOOP;
    }
    w.make_null();
    w.ply++;
    w.cur++;
    SearchPly& c = *w.cur;
    c.extended = 0;
    c.reduction = 0;
    c.depth = e.depth - NULL_MOVE_REDUCTION;
    c.alpha = -e.beta;
    c.beta = 1 - e.beta;
    c.node_type = e.child_node_type;
    bool no_second = w.piece_material[w.player] >= 10 || (w.ply >= 2 && (w.cur - 2)->search_state == STATE_NULL_MOVE);
    c.search_state = no_second ? STATE_MOVE_LOOP : STATE_NULL_MOVE;
    return ENTER;
}

// Next move of the move loop: makes it and prepares the child, or finishes the node.
Action next_move(SearchWorker& w) {
    for (;;) {
        SearchPly& e = *w.cur;
        Move m = (w.master && w.ply == w.split_ply) ? fetch_split_move(w) : pick_move(w);
        if (!m) {
            if (e.legal_moves == 0) {
                e.best_score = w.in_check() ? mated_score(w.ply) : 0;
                e.hash_flag = HASH_EXACT;
            }
            if (!(w.master && w.ply == w.split_ply)) {
                tt_store(w.player, w.hkey, e.depth / 8, w.ply, e.hash_flag, e.best_score, e.best_move);
            }
            return FINISHED;
        }
        const bool parent_in_check = w.in_check();
        const bool pv = e.node_type == NODE_PV;
        if (!(w.master && w.ply == w.split_ply)) e.legal_moves++;
        const int single_count = e.count;
        w.make_search(m);
        SearchPly& c = *w.cur;
        c.depth = e.depth - 8;
        c.extended = 0;
        c.reduction = 0;

        int ext = 0, alt = 8;
        if (w.history[w.hply - 1].checks) {
            c.extended = 1;
            ext = 8;
            alt = 16;
        }
        if (pv && single_count == 1 && parent_in_check) {
            c.extended = 1;
            ext = alt;
        }
        int piece = move_piece(m);
        if (piece_type[piece] == PAWN && rank_of(move_to(m)) == (piece == WPAWN ? 6 : 1)) {
            c.extended = 1;
            if (pv) ext += 8;
        }
        if (move_captured(m) && piece_type[move_captured(m)] != PAWN && w.piece_material[0] == 0 &&
            w.piece_material[1] == 0) {
            ext += 8;
            c.extended = 1;
        }
        c.depth += ext < 8 ? ext : 8;

        const int p = e.depth / 8;
        if (p >= 2 && p <= 5 && !c.extended && e.gen_stage == STAGE_QUIETS && !pv &&
            w.piece_material[0] + w.piece_material[1] > 6 && w.all_man_count > 5) {
            int f = futility_margin[p] - evaluate(w, EVAL_ESTIMATE);
            if (f < e.alpha) {
                if (f > e.best_score) {
                    e.best_score = f;
                    e.best_move = m;
                }
                w.unmake_search();
                continue;
            }
        }
        if (c.depth > 8 && !c.extended && e.gen_stage == STAGE_QUIETS && !pv && e.legal_moves > 3 &&
            w.all_man_count > 5) {
            c.depth -= 8;
            c.reduction = 1;
            if (e.legal_moves > 7 && c.depth > 31) {
                c.depth -= 8;
                c.reduction = 2;
                if (e.legal_moves > 24 && c.depth > 31) {
                    c.depth -= 8;
                    c.reduction = 3;
                }
            }
        }
        if (pv && e.legal_moves > 1) {
            c.alpha = -e.alpha - 1;
            c.beta = -e.alpha;
            c.node_type = NODE_CUT;
        } else {
            c.alpha = -e.beta;
            c.beta = -e.alpha;
            c.node_type = e.child_node_type;
        }
        c.search_state = STATE_NULL_MOVE;
        return ENTER;
    }
}

// Handling the result of a finished child at the parent: the next action.
Action child_returned(SearchWorker& w, int slot) {
    SearchPly& c = *w.cur;
    SearchPly& e = *(w.cur - 1);
    const int v = -c.best_score;
    if (e.search_state == STATE_NULL_MOVE) {
        w.ply--;
        w.cur--;
        w.unmake_null();
        if (v >= e.beta) {
            e.best_score = v;
            e.best_move = 0;
            e.hash_flag = HASH_LOWER;
            tt_store(w.player, w.hkey, e.depth / 8, w.ply, HASH_LOWER, v, 0);
            return FINISHED;
        }
        e.search_state = STATE_MOVE_LOOP;
        return MOVE_LOOP;
    }
    if (e.node_type == NODE_PV && c.node_type == NODE_CUT && e.alpha < v && v < e.beta) {
        c.alpha = -e.beta;
        c.beta = -e.alpha;
        c.node_type = e.child_node_type;
        c.search_state = STATE_NULL_MOVE;
        return ENTER;
    }
    if (c.reduction > 0 && v >= e.beta) {
        c.depth += 8 * c.reduction;
        c.reduction = 0;
        c.alpha = -e.beta;
        c.beta = -e.alpha;
        c.node_type = e.child_node_type;
        c.search_state = STATE_NULL_MOVE;
        return ENTER;
    }
    w.unmake_search();
    const Move m = e.current_move;
    if (v > e.best_score) {
        e.best_score = v;
        e.best_move = m;
    }
    if (v > e.alpha) {
        if (v >= e.beta) {
            e.hash_flag = HASH_LOWER;
            if (quiet(m)) update_history_and_killers(w, m);
            if (w.master && w.ply == w.split_ply) split_cutoff(w);
            tt_store(w.player, w.hkey, e.depth / 8, w.ply, e.hash_flag, e.best_score, e.best_move);
            return FINISHED;
        }
        e.alpha = v;
        e.hash_flag = HASH_EXACT;
        update_pv(w, m);
    }
    if (e.depth > 16 && idle_count > 0 && !w.stop && w.ply != w.split_ply && e.gen_stage <= STAGE_QUIETS &&
        try_split(w, slot))
        return SPLIT_MADE;
    return MOVE_LOOP;
}
}  // namespace

void node_loop(int slot) {
    SearchWorker* w = thread_slots[slot].worker;
    Action action = ENTER;
    if (w) {
        w->split_ply = w->ply;
    } else {
        if (!run_thread_protocol(slot)) return;
        w = thread_slots[slot].worker;
        action = MOVE_LOOP;
    }
    for (;;) {
        if (action == ENTER) {
            action = enter_node(*w);
            continue;
        }
        if (action == MOVE_LOOP) {
            action = next_move(*w);
            continue;
        }
        // FINISHED: the node at w->ply is done.
        const bool share_over = w->ply == w->split_ply || engine.abort_search || w->stop;
        if (share_over && w->master) {
            SearchWorker* master = end_share(slot, w);
            if (!master) {
                if (!run_thread_protocol(slot)) return;
                w = thread_slots[slot].worker;
                action = MOVE_LOOP;
                continue;
            }
            // Last worker of the split: finish the master's node on this thread.
            w = master;
            SearchPly& e = *w->cur;
            tt_store(w->player, w->hkey, e.depth / 8, w->ply, e.hash_flag, e.best_score, e.best_move);
            continue;
        }
        if (share_over) {
            if (slot == 0) return;
            hand_back(slot, w);
            if (!run_thread_protocol(slot)) return;
            w = thread_slots[slot].worker;
            action = MOVE_LOOP;
            continue;
        }
        action = child_returned(*w, slot);
        if (action == SPLIT_MADE) {
            w = thread_slots[slot].worker;
            action = MOVE_LOOP;
        }
    }
}
