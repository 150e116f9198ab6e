#include "frontend/debug_print.h"
#include <cctype>
#include <cinttypes>
#include <ctime>
#include "board/fen.h"
#include "board/notation.h"
#include "board/rules.h"
#include "eval/bitbase.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/output.h"
#include "frontend/session.h"
#include "frontend/variant.h"
#include "search/perft.h"
#include "search/search_state.h"
#include "search/worker.h"

namespace {
void print_move_fields(Move m) {
    char from[3], to[3];
    square_to_text(move_from(m), from);
    square_to_text(move_to(m), to);
    print_out("%s %s %c %c %c ep = %d cst=%d", from, to, piece_letters[move_piece(m) % 14],
              piece_letters[move_captured(m) % 14], piece_letters[move_promotion(m) % 14], (int)(m & MOVE_EP),
              (int)(m & MOVE_CASTLE));
}
}  // namespace

void print_board(const Position& p) {
    char text[DIAGRAM_SIZE];
    board_diagram(p, text);
    print_out("%s", text);
}

void print_fen(const Position& p) {
    char fen[FEN_TEXT_SIZE];
    position_to_fen(p, fen);
    print_out("fen %s\n", fen);
}

void print_moves(Position& p) {
    MoveList legal;
    gen_legal_moves(p, legal);
    for (int i = 0; i < legal.count; i++) {
        print_move_fields(legal.moves[i]);
        print_out("\n");
    }
}

void print_history(const Position& w) {
    for (int i = w.setup_hply; i < w.hply; i++) {
        const PlyState& h = w.history[i];
        char ep[3];
        square_to_text(h.epsquare, ep);
        print_out("%d. ", i);
        print_move_fields(h.move);
        print_out(" cst=%d ep=%s fif=%d chk=%d hkey 0x%" PRIx64 "\n", h.castle, ep, h.fifty, h.checks, h.hkey);
    }
}

void print_position(const Position& p) {
    print_board(p);
    print_fen(p);
    print_out("key 0x%016" PRIx64 "\n", p.hkey);
}

void print_static_score(Position& p) {
    if (p.all_man_count > MAX_BITBASE_MEN || !egbb_loaded) {
        print_out("score = %d\n", evaluate_position(p));
        return;
    }
    int v = 0;
    if (probe_bitbase(p, &v)) {
        print_out("bitbase_score = %d\n", v);
        return;
    }
    // No table of these men, or a capture en passant the tables do not know.
    print_out("bitbase_score = none: no bitbase answers this position\n");
    print_out("score = %d\n", evaluate_position(p));
}

namespace {
// Input is served during a perft as during a search; it runs on a copy, so
// the commands may change the game meanwhile.
bool perft_keep_going() {
    serve_waiting_input();
    return !search_limits.abort_search;
}

// The leaves below each legal root move, and their total.
uint64_t divided_perft(SearchWorker& b, int depth) {
    MoveList legal;
    gen_legal_moves(b, legal);
    uint64_t total = 0;
    for (int i = 0; i < legal.count && !search_limits.abort_search; i++) {
        const Move m = legal.moves[i];
        char text[8];
        move_text(b, m, uci_castling(), text);
        for (char* c = text; *c; c++) *c = (char)tolower((unsigned char)*c);
        b.make_search(m);
        const uint64_t n = depth > 1 ? perft(b, depth - 1, perft_keep_going) : 1;
        b.unmake_search();
        if (search_limits.abort_search) break;
        print_out("%s: %llu\n", text, (unsigned long long)n);
        total += n;
    }
    return total;
}
}  // namespace

void run_perft(int depth, PerftStyle style) {
    SearchWorker& b = worker_pool[0];
    b.copy_from(game.position);
    b.to_root();
    clear_stop_request();
    begin_block_work();
    const clock_t t0 = clock();
    uint64_t n;
    // Depth 0 counts the one position it is.
    if (depth < 1) n = 1;
    else if (style == PERFT_DIVIDED) n = divided_perft(b, depth);
    else n = perft(b, depth, perft_keep_going, [] { print_progress_mark("."); });
    const clock_t t1 = clock();
    progress_done();
    clear_stop_request();
    if (!search_limits.quit) {
        if (style == PERFT_DIVIDED) {
            print_out("\nNodes searched: %llu\n", (unsigned long long)n);
        } else {
            print_out("\nnodes %lld\n", (long long)n);
            print_out("time %.2f sec\n", (double)(t1 - t0) / CLOCKS_PER_SEC);
        }
    }
    end_block_work();
}
