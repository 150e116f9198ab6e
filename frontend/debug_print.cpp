// Developer prints of the game position: board, legal moves, history.
#include "frontend/debug_print.h"
#include <cinttypes>
#include "board/fen.h"
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/output.h"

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
