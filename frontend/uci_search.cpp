// "go" in UCI: its limits, the hooks through which the search reports as
// info lines, pondering and infinite searches that wait for "stop" or
// "ponderhit", and the bestmove.
#include <cstdlib>
#include <cstring>
#include "board/notation.h"
#include "board/rules.h"
#include "book/book.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/output.h"
#include "frontend/play.h"
#include "frontend/time_control.h"
#include "frontend/uci_session.h"
#include "frontend/variant.h"
#include "search/clock.h"
#include "search/parallel.h"
#include "search/root_search.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
// Clock values stay well inside an int, as the xboard clock commands keep them.
const long long MAX_CLOCK_MS = 1LL << 30;
const int MAX_MOVES_TO_GO = 10000;
const int HASHFULL_SAMPLE = 1000;
// Under a node limit the polls come at least this many nodes apart.
const int MIN_NODE_LIMIT_POLL = 1000;
// The bits of a move word that a typed move fixes: from, to, promotion.
const Move TYPED_MOVE_BITS = 0x0F00FFFF;

// The limits of one "go", in any combination.
struct GoRequest {
    bool clock[2] = {false, false};  // wtime, btime given
    int time[2] = {0, 0};
    int inc[2] = {0, 0};
    int movestogo = 0;
    bool has_movetime = false;
    int movetime = 0;
    int depth = 0;       // plies; 0: none
    uint64_t nodes = 0;  // 0: none
    int mate = 0;        // moves; 0: none
    bool infinite = false;
    bool ponder = false;
    Move searchmoves[MAX_MOVES];
    int searchmove_count = 0;
};

GoRequest go;
bool go_running = false;  // between "go" and its bestmove
bool released = false;    // the bestmove may go out when the search ends
bool still_pondering = false;
int go_hply = 0;          // the searched position's ply
Position searched;        // the position as "go" found it

bool is_go_keyword(const char* w) {
    static const char* const words[] = {"wtime", "btime", "winc", "binc",     "movestogo", "movetime",
                                        "depth", "nodes", "mate", "infinite", "ponder",    "searchmoves"};
    for (const char* k : words)
        if (!strcmp(w, k)) return true;
    return false;
}

long long read_bounded(const char* text, long long lo, long long hi) {
    long long v = text ? strtoll(text, nullptr, 10) : 0;
    return v < lo ? lo : (v > hi ? hi : v);
}

GoRequest parse_go(char** a, Position& p) {
    GoRequest g;
    for (int i = 0; a[i]; i++) {
        const char* w = a[i];
        const char* next = a[i + 1];
        bool takes_number = true;
        if (!strcmp(w, "wtime") || !strcmp(w, "btime")) {
            const int side = w[0] == 'w' ? 0 : 1;
            g.clock[side] = true;
            g.time[side] = (int)read_bounded(next, -MAX_CLOCK_MS, MAX_CLOCK_MS);
        } else if (!strcmp(w, "winc") || !strcmp(w, "binc")) {
            g.inc[w[0] == 'w' ? 0 : 1] = (int)read_bounded(next, 0, MAX_CLOCK_MS / 4);
        } else if (!strcmp(w, "movestogo")) {
            g.movestogo = (int)read_bounded(next, 0, MAX_MOVES_TO_GO);
        } else if (!strcmp(w, "movetime")) {
            g.has_movetime = true;
            g.movetime = (int)read_bounded(next, 0, MAX_CLOCK_MS);
        } else if (!strcmp(w, "depth")) {
            g.depth = (int)read_bounded(next, 1, MAX_SEARCH_DEPTH);
        } else if (!strcmp(w, "nodes")) {
            g.nodes = (uint64_t)read_bounded(next, 1, 1LL << 50);
        } else if (!strcmp(w, "mate")) {
            g.mate = (int)read_bounded(next, 1, MAX_SEARCH_DEPTH / 2);
        } else {
            takes_number = false;
            if (!strcmp(w, "infinite")) g.infinite = true;
            else if (!strcmp(w, "ponder")) g.ponder = true;
            else if (!strcmp(w, "searchmoves")) {
                while (a[i + 1] && !is_go_keyword(a[i + 1])) {
                    Move m = 0;
                    if (parse_move_text(p, a[++i], uci_castling(), &m) && g.searchmove_count < MAX_MOVES)
                        g.searchmoves[g.searchmove_count++] = m;
                    else uci_info("searchmoves: %s is no legal move here", a[i]);
                }
            }
        }
        if (takes_number && next) i++;
    }
    return g;
}

// ---- time ----

