// Combined material and piece-square table: pcsq[code][s] is the middle-game
// value of the man on 0x88 square s, pcsq[code][s + 8] its end-game value.
#pragma once

extern int pcsq[13][128];
extern const int piece_value[7];

void init_pcsq();
