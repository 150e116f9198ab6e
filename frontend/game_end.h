// Game end by the rules, and the game record written to the log.
#pragma once
#include "board/notation.h"
enum GameResult { GAME_RUNNING = 0, WHITE_WON = 1, BLACK_WON = 2, GAME_DRAWN = 3 };
// The game's end by the rules, if it has ended; prints the result line when asked.
GameResult check_game_end(Position& p, bool print);
// The moves since set-up, after the FEN tag of the set-up text (and, in
// Chess960, the variant's tag); castling in the given text.
void print_game_record(const Position& p, const char* setup_text, CastlingText castling);
