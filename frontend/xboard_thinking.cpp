#include "frontend/xboard_thinking.h"
#include <cstdio>
#include "board/notation.h"
#include "board/rules.h"
#include "book/book_select.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/output.h"
#include "frontend/time_control.h"
#include "frontend/variant.h"
#include "search/clock.h"
#include "search/parallel.h"
#include "search/root_search.h"
#include "search/worker.h"

namespace {
// Depth, score, centiseconds, nodes and the moves of the line as far as
// they are legal, in SAN: what every GUI reads (a hyphen of "Ng1-f3" splits it for some).
void print_thinking_line(SearchWorker& w, int score, const Move* moves, int length) {
    if (engine.pvstyle == 1) return;
    const RootState& r = root_state;
    print_log("[%d] ", r.fail_low_count);
    char line[2048];
    int n = snprintf(line, sizeof(line), "%d %d %lld %lld ", r.search_depth, shown_score(score),
                     (long long)(search_elapsed() / 10), (long long)search_node_count());
    Move pv[STACK_SIZE];
    const int made = legal_line(w, moves, length < STACK_SIZE ? length : STACK_SIZE, pv);
    for (int i = 0; i < made; i++) {
        char buf[16];
        move_to_san(w, pv[i], buf);
        w.make_move(pv[i]);
        if (n < (int)sizeof(line) - 16) n += snprintf(line + n, sizeof(line) - n, " %s", buf);
    }
    for (int i = 0; i < made; i++) w.unmake_move();
    print_out("%s\n", line);
}

void print_thinking(SearchWorker& w, int score) { print_thinking_line(w, score, w.stack[0].pv, w.stack[0].pv_length); }

// Several lines: one thinking line each, best first, at each iteration's end.
void print_lines(SearchWorker& w) {
    for (int k = 0; k < root_state.line_count; k++) {
        const RootLine& l = root_state.lines[k];
        print_thinking_line(w, l.score, l.pv, l.pv_length);
    }
}

void print_statistics(const SearchWorker& w) {
    int64_t t = search_elapsed();
    if (t <= 0) t = 1;
    double sec = t * 0.001;
    if (engine.pvstyle == 1) {
        print_out(" %20lld %8.2f %10d %8d %8d\n", (long long)w.nodes, sec, (int)(w.nodes / sec), (int)w.splits,
                  (int)w.badsplits);
        return;
    }
    int qpct = w.nodes ? (int)(w.qnodes / (w.nodes * 0.01)) : 0;
    print_comment("nodes = %lld <%d qnodes> time = %lldms nps = %d\n", (long long)w.nodes, qpct, (long long)t,
              (int)(w.nodes / sec));
    uint32_t total = w.eval.lazy_count + w.eval.eval_count;
    int lazy = total ? (int)(100ULL * w.eval.lazy_count / total) : 0;
    print_comment("lazy_eval = %d splits = %d badsplits = %d egbb_probes = %d\n", lazy, (int)w.splits, (int)w.badsplits,
              (int)w.egbb_probes);
#ifdef QUORLEN_NODE_AUDIT
    print_comment("node audit = %llu\n", (unsigned long long)audit_nodes.load());
#endif
}

void print_no_moves() { print_comment("no moves\n"); }

// The book is asked up to six plies after its last move or the set-up (an
// analysis never asks it).
Move book_choice(SearchWorker& w) {
    if (!engine.use_book || w.hply > game.book_hply + 6 || !book_allowed(w)) return 0;
    Move m = probe_selected_book(w, w.stack[0], print_comment);
    if (m) game.book_hply = w.hply;
    return m;
}

void start_clock(const Budgets& b, int hply) { note_move_clock(b, hply, game.time_control.sd); }
}  // namespace

SearchLimits xboard_limits(Move extra_move) {
    const TimeControl& tc = game.time_control;
    SearchLimits l;
    l.depth = tc.sd;
    l.multipv = engine.multipv;
    l.nps = engine.nps;
    l.analysis = game.analysis;
    l.ponder = game.pondering;
    // the search after the opponent's expected move waits for the real one
    l.infinite = game.analysis || extra_move != 0;
    const int hply = game.position.hply + (extra_move ? 1 : 0);
    l.budgets = time_budgets(game_clock(tc, hply, game.fresh_position, tc.sd != MAX_SEARCH_DEPTH, game.pondering));
    return l;
}

int shown_score(int score) {
    if (score >= MATE_BOUND) return 10000 - (MATE_SCORE - score) / MATE_STEP;
    if (score <= -MATE_BOUND) return (score + MATE_SCORE) / MATE_STEP - 10000;
    return score;
}

void install_xboard_hooks() {
    SearchHooks& h = search_hooks;
    h.serve_input = serve_waiting_input;
    h.thinking = print_thinking;
    h.lines = print_lines;
    h.statistics = print_statistics;
    h.no_moves = print_no_moves;
    h.book_move = book_choice;
    h.start_clock = start_clock;
    h.root_move_allowed = root_move_allowed;
}
