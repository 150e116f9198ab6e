// Game end by the rules, and the game record written to the log.
#pragma once
#include "board/notation.h"
// 0 running, 1 white won, 2 black won, 3 drawn; prints the result line when asked.
int check_game_end(Position& p, bool print);
// The moves since set-up, after the FEN tag of the set-up text (and, in
// Chess960, the variant's tag); castling in the given text.
void print_game_record(const Position& p, const char* setup_text, CastlingText castling);
