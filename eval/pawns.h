// Pawn structure, passed pawns and the per-thread pawn hash table.
#pragma once
#include <cstdint>
#include "board/position.h"

struct EvalContext;

// By-products of the last pawn evaluation; byte order is the table order.
struct PawnInfo {
    uint8_t passed_white;
    uint8_t passed_black;
    uint8_t files_white;
    uint8_t files_black;
    uint8_t shelter_sq_white;
    uint8_t shelter_sq_black;
    uint8_t danger_black;
    uint8_t danger_white;
    int8_t shelter_black;
    int8_t shelter_white;
    uint8_t shelter_done_black;
    uint8_t shelter_done_white;
};

#pragma pack(push, 4)
struct PawnEntry {
    uint64_t key;
    PawnInfo info;
    uint32_t pawn_score;  // mid in the low 16 bits, end in the high 16 bits
};
#pragma pack(pop)
static_assert(sizeof(PawnEntry) == 24, "PawnEntry is 24 bytes");

// Table index for a key; the entry count need not be a power of two.
inline uint32_t pawn_index(uint64_t key, uint32_t entries) {
    return (uint32_t)(((uint64_t)(uint32_t)key * entries) >> 32);
}

// Pawn bitboard transposed to files: byte f has bit r set for a pawn on file f, rank r.
void pawns_by_file(Bitboard pawns, uint8_t files[8]);

// Packs a pair without carry between the halves.
inline uint32_t pack_pair(ScorePair s) { return (uint32_t)(uint16_t)s.mid | ((uint32_t)(uint16_t)s.end << 16); }
inline ScorePair unpack_pair(uint32_t v) { return ScorePair{(int16_t)(v & 0xFFFF), (int16_t)(v >> 16)}; }

uint32_t eval_pawns(const EvalContext& ev, bool attack_white, bool attack_black, const uint8_t own_w[8], const uint8_t own_b[8]);
int eval_passed(const EvalContext& ev, const uint8_t pawns_w[8], const uint8_t pawns_b[8], int file_mask);
bool pawn_table_probe(int slot, uint64_t key, PawnInfo* info, uint32_t* score);
void pawn_table_store(int slot, uint64_t key, const PawnInfo& info, uint32_t score);
