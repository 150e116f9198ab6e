// Node search: principal-variation alpha-beta below the root as one loop
// over the worker's stack, without recursion. Each stack entry is a node;
// the loop walks down (make a move, enter the child) and up (unmake, take
// the child's result), and the node's phase says where the parent resumes.
//
//   NODE_ENTRY   1. quiescence at the horizon   2. the node's fields   3. prologue
//                4. input poll   5. hash probe   6. bitbase probe   7. null move
//   NEXT_MOVE    8. next move   9. extensions   10. futility   11. reduction
//                12. the child's window
//   CHILD_DONE   13. null-move result   14. PV re-search   15. reduction re-search
//                16. best score, cutoff, alpha   17. split point
//   NODE_DONE    the node at the worker's ply is finished
#include "search/node_search.h"
#include "search/move_order.h"
#include "search/node_prologue.h"
#include "search/node_rules.h"
#include "search/parallel.h"
#include "search/qsearch.h"
#include "search/search_params.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
enum Step { NODE_ENTRY, NEXT_MOVE, CHILD_DONE, NODE_DONE };

const SearchParams& sp = search_params;

inline NodeType child_type_of(NodeType node_type) {
    return node_type == NODE_PV ? NODE_PV : (node_type == NODE_CUT ? NODE_ALL : NODE_CUT);
}

inline bool quiet(Move m) { return !move_captured(m) && !move_promotion(m); }

// The child is searched again with the parent's full window.
void full_window(SearchPly& c, const SearchPly& e) {
    c.alpha = -e.beta;
    c.beta = -e.alpha;
    c.node_type = e.child_node_type;
    c.null_move_allowed = true;
}

// The null move: the other side moves twice; a fail high of its reply at
// reduced depth cuts the node. Makes it and prepares the child to enter.
void make_null_move(SearchWorker& w) {
    SearchPly& e = *w.cur;
    e.phase = PHASE_NULL_MOVE;
    w.make_null();
    w.ply++;
    w.cur++;
    SearchPly& c = *w.cur;
    c.extended = 0;
    c.reduction = 0;
    c.depth = e.depth - sp.null_reduction;
    c.alpha = -e.beta;
    c.beta = 1 - e.beta;
    c.node_type = e.child_node_type;
    c.null_move_allowed = child_may_null_move(w);
}

Step enter_node(SearchWorker& w) {
    SearchPly& e = *w.cur;
    // 1. At the horizon quiescence decides.
    if (e.depth <= 0) {
        e.qcheck_depth = sp.qcheck_depth;
        qsearch(w);
        return NODE_DONE;
    }
    // 2. The node's own fields.
    w.nodes++;
    thread_pool.count_node(w.slot);
    w.seldepth.raise(w.ply);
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
    e.eval_flags = EVAL_NO_BASE;
    e.child_node_type = child_type_of(e.node_type);
    e.phase = PHASE_MOVES;
    // 3. Mate distance, draw, stack end.
    if (node_prologue_bounds(w)) return NODE_DONE;
    // 4. The main thread serves input and the clock, every thread a node limit.
    if (w.slot == 0 && w.nodes > w.poll_mark) {
        w.poll_mark += root_state.poll_interval;
        if (search_limits.abort_search) return NODE_DONE;
        poll_search(w);
        if (search_limits.abort_search) return NODE_DONE;
    } else if ((search_limits.node_limit || search_limits.nps) && node_limit_reached(w)) {
        return NODE_DONE;
    }
    // 5. The transposition table: its move, and a cutoff away from the PV.
    int score = 0;
    Move hash_move = 0;
    e.hash_result = tt_probe(w.player, w.hkey, e.depth / ONE_PLY, w.ply, e.alpha, e.beta, &score, &hash_move);
    if (hash_move && !w.is_pseudo_legal(hash_move)) hash_move = 0;
    e.hash_move = e.hash_result ? hash_move : 0;
    if (e.node_type != NODE_PV && probe_cuts(e.hash_result)) {
        if (e.hash_move) {
            e.pv[w.ply] = e.hash_move;
            e.pv_length = w.ply + 1;
        }
        e.best_move = e.hash_move;
        e.best_score = score;
        return NODE_DONE;
    }
    // 6. The bitbases.
    if (probe_bitbases_in_search(w)) return NODE_DONE;
    // 7. The null move, where the parent allowed one.
    if (e.null_move_allowed && null_move_applies(w)) {
        make_null_move(w);
        return NODE_ENTRY;
    }
    return NEXT_MOVE;
}

// 10. A quiet move near the horizon whose estimate cannot reach alpha.
bool futile(SearchWorker& w, SearchPly& e, const SearchPly& c, Move m) {
    if (!futility_applies(w, e, c)) return false;
    const int f = sp.futility_margin[e.depth / ONE_PLY] - evaluate(w, EVAL_ESTIMATE);
    if (f >= e.alpha) return false;
    if (f > e.best_score) {
        e.best_score = f;
        e.best_move = m;
    }
    return true;
}

