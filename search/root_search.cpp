// Iterative deepening with aspiration windows; the root moves are searched
// one after the other and ordered by the effort of their subtrees. With idle
// helpers the moves after the first are split among the threads.
#include "search/root_search.h"
#include <cstring>
#include <utility>
#include "board/rules.h"
#include "eval/bitbase.h"
#include "eval/pcsq.h"
#include "search/clock.h"
#include "search/move_order.h"
#include "search/node_prologue.h"
#include "search/node_search.h"
#include "search/parallel.h"
#include "search/qsearch.h"
#include "search/search_params.h"
#include "search/smp_stats.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"


namespace {
const SearchParams& sp = search_params;

bool timed_search() { return !search_limits.infinite && !search_limits.pondering; }

void order_by_score(SearchPly& e) {
    for (int i = 0; i < e.count; i++) select_best(e, i, e.count);
}

// 1. A clean start: counters, flags, the hash age, killers and history.
void start_search(SearchWorker& w) {
    RootState& r = root_state_rw();
    w.to_root();
    w.stop = 0;
    w.reset_counters();
    thread_pool.clear_node_counts();
#ifdef QUORLEN_NODE_AUDIT
    audit_nodes = 0;
#endif
    clear_stop_request();
    r.easy_move = EasyMove();
    r.search_depth = 1;
    r.shown_depth = 0;
    r.poll_interval = 5000;
    r.search_start_time = get_time_ms();
    trans_table.tt_age = w.hply % 32;
    r.root_egbb = egbb_loaded && w.all_man_count <= MAX_BITBASE_MEN;
    init_pcsq();
    for (int i = 0; i < STACK_SIZE; i++) {
        w.stack[i].killer1 = w.stack[i].killer2 = 0;
        w.stack[i].best_move = w.stack[i].hash_move = 0;
    }
    clear_history();
}

// 2. The legal root moves; with the bitbases, moves that throw a won ending
// far away are left out and the rest ordered by their bitbase values.
void gen_root_moves(SearchWorker& w) {
    RootState& r = root_state_rw();
    SearchPly& e = w.stack[0];
    int root_value = 0;
    if (r.root_egbb && !probe_bitbase(w, &root_value)) r.root_egbb = false;
    e.gen_stage = STAGE_NONE;
    gen_legal_moves(w, e);
    int kept = 0, ndropped = 0;
    Move dropped[MAX_MOVES];
    int dropped_score[MAX_MOVES];
    for (int i = 0; i < e.count; i++) {
        Move m = e.moves[i];
        if (search_hooks.root_move_allowed && !search_hooks.root_move_allowed(w, m)) continue;
        int v = 0;
        if (r.root_egbb) {
            int p;
            w.make_move(m);
            bool known = probe_bitbase(w, &p);
            w.unmake_move();
            if (known) {
                v = -p;
                if (v - root_value < -sp.bitbase_drop) {
                    dropped[ndropped] = m;
                    dropped_score[ndropped++] = v;
                    continue;
                }
            } else {
                r.root_egbb = false;
            }
        }
        e.moves[kept] = m;
        e.scores[kept] = v;
        kept++;
    }
    // 5-men values count to the next capture or pawn move, 3- and 4-men ones
    // to mate: a lost 5-men root whose every move converts can have them all
    // below its own value. Then none is left out.
    if (kept == 0) {
        for (int i = 0; i < ndropped; i++) {
            e.moves[i] = dropped[i];
            e.scores[i] = dropped_score[i];
        }
        kept = ndropped;
    }
    e.count = kept;
    if (r.root_egbb) {
        order_by_score(e);
        // nothing better than a draw or a loss in a game: play it (an analysis searches them all)
        if (e.count > 0 && e.scores[0] <= 0 && !search_limits.analysis) e.count = 1;
    }
}

// The score of a root move as the bitbases give it after the move: a mate
// counts from the root, as in the search.
int bitbase_root_score(const SearchPly& e, Move m) {
    for (int i = 0; i < e.count; i++) {
        if (e.moves[i] != m) continue;
        const int v = e.scores[i];
        return v > 0 ? v - MATE_STEP : (v < 0 ? v + MATE_STEP : 0);
    }
    return 0;
}

// 3. No move, or in a game one move or a book move: the answer without a
// search (false when a search is needed). An analysis searches even one move.
bool answer_without_search(SearchWorker& w, Move* answer) {
    SearchPly& e = w.stack[0];
    *answer = 0;
    if (e.count == 0) {
        if (search_hooks.no_moves) search_hooks.no_moves();
        return true;
    }
    if (search_limits.analysis) return false;
    Move m = e.count == 1 ? e.moves[0] : (search_hooks.book_move ? search_hooks.book_move(w) : 0);
    if (!m) return false;
    // a full window: the line of the book's or the only move shows no bound
    e.alpha = -INF_SCORE;
    e.beta = INF_SCORE;
    e.pv[0] = m;
    e.pv_length = 1;
    if (search_hooks.thinking) search_hooks.thinking(w, root_state.root_egbb ? bitbase_root_score(e, m) : 0);
    *answer = m;
    return true;
}

// 4. Every root move scored by a quiescence search, for the first
// iteration's order and window. False when the search was stopped meanwhile.
bool presort_root_moves(SearchWorker& w) {
    SearchPly& e = w.stack[0];
    for (int i = 0; i < e.count && !search_limits.abort_search; i++) {
        w.make_search(e.moves[i]);
        SearchPly& c = *w.cur;
        c.alpha = -INF_SCORE;
        c.beta = INF_SCORE;
        c.depth = 0;
        c.qcheck_depth = sp.qcheck_depth;
        qsearch(w);
        int v = -c.best_score;
        w.unmake_search();
        e.scores[i] = v;
    }
    if (search_limits.abort_search) return false;
    order_by_score(e);
    return true;
}

// 5. The principal variation goes into the table, so that the next
// iteration meets its moves first.
void store_pv(SearchWorker& w) {
    const SearchPly& e = w.stack[0];
    int made = 0;
    for (int i = 0; i < e.pv_length && i < STACK_SIZE; i++) {
        Move m = e.pv[i];
        if (!m || !w.is_pseudo_legal(m)) break;
        tt_store(w.player, w.hkey, 0, 0, HASH_PV_MOVE, 0, m);
        w.make_move(m);
        made++;
    }
    while (made-- > 0) w.unmake_move();
}

// Root move i moves to place k, the moves between one place down.
void bring_root_move(SearchPly& e, int i, int k) {
    uint64_t* count = root_state_rw().root_node_count;
    const Move m = e.moves[i];
    const uint64_t c = count[i];
    for (int j = i; j > k; j--) {
        e.moves[j] = e.moves[j - 1];
        count[j] = count[j - 1];
    }
    e.moves[k] = m;
    count[k] = c;
}

// 6. The best move first (with several lines, the lines' moves in their
// order), the others by the nodes their subtrees took.
void reorder_root_moves(SearchWorker& w) {
    SearchPly& e = w.stack[0];
    uint64_t* count = root_state_rw().root_node_count;
    const int lines = root_state.multipv;
    if (lines > 1) {
        for (int i = lines; i < e.count; i++)
            for (int j = i + 1; j < e.count; j++)
                if (count[j] > count[i]) {
                    std::swap(e.moves[i], e.moves[j]);
                    std::swap(count[i], count[j]);
                }
        return;
    }
    for (int i = 0; i < e.count; i++) {
        if (e.moves[i] == e.pv[0] && i != 0) {
            Move mm = e.moves[i];
            uint64_t cc = count[i];
            for (int j = i; j > 0; j--) {
                e.moves[j] = e.moves[j - 1];
                count[j] = count[j - 1];
            }
            e.moves[0] = mm;
            count[0] = cc;
            break;
        }
    }
    for (int i = 1; i < e.count; i++)
        for (int j = i + 1; j < e.count; j++)
            if (count[j] > count[i]) {
                Move mm = e.moves[i];
                e.moves[i] = e.moves[j];
                e.moves[j] = mm;
                uint64_t cc = count[i];
                count[i] = count[j];
                count[j] = cc;
            }
}

// A stopped search leaves the main worker inside its tree: back to the root,
// where what tells the result finds its moves legal.
void back_to_root(SearchWorker& w) {
    while (w.ply > 0) {
        w.ply--;
        w.cur--;
        if (w.history[w.hply - 1].move) w.unmake_move();
        else w.unmake_null();
    }
}

// The end of every search that reached the root moves.
Move finish_search(SearchWorker& w) {
    back_to_root(w);
    if (!search_limits.quit && search_hooks.statistics) search_hooks.statistics(w);
    smp_stats_search_end();
    thread_pool.to_parked();
    return w.stack[0].pv[0];
}

// An iteration of several lines: line k is the best of the root moves after
// the k better ones, each line searched from its first move with the full
// window and the other moves with a null window against the line's best so
// far, as the root searches its first move and the rest. True when every
// line was done; the root entry then holds the first line again.
bool search_lines(SearchWorker& w) {
    RootState& r = root_state_rw();
    SearchPly& e = w.stack[0];
    int done = 0;
    for (int k = 0; k < r.multipv; k++) {
        r.pv_index = k;
        e.alpha = -INF_SCORE;
        e.beta = INF_SCORE;
        root_search(w, k);
        if (search_limits.abort_search) break;
        for (int i = k; i < e.count; i++)
            if (e.moves[i] == e.best_move) bring_root_move(e, i, k);
        RootLine& l = r.lines[k];
        l.score = e.best_score;
        l.bound = e.hash_flag;
        l.pv_length = e.pv_length < STACK_SIZE ? e.pv_length : STACK_SIZE;
        for (int i = 0; i < l.pv_length; i++) l.pv[i] = e.pv[i];
        done++;
    }
    r.pv_index = 0;
    // a stopped iteration told nothing: the search's depth is that of its lines
    if (done < r.multipv && r.search_depth > 1) r.search_depth--;
    if (done == r.multipv) {
        // best first: a later line may score above an earlier one
        for (int k = 1; k < done; k++)
            for (int j = k; j > 0 && r.lines[j].score > r.lines[j - 1].score; j--) {
                std::swap(r.lines[j], r.lines[j - 1]);
                std::swap(e.moves[j], e.moves[j - 1]);
                std::swap(r.root_node_count[j], r.root_node_count[j - 1]);
            }
        r.line_count = done;
    }
    if (done > 0) {
        const RootLine& first = r.lines[0];
        for (int i = 0; i < first.pv_length; i++) e.pv[i] = first.pv[i];
        e.pv_length = first.pv_length;
        e.best_score = first.score;
        e.best_move = first.pv[0];
        e.hash_flag = first.bound;
    }
    return done == r.multipv;
}

// The iterations, from depth 2 until the depth or the time runs out or the
// search is stopped.
void iterate(SearchWorker& w) {
    RootState& r = root_state_rw();
    const ActiveLimits& lim = search_limits;
    SearchPly& e = w.stack[0];
    const Move easy_move = e.moves[0];
    r.easy_move = lim.infinite || e.count < 2 ? EasyMove() : easy_move_at_start(e.scores[0], e.scores[1]);
    r.normal_budget = applied_normal_budget(lim.search_time, r.easy_move);
    e.pv[0] = e.moves[0];
    e.pv_length = 1;
    r.fail_low_count = 0;
    int delta = sp.window;
    int alpha = e.scores[0] - sp.first_window, beta = e.scores[0] + sp.first_window;
    int previous_root_score = r.root_score;
    for (;;) {
        r.search_depth++;
        r.egbb_ply_limit = r.root_egbb ? r.search_depth : 2 * r.search_depth / 3;
        e.depth = ONE_PLY * r.search_depth;
        e.alpha = alpha;
        e.beta = beta;
        w.seldepth = 0;
        if (r.multipv == 1) {
            root_search(w);
        } else if (search_lines(w) && search_hooks.lines) {
            search_hooks.lines(w);
        }
        if (lim.abort_search) break;
        const int s = e.best_score;
        if (r.fail_low_count > 0 && s > alpha) {
            r.fail_low_count--;
            if (r.fail_low_count > 0 && previous_root_score - r.root_score <= sp.fail_low_recovery) r.fail_low_count--;
        }
        store_pv(w);
        reorder_root_moves(w);
        if (!lim.infinite &&
            time_is_up(AFTER_ITERATION, search_elapsed(), r.normal_budget, lim.max_time, r.fail_low_count)) {
            request_stop();
            break;
        }
        if (r.easy_move.active && !easy_move_holds(r.easy_move, e.pv[0] == easy_move, s)) {
            r.easy_move = EasyMove();
            r.normal_budget = lim.search_time.load();
        }
        // The next window.
        if (r.root_egbb || r.multipv > 1 || s >= sp.full_window_score || s <= -sp.full_window_score || r.search_depth <= 3) {
            alpha = -INF_SCORE;
            beta = INF_SCORE;
        } else if (s <= alpha) {
            delta *= sp.window_growth;
            alpha = s - delta;
            r.search_depth--;
        } else if (s >= beta) {
            delta *= sp.window_growth;
            beta = s + delta;
            r.search_depth--;
        } else {
            delta = sp.window;
            alpha = s - sp.window;
            beta = s + sp.window;
        }
        poll_search(w);
        previous_root_score = r.root_score;
        if (lim.sd <= r.search_depth || r.search_depth >= MAX_SEARCH_DEPTH) break;
        if (lim.abort_search) break;
    }
}
}  // namespace

