// The rules of play on a position: whether a move is legal, the legal
// moves, and the draws by repetition and the fifty-move rule.
#pragma once
#include "board/position.h"

// The mover's king is safe after m (m must be pseudo-legal).
bool is_legal_after_make(Position& p, Move m);
// How many of the moves are legal one after the other from p (a principal
// variation a table entry cut short ends early); they go to out, and p is
// left as it was.
int legal_line(Position& p, const Move* moves, int length, Move* out);
// The list becomes the legal moves, in generation order.
void gen_legal_moves(Position& p, MoveList& out);
// A repetition since the last capture or pawn move, or fifty moves without
// one (at exactly fifty, not when the side to move is in check: it may be mated).
bool is_draw(const Position& p);
