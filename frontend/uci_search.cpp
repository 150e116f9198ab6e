#include "frontend/uci_search.h"
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "board/notation.h"
#include "board/rules.h"
#include "book/book_select.h"
#include "eval/wdl.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/numbers.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/session.h"
#include "frontend/time_control.h"
#include "frontend/variant.h"
#include "search/clock.h"
#include "search/parallel.h"
#include "search/root_search.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
const int MAX_MOVES_TO_GO = 10000;
const int HASHFULL_SAMPLE = 1000;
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

// Where a "go" stands between its line and its bestmove.
enum GoState {
    GO_IDLE,
    GO_TIMED,      // the bestmove goes out when the search ends
    GO_INFINITE,   // it waits for "stop"
    GO_PONDERING,  // it waits for "ponderhit" or "stop"
};

GoRequest go;
GoState go_state = GO_IDLE;
Move go_best = 0;
int go_hply = 0;    // the searched position's ply
Position searched;  // the position as "go" found it

bool is_go_keyword(const char* w) {
    static const char* const words[] = {"wtime", "btime", "winc", "binc",     "movestogo", "movetime",
                                        "depth", "nodes", "mate", "infinite", "ponder",    "searchmoves"};
    for (const char* k : words)
        if (!strcmp(w, k)) return true;
    return false;
}

long long read_bounded(const char* text, long long lo, long long hi) { return read_integer(text, lo, hi).value; }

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
            g.inc[w[0] == 'w' ? 0 : 1] = (int)read_bounded(next, 0, MAX_INCREMENT_MS);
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
Clock go_clock() {
    const int us = searched.player;
    const int clock_side = go.clock[us] ? us : (go.clock[1 - us] ? 1 - us : -1);
    Clock c;
    c.depth_only = clock_side < 0 && !go.has_movetime;
    c.time_left = clock_side >= 0 ? go.time[clock_side] : 0;
    c.increment = clock_side >= 0 ? go.inc[clock_side] : 0;
    c.moves_to_go = go.movestogo;
    c.fixed_time = go.has_movetime ? go.movetime : NO_LIMIT;
    c.fresh_position = game.fresh_position;
    c.move_overhead = c.depth_only ? 0 : uci_settings.move_overhead;
    return c;
}

// The line of the budgets of "go" (a search without them shows none).
void start_clock(const Budgets& b, int hply) {
    if (b.kind != BUDGET_NONE) note_move_clock(b, hply, search_limits.sd);
}

// A game move is asked with the game's clock; a request of a fixed time,
// depth, nodes, a mate or no end is an analysis (as is any search in
// analysis mode), and every analysis searches.
bool go_is_analysis() { return !(go.clock[0] || go.clock[1]) || go.infinite || uci_settings.analyse_mode; }

SearchLimits go_limits() {
    SearchLimits l;
    l.depth = go.depth ? go.depth : (go.mate ? 2 * go.mate - 1 : MAX_SEARCH_DEPTH);
    l.multipv = engine.multipv;
    l.nodes = go.nodes;
    l.nps = engine.nps;
    l.ponder = go.ponder;
    l.infinite = go.infinite || go.ponder;
    l.analysis = go_is_analysis();
    l.budgets = time_budgets(go_clock());
    return l;
}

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

// Milliseconds since the search began, by the wall clock.
int elapsed_ms() {
    const int ms = get_time_ms() - root_state.search_start_time;
    return ms < 0 ? 0 : ms;
}

// "nodes N nps N time MS hashfull H tbhits N" of the search so far.
void counts_text(unsigned long long nodes, char* out, size_t size) {
    const int ms = elapsed_ms();
    snprintf(out, size, "nodes %llu nps %llu time %d hashfull %d tbhits %llu", nodes,
             nodes * 1000 / (ms > 0 ? ms : 1), ms, hashfull(), (unsigned long long)search_tbhits());
}

// Moves to the mate (negative: being mated), from a score beyond MATE_BOUND.
int mate_moves(int score) {
    const int plies = (MATE_SCORE - (score < 0 ? -score : score)) / MATE_STEP;
    const int moves = plies / 2 < 1 ? 1 : plies / 2;
    return score < 0 ? -moves : moves;
}

// One line's info: "multipv K" (with several lines), its score with its
// bound, the counts and the moves of the line as far as they are legal.
void print_line_info(Position& root, int line, int score, const char* bound, const Move* moves, int length) {
    Move legal[STACK_SIZE];
    const int made = legal_line(root, moves, length < STACK_SIZE ? length : STACK_SIZE, legal);
    if (made == 0) return;
    char pv[2048];
    int n = 0;
    for (int i = 0; i < made; i++) {
        char buf[8];
        uci_move_text(root, legal[i], buf);
        if (n < (int)sizeof(pv) - 8) n += snprintf(pv + n, sizeof(pv) - n, " %s", buf);
    }
    char value[32], counts[160], index[24] = "";
    // a helper thread may tell a root move it found: every thread's nodes
    counts_text(search_node_count(), counts, sizeof(counts));
    if (score >= MATE_BOUND || score <= -MATE_BOUND) snprintf(value, sizeof(value), "mate %d", mate_moves(score));
    else snprintf(value, sizeof(value), "cp %d", score);
    if (line > 0) snprintf(index, sizeof(index), " multipv %d", line);
    char wdl[48] = "";
    if (uci_settings.show_wdl) {
        const Wdl c = wdl_of(score, wdl_material(root));
        snprintf(wdl, sizeof(wdl), " wdl %d %d %d", c.win, c.draw, c.loss);
    }
    const int depth = root_state.search_depth;
    const int reached = search_seldepth();
    print_out("info depth %d seldepth %d%s score %s%s%s %s pv%s\n", depth, reached > depth ? reached : depth, index,
              value, bound, wdl, counts, pv);
}

