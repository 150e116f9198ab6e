#include "frontend/variant.h"
#include <cstring>
#include "frontend/game.h"

namespace {
const char* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The key of the standard start position (the side to move is not in the key).
uint64_t start_key() {
    static uint64_t key = 0;
    if (!key) {
        static Position start;
        start.set_fen(start_fen);
        key = start.hkey;
    }
    return key;
}
}  // namespace

bool set_xboard_variant(const char* name) {
    if (!strcmp(name, "normal")) game.chess960 = false;
    else if (!strcmp(name, "fischerandom")) game.chess960 = true;
    else return false;
    return true;
}

CastlingText xboard_castling() { return game.chess960 ? CASTLING_O_O : CASTLING_KING_MOVE; }

CastlingText uci_castling() { return game.chess960 ? CASTLING_KING_TAKES_ROOK : CASTLING_PLAIN_KING_MOVE; }

bool read_xboard_move(Position& p, const char* word, Move* m) { return parse_move_text(p, word, xboard_castling(), m); }

void xboard_move_text(const Position& p, Move m, char* buf) { move_text(p, m, xboard_castling(), buf); }

bool book_allowed(const Position& p) {
    if (!game.chess960) return true;
    const uint64_t setup_key = p.hply > p.setup_hply ? p.history[p.setup_hply].hkey : p.hkey;
    return p.setup_hply == 0 && setup_key == start_key();
}
