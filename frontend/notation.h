// Moves as text: coordinate notation, long algebraic notation and SAN.
#pragma once
#include <cstdint>
#include "board/types.h"

struct SearchWorker;

Move parse_coordinate_move(const char* text);
bool match_legal_move(SearchWorker& w, Move* m);
bool parse_san(SearchWorker& w, char* text, Move* m);
void move_to_coordinate(Move m, char* buf);
void move_to_long_algebraic(Move m, char* buf);
void square_to_text(int sq, char* buf);
// Leaf count to depth; keep_going, asked now and then, may end it early.
uint64_t perft(SearchWorker& w, int depth, bool (*keep_going)() = nullptr);
// The mover's king is safe after m (m must be pseudo-legal).
bool is_legal_after_make(SearchWorker& w, Move m);
// The current entry's move list becomes the legal moves, in generation order.
void gen_legal_moves(SearchWorker& w);