Step next_move(SearchWorker& w) {
    for (;;) {
        SearchPly& e = *w.cur;
        // 8. The next move; at a split point it comes from the master's picker.
        const bool shared = at_split_point(w);
        Move m = shared ? fetch_split_move(w) : pick_move(w, w.slot);
        if (!m) {
            if (e.legal_moves == 0) {
                e.best_score = w.in_check() ? mated_score(w.ply) : 0;
                e.hash_flag = HASH_EXACT;
            }
            // The master stores a split node once all its workers are done.
            if (!shared) tt_store(w.player, w.hkey, e.depth / ONE_PLY, w.ply, e.hash_flag, e.best_score, e.best_move);
            return NODE_DONE;
        }
        const bool parent_in_check = w.in_check();
        if (!shared) e.legal_moves++;
        const int list_count = e.count;
        // a root move of a root split: searched at full depth, as the root does
        const bool root = shared && w.ply == 0;
        if (root) {
            w.root_move_start = w.nodes;
            if (w.slot == 0 && search_hooks.root_move) search_hooks.root_move(w, m, e.current_index);
        }
        w.make_search(m);
        SearchPly& c = *w.cur;
        c.depth = e.depth - ONE_PLY;
        c.extended = 0;
        c.reduction = 0;
        if (!root) {
            // 9. Extensions, at most one ply in all.
            extend(w, e, c, m, parent_in_check, list_count);
            if (futile(w, e, c, m)) {
                w.unmake_search();
                continue;
            }
            // 11. Late quiet moves away from the PV are searched shallower.
            reduce(w, e, c);
        }
        // 12. A null window for the later moves of a PV node.
        if (e.node_type == NODE_PV && e.legal_moves > 1) {
            c.alpha = -e.alpha - 1;
            c.beta = -e.alpha;
            c.node_type = NODE_CUT;
        } else {
            c.alpha = -e.beta;
            c.beta = -e.alpha;
            c.node_type = e.child_node_type;
        }
        c.null_move_allowed = true;
        return NODE_ENTRY;
    }
}

// A root move of a root split is done. As at the root, only a move above
// alpha becomes the best; a fail high stops the split and is its own PV.
Step root_move_done(SearchWorker& w, SearchPly& e, Move m, int v) {
    root_state_rw().root_node_count[e.current_index - 1] = w.nodes - w.root_move_start;
    if (v <= e.alpha) return NEXT_MOVE;
    if (v >= e.beta) {
        e.pv[0] = m;
        e.pv_length = 1;
    } else {
        update_pv(w, m);
    }
    // false: another worker's root move is better; its bounds come with the next fetch
    if (!publish_root_best(w, v, m) || v < e.beta) return NEXT_MOVE;
    split_cutoff(w);
    return NODE_DONE;
}

// The child at the worker's ply is finished; the parent takes its result.
Step child_done(SearchWorker& w, int slot, bool* split) {
    SearchPly& c = *w.cur;
    SearchPly& e = *(w.cur - 1);
    const int v = -c.best_score;
    // 13. The null move's reply.
    if (e.phase == PHASE_NULL_MOVE) {
        w.ply--;
        w.cur--;
        w.unmake_null();
        e.phase = PHASE_MOVES;
        if (v >= e.beta) {
            e.best_score = v;
            e.best_move = 0;
            e.hash_flag = HASH_LOWER;
            tt_store(w.player, w.hkey, e.depth / ONE_PLY, w.ply, HASH_LOWER, v, 0);
            return NODE_DONE;
        }
        return NEXT_MOVE;
    }
    // 14. A null-window move of a PV node that lands inside the window, and
    // 15. a reduced move that fails high (at its full depth), are searched again.
    // A split worker's window dates from its fetch: the master's may have closed.
    if (e.node_type == NODE_PV && v > e.alpha && w.master && w.ply - 1 == w.split_ply) refresh_split_bounds(w, e);
    const Research again = research_of(e, c, v);
    if (again != NO_RESEARCH) {
        if (again == RESEARCH_REDUCED) {
            c.depth += ONE_PLY * c.reduction;
            c.reduction = 0;
        }
        full_window(c, e);
        return NODE_ENTRY;
    }
    // 16. The parent's best score, cutoff and alpha.
    w.unmake_search();
    const Move m = e.current_move;
    if (w.ply == 0 && at_split_point(w)) return root_move_done(w, e, m, v);
    if (v > e.best_score) {
        e.best_score = v;
        e.best_move = m;
    }
    if (v > e.alpha) {
        if (v >= e.beta) {
            e.hash_flag = HASH_LOWER;
            if (quiet(m)) update_history_and_killers(w, m);
            if (at_split_point(w)) split_cutoff(w);
            tt_store(w.player, w.hkey, e.depth / ONE_PLY, w.ply, e.hash_flag, e.best_score, e.best_move);
            return NODE_DONE;
        }
        e.alpha = v;
        e.hash_flag = HASH_EXACT;
        update_pv(w, m);
    }
    // 17. Idle helpers may join the rest of this node's moves.
    *split = split_here(w, slot);
    return NEXT_MOVE;
}

void run_loop(int slot, SearchWorker* w, Step step) {
    for (;;) {
        switch (step) {
            case NODE_ENTRY:
                step = enter_node(*w);
                break;
            case NEXT_MOVE:
                step = next_move(*w);
                break;
            case CHILD_DONE: {
                bool split = false;
                step = child_done(*w, slot, &split);
                if (split) w = thread_pool.slots[slot].worker;  // this thread now works on a worker of the split
                break;
            }
            case NODE_DONE:
                switch (end_of_node(slot, &w)) {
                    case PARENT_RESUMES: step = CHILD_DONE; break;
                    case NODE_OF_MASTER_DONE: step = NODE_DONE; break;
                    case NEW_SHARE: step = NEXT_MOVE; break;
                    case LOOP_ENDS: return;
                }
                break;
        }
    }
}
}  // namespace

void node_loop(int slot) {
    SearchWorker* w = thread_pool.slots[slot].worker;
    if (w) {
        w->split_ply = w->ply;
        run_loop(slot, w, NODE_ENTRY);
    } else if (wait_for_share(slot, &w)) {
        run_loop(slot, w, NEXT_MOVE);
    }
}

void root_share_loop(int slot) { run_loop(slot, thread_pool.slots[slot].worker, NEXT_MOVE); }