// The budgets of the clock or of movetime, less the move overhead; none for
// a search limited only by depth, nodes or mate. "go depth" limits the depth,
// not the clock: the clock is computed as if no depth limit were set.
void set_budgets(int hply) {
    const int us = searched.player;
    const int clock_side = go.clock[us] ? us : (go.clock[1 - us] ? 1 - us : -1);
    if (clock_side < 0 && !go.has_movetime) {
        search_limits.search_time = NO_LIMIT;
        search_limits.max_time = NO_LIMIT;
        return;
    }
    TimeControl tc;
    tc.mps = go.movestogo;
    tc.time = clock_side >= 0 ? go.time[clock_side] : 0;
    tc.inc = clock_side >= 0 ? go.inc[clock_side] : 0;
    tc.otim = go.clock[1 - us] ? go.time[1 - us] : tc.time;
    tc.st = go.has_movetime ? go.movetime : NO_LIMIT;
    const int sd = search_limits.sd;
    search_limits.sd = MAX_SEARCH_DEPTH;
    // With movestogo the moves left are given: ply 0 makes the session start now.
    set_time_limits(tc, tc.mps ? 0 : hply, game.fresh_position);
    search_limits.sd = sd;
    const int overhead = uci_settings.move_overhead;
    const int st = search_limits.search_time - overhead, mt = search_limits.max_time - overhead;
    search_limits.search_time = st < 0 ? 0 : st;
    search_limits.max_time = mt < 0 ? 0 : mt;
}

void start_clock(int hply) { set_budgets(hply); }

// ---- the hooks ----

int hashfull() {
    const TTEntry* t = trans_table.half[0];
    if (!t) return 0;
    const uint64_t entries = ((uint64_t)trans_table.tt_mask + 1) * 4;
    const int n = entries < (uint64_t)HASHFULL_SAMPLE ? (int)entries : HASHFULL_SAMPLE;
    const int age = trans_table.tt_age & 31;
    int used = 0;
    for (int i = 0; i < n; i++)
        if (t[i].key && (t[i].flags >> 3) == age) used++;
    return used * 1000 / n;
}

// "nodes N nps N time MS hashfull H" of the search so far.
void counts_text(unsigned long long nodes, char* out, size_t size) {
    int ms = get_time_ms() - root_state.search_start_time;
    if (ms < 0) ms = 0;
    snprintf(out, size, "nodes %llu nps %llu time %d hashfull %d", nodes, nodes * 1000 / (ms > 0 ? ms : 1), ms,
             hashfull());
}

// Moves to the mate (negative: being mated), from a score beyond MATE_BOUND.
int mate_moves(int score) {
    const int plies = (MATE_SCORE - (score < 0 ? -score : score)) / MATE_STEP;
    const int moves = plies / 2 < 1 ? 1 : plies / 2;
    return score < 0 ? -moves : moves;
}

// One info line per new best line at the root; the principal variation is
// shown as far as it is legal.
void print_info(SearchWorker& w, int score) {
    const RootState& r = root_state;
    const SearchPly& root = w.stack[0];
    char pv[2048];
    int n = 0, made = 0;
    for (int i = 0; i < root.pv_length && i < STACK_SIZE; i++) {
        Move m = root.pv[i];
        if (!m || !w.is_pseudo_legal(m) || !is_legal_after_make(w, m)) break;
        char buf[8];
        uci_move_text(w, m, buf);
        if (n < (int)sizeof(pv) - 8) n += snprintf(pv + n, sizeof(pv) - n, " %s", buf);
        w.make_move(m);
        made++;
    }
    for (int i = 0; i < made; i++) w.unmake_move();
    if (made == 0) return;
    char value[32], counts[128];
    // a helper thread may tell a root move it found: every thread's nodes
    counts_text(search_node_count(), counts, sizeof(counts));
    const bool mate = score >= MATE_BOUND || score <= -MATE_BOUND;
    if (mate) snprintf(value, sizeof(value), "mate %d", mate_moves(score));
    else snprintf(value, sizeof(value), "cp %d", score);
    const char* bound = score >= root.beta ? " lowerbound" : (score <= root.alpha ? " upperbound" : "");
    // No selective depth is counted: the principal variation's length stands for it.
    const int seldepth = made > r.search_depth ? made : r.search_depth;
    print_out("info depth %d seldepth %d score %s%s %s pv%s\n", r.search_depth, seldepth, value, bound, counts, pv);
    // "go mate N": a proven mate within N moves ends the search.
    if (go.mate && score >= MATE_BOUND && score > root.alpha && mate_moves(score) <= go.mate)
        search_limits.abort_search = true;
}

// The totals at the end of a search, for GUIs that show the last counts.
void print_totals(const SearchWorker& w) {
    char counts[128];
    counts_text(w.nodes, counts, sizeof(counts));
    print_out("info %s\n", counts);
}

// "searchmoves": the only root moves the search may play.
bool searchmove_allowed(const Position&, Move m) {
    if (!go.searchmove_count) return true;
    for (int k = 0; k < go.searchmove_count; k++)
        if ((m & TYPED_MOVE_BITS) == (go.searchmoves[k] & TYPED_MOVE_BITS)) return true;
    return false;
}

