// The piece-square table whose sums the position keeps: pcsq[code][s] is
// the middle-game value of the man on 0x88 square s, pcsq[code][s + 8] its
// end-game value. The evaluation fills it (init_pcsq); make, unmake and
// set-up only read it.
#pragma once

extern int pcsq[13][128];
