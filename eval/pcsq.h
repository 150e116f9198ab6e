// Combined material and piece-square values, written into the board's pcsq table.
#pragma once
#include "board/psq_table.h"

extern const int piece_value[7];

void init_pcsq();
