// The developer commands of both protocols: the board, its FEN and hash
// key, the legal moves, the history, the static score, and perft.
#pragma once
struct Position;
void print_board(const Position& p);
// "d": the board, then "fen ..." and "key 0x...".
void print_position(const Position& p);
// The evaluation (or the bitbases' score, when they know the position).
void print_static_score(Position& p);
// Perft of the game position, served input meanwhile ("?"/"stop" and
// "quit" end it): dots for the root moves and the total (xboard), or a
// count per root move and the total (UCI's "go perft").
enum PerftStyle { PERFT_DOTS, PERFT_DIVIDED };
void run_perft(int depth, PerftStyle style);
// "fen " and the position's X-FEN.
void print_fen(const Position& p);
void print_moves(Position& p);
void print_history(const Position& p);