// One info line per new best line at the root.
void print_info(SearchWorker& w, int score) {
    const SearchPly& root = w.stack[0];
    const char* bound = score >= root.beta ? " lowerbound" : (score <= root.alpha ? " upperbound" : "");
    print_line_info(w, 0, score, bound, root.pv, root.pv_length);
    // "go mate N": a proven mate within N moves ends the search.
    if (go.mate && score >= MATE_BOUND && score > root.alpha && mate_moves(score) <= go.mate) request_stop();
}

// Several lines: each iteration's, best first.
void print_lines(SearchWorker& w) {
    const RootState& r = root_state;
    for (int k = 0; k < r.line_count; k++) {
        const RootLine& l = r.lines[k];
        const char* bound = l.bound == HASH_LOWER ? " lowerbound" : (l.bound == HASH_UPPER ? " upperbound" : "");
        print_line_info(w, k + 1, l.score, bound, l.pv, l.pv_length);
    }
    const int best = r.line_count > 0 ? r.lines[0].score : -INF_SCORE;
    if (go.mate && best >= MATE_BOUND && mate_moves(best) <= go.mate) request_stop();
}

// The root move in progress, once the search has run a second.
void print_current_move(SearchWorker& w, Move m, int number) {
    if (elapsed_ms() < 1000) return;
    char buf[8];
    uci_move_text(w, m, buf);
    print_out("info depth %d currmove %s currmovenumber %d\n", root_state.search_depth, buf, number);
}

// The totals at the end of a search, for GUIs that show the last counts.
void print_totals(const SearchWorker&) {
    char counts[128];
    counts_text(search_node_count(), counts, sizeof(counts));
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
// other protocol; only for a game move on the clock (the search asks it for
// no analysis), not while pondering and not when the root moves are narrowed.
Move root_choice(SearchWorker& w) {
    if (go.ponder || go.searchmove_count || !engine.use_book || w.hply > game.book_hply + 6 || !book_allowed(w)) return 0;
    Move m = probe_selected_book(w, w.stack[0], uci_info);
    if (m) game.book_hply = w.hply;
    return m;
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
    h.serve_input = serve_waiting_input;
    h.thinking = print_info;
    h.lines = print_lines;
    h.root_move = print_current_move;
    h.statistics = print_totals;
    h.book_move = root_choice;
    h.root_move_allowed = searchmove_allowed;
    h.start_clock = start_clock;
    note = uci_info;
}

bool uci_busy() { return go_state != GO_IDLE || session.search_running; }

void uci_go(char** args) {
    go = parse_go(args, game.position);
    go_state = go.ponder ? GO_PONDERING : (go.infinite ? GO_INFINITE : GO_TIMED);
    searched.copy_from(game.position);
    go_hply = game.position.hply;
    go_best = search_game_position(go.infinite || uci_settings.analyse_mode ? ANALYSIS_SEARCH : GAME_MOVE_SEARCH,
                                   go_limits());
}

bool uci_go_waiting() { return go_state == GO_INFINITE || go_state == GO_PONDERING; }

void uci_end_go() {
    go_state = GO_IDLE;
    if (search_limits.quit) return;
    print_bestmove(go_best);
    apply_pending();
}

void uci_stop() {
    if (go_state != GO_IDLE) go_state = GO_TIMED;
    if (session.search_running) request_stop();
}

void uci_command_waits() {
    if (uci_go_waiting()) uci_stop();
}

void uci_ponderhit() {
    if (go_state != GO_PONDERING) return;
    go_state = GO_TIMED;
    if (!session.search_running) return;
    // The ponder search goes on as the timed search of the same tree, with
    // half the time already spent pondering added, as on a ponder hit in xboard.
    if (go.infinite) {
        ponder_hit(nullptr);
        return;
    }
    const Budgets b = time_budgets(go_clock());
    start_clock(b, go_hply);
    const Budgets hit = ponder_hit_budgets(b, search_elapsed());
    ponder_hit(&hit);
}

void uci_info(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    // Not strtok: a bitbase fault line may come from a helper thread.
    for (char *line = text, *end; *line; line = end) {
        end = strchr(line, '\n');
        if (end) *end++ = 0;
        else end = line + strlen(line);
        if (*line) print_out("info string %s\n", line);
    }
}

void uci_move_text(const Position& p, Move m, char* buf) {
    move_text(p, m, uci_castling(), buf);
    for (char* c = buf; *c; c++) *c = (char)tolower((unsigned char)*c);
}
