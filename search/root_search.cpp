// Iterative deepening with aspiration windows; the root moves are searched
// one after the other and ordered by the effort of their subtrees.
#include "search/root_search.h"
#include <cstring>
#include "book/book.h"
#include "eval/bitbase.h"
#include "eval/pcsq.h"
#include "frontend/engine_state.h"
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/output.h"
#include "frontend/time_control.h"
#include "search/move_order.h"
#include "search/node_search.h"
#include "search/node_prologue.h"
#include "search/qsearch.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

int search_depth = 1;
int search_start_time = 0;
int root_score = 0;
int fail_low_count = 0;
bool root_egbb = false;
int egbb_ply_limit = 0;
std::atomic<int> poll_interval{5000};
uint64_t root_node_count[256];
#ifdef QUORLEN_NODE_AUDIT
std::atomic<uint64_t> audit_nodes{0};
#endif

namespace {
const int EASY_MOVE_MARGIN = 175;
const int EASY_MOVE_DROP = 59;
const int FIRST_WINDOW = 120;
const int WINDOW = 30;
const int FULL_WINDOW_SCORE = 1000;
const int BITBASE_DROP = 1000;

bool timed_search() { return !engine.time_control.infinite && !engine.time_control.pondering; }

void order_by_score(SearchPly& e) {
    for (int i = 0; i < e.count; i++) select_best(e, i, e.count);
}

void print_statistics(const SearchWorker& w) {
    int t = get_time_ms() - search_start_time;
    if (t == 0) t = 1;
    double sec = t * 0.001;
    if (engine.pvstyle == 1) {
        print_out(" %20lld %8.2f %10d %8d %8d\n", (long long)w.nodes, sec, (int)(w.nodes / sec), (int)w.splits,
                  (int)w.badsplits);
        return;
    }
    int qpct = w.nodes ? (int)(w.qnodes / (w.nodes * 0.01)) : 0;
    print_out("nodes = %lld <%d qnodes> time = %dms nps = %d\n", (long long)w.nodes, qpct, t, (int)(w.nodes / sec));
    uint32_t total = w.eval.lazy_count + w.eval.eval_count;
    int lazy = total ? (int)(100ULL * w.eval.lazy_count / total) : 0;
    print_out("lazy_eval = %d splits = %d badsplits = %d egbb_probes = %d\n", lazy, (int)w.splits, (int)w.badsplits,
              (int)w.egbb_probes);
#ifdef QUORLEN_NODE_AUDIT
    print_out("node audit = %llu\n", (unsigned long long)audit_nodes.load());
#endif
}
Move finish_search(SearchWorker& w) {
    if (!engine.quit) print_statistics(w);
    helpers_to_parked();
    engine.fresh_position = false;
    return w.stack[0].pv[0];
}
}  // namespace

void print_thinking(SearchWorker& w, int score) {
    if (engine.pvstyle == 1) return;
    int shown = score;
    if (score >= MATE_BOUND) shown = 10000 - (MATE_SCORE - score) / 40;
    else if (score <= -MATE_BOUND) shown = (score + MATE_SCORE) / 40 - 10000;
    print_log("[%d] ", fail_low_count);
    char line[2048];
    int n = snprintf(line, sizeof(line), "%d %d %d %lld ", search_depth, shown, (get_time_ms() - search_start_time) / 10,
                     (long long)w.nodes);
    SearchPly& root = w.stack[0];
    int made = 0;
    for (int i = 0; i < root.pv_length && i < STACK_SIZE; i++) {
        Move m = root.pv[i];
        if (!m || !w.is_pseudo_legal(m)) break;
        char buf[16];
        move_to_long_algebraic(m, buf);
        if (n < (int)sizeof(line) - 16) n += snprintf(line + n, sizeof(line) - n, " %s", buf);
        w.make_move(m);
        made++;
    }
    while (made-- > 0) w.unmake_move();
    print_out("%s\n", line);
}