void root_search(SearchWorker& w, int first) {
    RootState& r = root_state_rw();
    SearchPly& e = w.stack[0];
    e.best_score = -INF_SCORE;
    e.best_move = 0;
    e.hash_flag = HASH_UPPER;
    e.hash_move = 0;
    e.legal_moves = 0;
    e.node_type = NODE_PV;
    e.child_node_type = NODE_PV;
    e.eval_flags = EVAL_NO_BASE;
    e.extended = 0;
    e.reduction = 0;
    e.current_index = first;
    int alpha = e.alpha, beta = e.beta;
    const int window_alpha = e.alpha;
    bool ended = false;
    for (int i = first; i < e.count && !ended; i++) {
        Move m = e.moves[i];
        e.current_index = i;
        e.current_move = m;
        e.legal_moves++;
        if (search_hooks.root_move) search_hooks.root_move(w, m, i + 1);
        w.make_search(m);
        uint64_t start = w.nodes;
        SearchPly& c = *w.cur;
        c.extended = 0;
        c.reduction = 0;
        c.depth = e.depth - ONE_PLY;
        c.null_move_allowed = true;
        if (i == first) {
            c.alpha = -beta;
            c.beta = -alpha;
            c.node_type = NODE_PV;
            node_loop(0);
        } else {
            // A null window first; a move that lands inside is searched again in full.
            c.alpha = -alpha - 1;
            c.beta = -alpha;
            c.node_type = NODE_CUT;
            node_loop(0);
            if (search_limits.abort_search) return;
            int v = -c.best_score;
            if (alpha < v && v < beta) {
                c.alpha = -beta;
                c.beta = -alpha;
                c.node_type = NODE_PV;
                c.depth = e.depth - ONE_PLY;
                c.null_move_allowed = true;
                node_loop(0);
            }
        }
        if (search_limits.abort_search) return;
        int v = -c.best_score;
        w.unmake_search();
        r.root_node_count[i] = w.nodes - start;
        if (i == first || v > alpha) {
            e.best_score = v;
            e.best_move = m;
            if (v >= beta) {
                e.pv[0] = m;
                e.pv_length = 1;
                e.hash_flag = HASH_LOWER;
            } else {
                update_pv(w, m);
            }
            report_root_line(w, e.best_score);
            // the clock follows the first line only
            if (timed_search() && r.pv_index == 0) {
                r.root_score = v;
                if (v <= alpha) {
                    r.fail_low_count = sp.fail_low_iterations;
                    ended = true;
                } else if (v >= beta) {
                    ended = true;
                } else {
                    alpha = v;
                    e.hash_flag = HASH_EXACT;
                }
            } else {
                if (v >= beta) ended = true;
                else if (alpha < v) {
                    alpha = v;
                    e.hash_flag = HASH_EXACT;
                }
            }
        }
        // Idle helpers take the remaining root moves: no barrier between them.
        if (!ended && i + 1 < e.count && thread_pool.idle > 0) {
            e.alpha = alpha;
            e.beta = beta;
            e.current_index = i + 1;
            e.phase = PHASE_MOVES;
            e.gen_stage = STAGE_ROOT;
            const Move best_before = e.best_move;
            const bool split = split_root(w);
            if (split) root_share_loop(0);
            // the entry keeps the iteration's window, as it is shown
            e.gen_stage = STAGE_NONE;
            e.alpha = window_alpha;
            if (split) {
                // the index and move in progress: the last root move handed out
                if (e.current_index > 0) e.current_index--;
                e.current_move = e.moves[e.current_index];
                // the workers put their best moves into the root entry and told them
                if (e.best_move != best_before && timed_search() && r.pv_index == 0) r.root_score = e.best_score;
                ended = e.best_score >= beta;
                if (search_limits.abort_search) return;
                break;
            }
        }
    }
    if (!ended) report_root_line(w, e.best_score);
    tt_store(w.player, w.hkey, e.depth / ONE_PLY, 0, e.hash_flag, e.best_score, e.best_move);
}

Move find_best_move(SearchWorker& w, const SearchLimits& limits) {
    begin_limits(limits);
    start_search(w);
    gen_root_moves(w);
    RootState& r = root_state_rw();
    const int root_moves = w.stack[0].count;
    r.multipv = search_limits.multipv < root_moves ? search_limits.multipv : (root_moves > 0 ? root_moves : 1);
    r.pv_index = 0;
    r.line_count = 0;
    Move answer;
    if (answer_without_search(w, &answer)) return answer;
    if (!search_limits.infinite) {
        set_budgets(limits.budgets);
        if (search_hooks.start_clock) search_hooks.start_clock(limits.budgets, w.hply);
    }
    smp_stats_search_start();
    thread_pool.to_idle();
    root_state_rw().egbb_ply_limit = 0;
    if (!root_state.root_egbb && !presort_root_moves(w)) {
        // Stopped before the first iteration: any legal move is an answer.
        w.stack[0].pv[0] = w.stack[0].moves[0];
        w.stack[0].pv_length = 1;
        return finish_search(w);
    }
    iterate(w);
    return finish_search(w);
}
