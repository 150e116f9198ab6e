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
// Castling is the king's move (Ke1-g1) where it is standard chess's, and
// O-O or O-O-O in Chess960.
void move_to_long_algebraic(Move m, char* buf);  // at least 10 bytes
void square_to_text(int sq, char* buf);          // 3 bytes
// SAN of a legal move of p ("Nbd7", "exd5", "O-O", "e8=Q+", "Qh4#"); p is
// the same afterwards.
void move_to_san(Position& p, Move m, char* buf);  // at least 10 bytes

// How a protocol writes castling. The king's move (e1g1) is standard
// chess's coordinate form; Chess960 needs more, since its king may move one
// square or none: the king taking its own rook (e1h1), or O-O and O-O-O.
enum CastlingText {
    CASTLING_KING_MOVE,        // the king's move, and nothing else
    CASTLING_PLAIN_KING_MOVE,  // the king's move where no king step looks the same, else king takes rook
    CASTLING_KING_TAKES_ROOK,
    CASTLING_O_O,
};
// Coordinates as move_to_coordinate writes them, castling in the given
// form; p is a position of the move's game (its castling rooks are read).
void move_text(const Position& p, Move m, CastlingText style, char* buf);  // at least 8 bytes
// A move as a GUI sends it, in coordinates. Castling is read as the king's
// move to its castling square where no other legal move has the same
// squares (in standard chess none has), in every form but the king's move
// also as the king taking its own rook, and in the O-O form as "O-O" and
// "O-O-O" (or with zeros) too. False: no legal move.
bool parse_move_text(Position& p, const char* text, CastlingText style, Move* m);
// The board as the developer print shows it: an empty line, then the ranks
// from the eighth down, each a tab and eight piece letters ('_' empty).
const int DIAGRAM_SIZE = 1 + 8 * 10 + 1;
void board_diagram(const Position& p, char* out);
