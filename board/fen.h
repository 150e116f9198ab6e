// The position as FEN text: X-FEN, which is standard FEN for every
// position of standard chess.
#pragma once
#include "board/position.h"

// Placement, side, castling, en passant, counters: at most 92 characters.
const int FEN_TEXT_SIZE = 96;
void position_to_fen(const Position& p, char* out);
