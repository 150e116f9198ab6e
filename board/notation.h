// Moves as text: coordinate notation ("e7e8q"), long algebraic notation
// ("Ng1-f3", "e7xd8=Q") and SAN, and squares.
#pragma once
#include "board/position.h"

// A coordinate word as a bare move (from, to, promotion type), 0 if malformed.
Move parse_coordinate_move(const char* text);
// Completes a bare move to the legal move of the position it stands for.
bool match_legal_move(Position& p, Move* m);
// SAN ("Nbd7", "exd5", "O-O", "e8=Q+"); the text is cut at '+' or '#'.
bool parse_san(Position& p, char* text, Move* m);
void move_to_coordinate(Move m, char* buf);      // at least 6 bytes
void move_to_long_algebraic(Move m, char* buf);  // at least 10 bytes
void square_to_text(int sq, char* buf);          // 3 bytes
// The board as the developer print shows it: an empty line, then the ranks
// from the eighth down, each a tab and eight piece letters ('_' empty).
const int DIAGRAM_SIZE = 1 + 8 * 10 + 1;
void board_diagram(const Position& p, char* out);
