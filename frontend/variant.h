// The game's variant, normal chess or Chess960 (Fischer random), and what
// depends on it in the front end: how each protocol writes and reads
// castling, and whether the book may be asked.
#pragma once
#include "board/notation.h"

// xboard's "variant": "normal" or "fischerandom"; false for any other name.
bool set_xboard_variant(const char* name);
// The castling text of each protocol: xboard writes the king's move in
// normal chess and O-O in fischerandom; UCI the king taking its rook when
// UCI_Chess960 is on, else the king's move where it is plain.
CastlingText xboard_castling();
CastlingText uci_castling();
// A move word of the xboard game and the text of the engine's move.
bool read_xboard_move(Position& p, const char* word, Move* m);
void xboard_move_text(const Position& p, Move m, char* buf);  // 8 bytes
// The book knows only standard chess: in a Chess960 game it is asked only
// in a game set up from the standard start position.
bool book_allowed(const Position& p);
