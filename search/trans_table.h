// The shared transposition table and the memory of all hash tables.
#pragma once
#include <cstdint>
#include "board/types.h"

struct TTEntry {
    uint64_t key;
    Move move;
    int16_t score;
    uint8_t depth;
    uint8_t flags;  // bits 0-1 type - 3, bits 3-7 age
};
static_assert(sizeof(TTEntry) == 16, "TTEntry is 16 bytes");

enum HashFlag { HASH_EXACT = 3, HASH_UPPER = 4, HASH_LOWER = 5, HASH_PV_MOVE = 6 };

extern uint32_t tt_mask;
extern uint32_t pawn_mask;
extern uint32_t eval_mask;
extern int tt_age;

int tt_probe(int side, uint64_t hkey, int depth, int ply, int alpha, int beta, int* score, Move* move);
void tt_store(int side, uint64_t hkey, int depth, int ply, int type, int score, Move move);

bool alloc_trans_table(uint32_t buckets);
bool alloc_pawn_table(int slot, uint32_t entries);
bool alloc_eval_table(int slot, uint32_t entries);
void free_thread_tables(int slot);
void clear_hash_tables();

// Sizing commands (argument in megabytes).
void size_trans_table(long long mb);
void size_pawn_table(long long mb);
void size_eval_table(long long mb);