// The book, up to six plies after its last move or the set-up, as in the
// other protocol; not when the root moves are narrowed.
Move root_choice(SearchWorker& w) {
    if (go.searchmove_count || !engine.use_book || w.hply > game.book_hply + 6 || !book_allowed(w)) return 0;
    Move m = book_probe(w, w.stack[0], uci_info);
    if (m) game.book_hply = w.hply;
    return m;
}

void poll(SearchWorker& w) {
    const int elapsed = retune_poll_interval(w);
    uci_serve_input();
    if (search_limits.abort_search) return;
    if (go.nodes) {
        if (w.nodes >= go.nodes) {
            search_limits.abort_search = true;
            return;
        }
        const uint64_t left = go.nodes - w.nodes;
        if (left < (uint64_t)root_state.poll_interval)
            root_state.poll_interval = left < MIN_NODE_LIMIT_POLL ? MIN_NODE_LIMIT_POLL : (int)left;
    }
    check_time_budgets(elapsed);
}

// ---- bestmove ----

bool legal_in(Position& p, Move m) { return m && p.is_pseudo_legal(m) && is_legal_after_make(p, m); }

void print_bestmove(Move best) {
    if (!legal_in(searched, best)) {
        // Not expected; any legal move beats an illegal one.
        MoveList legal;
        gen_legal_moves(searched, legal);
        best = legal.count ? legal.moves[0] : 0;
    }
    if (!best) {
        print_out("bestmove 0000\n");
        return;
    }
    char text[8], reply[8];
    uci_move_text(searched, best, text);
    const SearchPly& root = worker_pool[0].stack[0];
    Move ponder = root.pv_length > 1 && root.pv[0] == best ? root.pv[1] : 0;
    searched.make_move(best);
    if (!legal_in(searched, ponder)) ponder = 0;
    searched.unmake_move();
    if (ponder) {
        uci_move_text(searched, ponder, reply);
        print_out("bestmove %s ponder %s\n", text, reply);
    } else {
        print_out("bestmove %s\n", text);
    }
}
}  // namespace

void install_uci_hooks() {
    SearchHooks& h = search_hooks;
    h = SearchHooks();
    h.poll = poll;
    h.thinking = print_info;
    h.statistics = print_totals;
    h.book_move = root_choice;
    h.root_move_allowed = searchmove_allowed;
    h.start_clock = start_clock;
    time_limits_printer = uci_info;
}

bool uci_busy() { return go_running || search_running; }

void uci_go(char** args) {
    go = parse_go(args, game.position);
    go_running = true;
    released = !go.infinite && !go.ponder;
    still_pondering = go.ponder;
    searched.copy_from(game.position);
    go_hply = game.position.hply;
    search_limits.sd = go.depth ? go.depth : (go.mate ? 2 * go.mate - 1 : MAX_SEARCH_DEPTH);
    if (search_limits.sd > MAX_SEARCH_DEPTH) search_limits.sd = MAX_SEARCH_DEPTH;
    search_limits.pondering = go.ponder;
    search_limits.infinite = go.infinite || go.ponder;
    // A full window: the book's or the only move's line shows no bound.
    worker_pool[0].stack[0].alpha = -INF_SCORE;
    worker_pool[0].stack[0].beta = INF_SCORE;
    Move best = run_search();
    search_limits.infinite = 0;
    search_limits.pondering = 0;
    // Infinite and ponder searches answer only after "stop" or "ponderhit".
    static char line[UCI_LINE_BYTES];
    static char* words[UCI_MAX_WORDS];
    while (!released && !search_limits.quit && !uci_line_held()) {
        if (!uci_read_line(line)) {
            released = true;  // the end of input: the answer, then the session ends
            break;
        }
        split_words(line, words, UCI_MAX_WORDS);
        if (uci_hold_if_busy(words)) break;
        if (!uci_execute(words)) break;
    }
    go_running = false;
    if (search_limits.quit) return;
    print_bestmove(best);
    apply_uci_deferred();
}

void uci_stop() {
    released = true;
    still_pondering = false;
    if (search_running) search_limits.abort_search = true;
}

void uci_command_waits() {
    if (go_running && !released) uci_stop();
}

void uci_ponderhit() {
    if (!go_running || !still_pondering) return;
    still_pondering = false;
    released = true;
    if (!search_running) return;
    // The ponder search goes on as the timed search of the same tree, with
    // half the time already spent pondering added, as on a ponder hit in xboard.
    search_limits.pondering = 0;
    search_limits.infinite = go.infinite ? 1 : 0;
    if (!go.infinite) {
        set_budgets(go_hply);
        search_limits.search_time = search_limits.search_time + (get_time_ms() - root_state.search_start_time) / 2;
    }
}