void root_search(SearchWorker& w) {
    SearchPly& e = w.stack[0];
    e.best_score = -INF_SCORE;
    e.best_move = 0;
    e.hash_flag = HASH_UPPER;
    e.hash_move = 0;
    e.legal_moves = 0;
    e.node_type = NODE_PV;
    e.child_node_type = NODE_PV;
    e.eval_flags = 1;
    e.extended = 0;
    e.reduction = 0;
    e.current_index = 0;
    int alpha = e.alpha, beta = e.beta;
    bool ended = false;
    for (int i = 0; i < e.count && !ended; i++) {
        Move m = e.moves[i];
        e.current_index = i;
        e.current_move = m;
        e.legal_moves++;
        w.make_search(m);
        uint64_t start = w.nodes;
        SearchPly& c = *w.cur;
        c.extended = 0;
        c.reduction = 0;
        c.depth = e.depth - 8;
        c.search_state = 1;
        if (i == 0) {
            c.alpha = -beta;
            c.beta = -alpha;
            c.node_type = NODE_PV;
            node_loop(0);
        } else {
            c.alpha = -alpha - 1;
            c.beta = -alpha;
            c.node_type = NODE_CUT;
            node_loop(0);
            if (engine.abort_search) return;
            int v = -c.best_score;
            if (alpha < v && v < beta) {
                c.alpha = -beta;
                c.beta = -alpha;
                c.node_type = NODE_PV;
                c.depth = e.depth - 8;
                c.search_state = 1;
                node_loop(0);
            }
        }
        if (engine.abort_search) return;
        int v = -c.best_score;
        w.unmake_search();
        root_node_count[i] = w.nodes - start;
        if (i == 0 || v > alpha) {
            e.best_score = v;
            e.best_move = m;
            if (v >= beta) {
                e.pv[0] = m;
                e.pv_length = 1;
                e.hash_flag = HASH_LOWER;
            } else {
                update_pv(w, m);
            }
            print_thinking(w, e.best_score);
            if (timed_search()) {
                root_score = v;
                if (v <= alpha) {
                    fail_low_count = 2;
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
    }
    if (!ended) print_thinking(w, e.best_score);
    tt_store(w.player, w.hkey, e.depth / 8, 0, e.hash_flag, e.best_score, e.best_move);
}

Move find_best_move(SearchWorker& w) {
    w.ply = 0;
    w.cur = w.stack;
    w.stop = 0;
    w.reset_counters();
#ifdef QUORLEN_NODE_AUDIT
    audit_nodes = 0;
#endif
    engine.abort_search = false;
    search_depth = 1;
    poll_interval = 5000;
    search_start_time = get_time_ms();
    tt_age = w.hply % 32;
    root_egbb = egbb_loaded && w.all_man_count <= 5;
    init_pcsq();
    for (int i = 0; i < STACK_SIZE; i++) {
        w.stack[i].killer1 = w.stack[i].killer2 = 0;
        w.stack[i].best_move = w.stack[i].hash_move = 0;
    }
    memset(move_history, 0, sizeof(move_history));

    SearchPly& e = w.stack[0];
    int b = 0;
    if (root_egbb && !probe_bitbase(w, &b)) root_egbb = false;

    e.gen_stage = 0;
    gen_legal_moves(w, e);
    int kept = 0;
    for (int i = 0; i < e.count; i++) {
        Move m = e.moves[i];
        int v = 0;
        if (root_egbb) {
            // Moves that throw a won ending away far are not searched.
            int p;
            w.make_move(m);
            bool known = probe_bitbase(w, &p);
            w.unmake_move();
            if (known) {
                v = -p;
                if (v - b < -BITBASE_DROP) continue;
            } else {
                root_egbb = false;
            }
        }
        e.moves[kept] = m;
        e.scores[kept] = v;
        kept++;
    }
    e.count = kept;
    if (root_egbb) {
        order_by_score(e);
        if (e.count > 0 && e.scores[0] <= 0) e.count = 1;
    }
    if (e.count == 0) {
        print_out("no moves\n");
        engine.fresh_position = false;
        return 0;
    }
    if (e.count == 1) {
        e.pv[0] = e.moves[0];
        e.pv_length = 1;
        print_thinking(w, 0);
        engine.fresh_position = false;
        return e.moves[0];
    }
    if (engine.use_book && w.hply <= engine.book_hply + 6) {
        Move m = book_probe(w);
        if (m) {
            engine.book_hply = w.hply;
            e.pv[0] = m;
            e.pv_length = 1;
            print_thinking(w, 0);
            engine.fresh_position = false;
            return m;
        }
    }
    if (!engine.time_control.infinite) set_time_limits(engine.time_control, w.hply);
    helpers_to_idle();

    egbb_ply_limit = 0;
    if (!root_egbb) {
        for (int i = 0; i < e.count && !engine.abort_search; i++) {
            w.make_search(e.moves[i]);
            SearchPly& c = *w.cur;
            c.alpha = -INF_SCORE;
            c.beta = INF_SCORE;
            c.depth = 0;
            c.qcheck_depth = 8;
            qsearch(w);
            int v = -c.best_score;
            w.unmake_search();
            e.scores[i] = v;
        }
        if (engine.abort_search) {
            // Stopped before the first iteration: any legal move is an answer.
            e.pv[0] = e.moves[0];
            e.pv_length = 1;
            return finish_search(w);
        }
        order_by_score(e);
    }
    Move easy_move = 0;
    int easy_limit = 0;
    if (!engine.time_control.infinite && e.scores[0] > e.scores[1] + EASY_MOVE_MARGIN) {
        easy_move = e.moves[0];
        engine.time_control.search_time = engine.time_control.search_time / 4;
        easy_limit = e.scores[0] - EASY_MOVE_DROP;
    }
    e.pv[0] = e.moves[0];
    e.pv_length = 1;
    fail_low_count = 0;
    int delta = WINDOW;
    int alpha = e.scores[0] - FIRST_WINDOW, beta = e.scores[0] + FIRST_WINDOW;
    int previous_root_score = root_score;
    for (;;) {
        search_depth++;
        egbb_ply_limit = root_egbb ? search_depth : 2 * search_depth / 3;
        e.depth = 8 * search_depth;
        e.alpha = alpha;
        e.beta = beta;
        root_search(w);
        if (engine.abort_search) break;
        int s = e.best_score;
        if (fail_low_count > 0 && s > alpha) {
            fail_low_count--;
            if (fail_low_count > 0 && previous_root_score - root_score <= 49) fail_low_count--;
        }
        int made = 0;
        for (int i = 0; i < e.pv_length && i < STACK_SIZE; i++) {
            Move m = e.pv[i];
            if (!m || !w.is_pseudo_legal(m)) break;
            tt_store(w.player, w.hkey, 0, 0, HASH_PV_MOVE, 0, m);
            w.make_move(m);
            made++;
        }
        while (made-- > 0) w.unmake_move();
        for (int i = 0; i < e.count; i++) {
            if (e.moves[i] == e.pv[0] && i != 0) {
                Move mm = e.moves[i];
                uint64_t cc = root_node_count[i];
                for (int j = i; j > 0; j--) {
                    e.moves[j] = e.moves[j - 1];
                    root_node_count[j] = root_node_count[j - 1];
                }
                e.moves[0] = mm;
                root_node_count[0] = cc;
                break;
            }
        }
        for (int i = 1; i < e.count; i++)
            for (int j = i + 1; j < e.count; j++)
                if (root_node_count[j] > root_node_count[i]) {
                    Move mm = e.moves[i];
                    e.moves[i] = e.moves[j];
                    e.moves[j] = mm;
                    uint64_t cc = root_node_count[i];
                    root_node_count[i] = root_node_count[j];
                    root_node_count[j] = cc;
                }
        if (fail_low_count == 0 && !engine.time_control.infinite &&
            get_time_ms() - search_start_time >= 0.75 * engine.time_control.search_time) {
            engine.abort_search = true;
            break;
        }
        if (easy_move && (e.pv[0] != easy_move || s < easy_limit)) {
            engine.time_control.search_time = engine.time_control.search_time * 4;
            easy_move = 0;
        }
        if (root_egbb || s >= FULL_WINDOW_SCORE || s <= -FULL_WINDOW_SCORE || search_depth <= 3) {
            alpha = -INF_SCORE;
            beta = INF_SCORE;
        } else if (s <= alpha) {
            delta *= 4;
            alpha = s - delta;
            search_depth--;
        } else if (s >= beta) {
            delta *= 4;
            beta = s + delta;
            search_depth--;
        } else {
            delta = WINDOW;
            alpha = s - WINDOW;
            beta = s + WINDOW;
        }
        poll_input(w);
        previous_root_score = root_score;
        if (engine.time_control.sd <= search_depth || search_depth >= 70) break;
        if (engine.abort_search) break;
    }
    return finish_search(w);
}
