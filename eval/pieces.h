// Piece terms (mobility, outposts, rook files, seventh rank) and king safety.
#pragma once
#include <cstdint>
#include "board/types.h"

struct EvalContext;

void king_shelter(const EvalContext& ev, bool attack_white, bool attack_black, const uint8_t pawns_w[8], const uint8_t pawns_b[8]);
void eval_pieces(const EvalContext& ev, bool attack_white, bool attack_black, ScorePair& white, ScorePair& black);
