// Read-only geometry tables of the 0x88 board and the bitboard attack tables.
#pragma once
#include "board/types.h"

struct LineEntry {
    int8_t step;    // unit step from one square toward the other, 0 if none
    uint8_t flags;  // 1 king step, 2 queen, 4 rook, 8 bishop, 16 knight, 32 white pawn, 64 black pawn
};

// Indexed by to - from in -128..128.
extern LineEntry line_table_storage[257];
inline const LineEntry& line_entry(int diff) { return line_table_storage[diff + 128]; }
inline int line_step(int diff) { return line_table_storage[diff + 128].step; }
inline int line_flags(int diff) { return line_table_storage[diff + 128].flags; }

extern Bitboard square_mask[128];
extern Bitboard knight_attacks[64];
extern Bitboard king_attacks[64];

void init_line_table();
void init_bitboard_tables();

Bitboard bishop_attacks(int sq64, Bitboard occupancy);
Bitboard rook_attacks(int sq64, Bitboard occupancy);
inline Bitboard queen_attacks(int sq64, Bitboard occupancy) {
    return bishop_attacks(sq64, occupancy) | rook_attacks(sq64, occupancy);
}

// 0x88 square of the lowest set bit of a non-zero bitboard.
int first_square(Bitboard b);

inline int popcount(Bitboard b) { return __builtin_popcountll(b); }

// Hash keys: fixed pseudo-random constants (book files depend on them).
extern const uint64_t piece_key[14][64];
extern const uint64_t ep_key[8];
extern const uint64_t castle_key[16];

const Bitboard FILE_A_BB = 0x0101010101010101ULL;
const Bitboard FILE_H_BB = 0x8080808080808080ULL;
const Bitboard RANK_1_BB = 0xFFULL;
const Bitboard RANK_2_BB = 0xFF00ULL;
const Bitboard RANK_7_BB = 0xFF000000000000ULL;
const Bitboard RANK_8_BB = 0xFF00000000000000ULL;
