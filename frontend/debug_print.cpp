// Developer prints of the game position: board, legal moves, history.
#include "frontend/debug_print.h"
#include <cinttypes>
#include "frontend/notation.h"
#include "frontend/output.h"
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

void print_board(const SearchWorker& w) {
    print_out("\n");
    for (int r = 7; r >= 0; r--) {
        char line[12];
        line[0] = '\t';
        for (int f = 0; f < 8; f++) line[1 + f] = piece_letters[w.board[r * 16 + f]];
        line[9] = '\n';
        line[10] = 0;
        print_out("%s", line);
    }
}

void print_moves(SearchWorker& w) {
    SearchPly& e = *w.cur;
    e.count = 0;
    w.gen_all();
    int n = e.count;
    Move list[256];
    for (int i = 0; i < n; i++) list[i] = e.moves[i];
    for (int i = 0; i < n; i++) {
        if (!is_legal_after_make(w, list[i])) continue;
        print_move_fields(list[i]);
        print_out("\n");
    }
}

void print_history(const SearchWorker& w) {
    for (int i = w.setup_hply; i < w.hply; i++) {
        const PlyState& h = w.history[i];
        char ep[3];
        square_to_text(h.epsquare, ep);
        print_out("%d. ", i);
        print_move_fields(h.move);
        print_out(" cst=%d ep=%s fif=%d chk=%d hkey 0x%" PRIx64 "\n", h.castle, ep, h.fifty, h.checks, h.hkey);
    }
}
