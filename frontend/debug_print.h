// Developer prints of the game position: board, legal moves, history.
#pragma once
struct Position;
void print_board(const Position& p);
// "fen " and the position's X-FEN.
void print_fen(const Position& p);
void print_moves(Position& p);
void print_history(const Position& p);
