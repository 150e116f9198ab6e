// Mask construction and the reference ray walk shared by the slider tables
// and the tool that searched their multipliers.
#pragma once
#include "board/types.h"

namespace slider {

// dirs as (rank step, file step)
const int bishop_dirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
const int rook_dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Relevance mask: the lines from s without s and without the edge square of each ray.
inline Bitboard relevance_mask(int s, const int dirs[4][2]) {
    Bitboard m = 0;
    int r0 = s >> 3, f0 = s & 7;
    for (int d = 0; d < 4; d++) {
        int r = r0 + dirs[d][0], f = f0 + dirs[d][1];
        while (r + dirs[d][0] >= 0 && r + dirs[d][0] <= 7 && f + dirs[d][1] >= 0 && f + dirs[d][1] <= 7 &&
               r >= 0 && r <= 7 && f >= 0 && f <= 7) {
            m |= 1ULL << (r * 8 + f);
            r += dirs[d][0];
            f += dirs[d][1];
        }
    }
    return m;
}

inline Bitboard walk_attacks(int s, Bitboard occ, const int dirs[4][2]) {
    Bitboard a = 0;
    int r0 = s >> 3, f0 = s & 7;
    for (int d = 0; d < 4; d++) {
        int r = r0 + dirs[d][0], f = f0 + dirs[d][1];
        while (r >= 0 && r <= 7 && f >= 0 && f <= 7) {
            Bitboard b = 1ULL << (r * 8 + f);
            a |= b;
            if (occ & b) break;
            r += dirs[d][0];
            f += dirs[d][1];
        }
    }
    return a;
}

// The k-th subset of mask, bit j of k selecting the j-th mask square (increasing order).
inline Bitboard subset(Bitboard mask, unsigned k) {
    Bitboard occ = 0;
    int j = 0;
    for (int i = 0; i < 64; i++)
        if (mask & (1ULL << i)) {
            if (k & (1u << j)) occ |= 1ULL << i;
            j++;
        }
    return occ;
}

}  // namespace slider
