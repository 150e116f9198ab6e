// The shared transposition table and the memory of all hash tables.
#pragma once
#include <cstdint>
#include "board/types.h"
#include "eval/eval_tables.h"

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
extern int tt_age;

int tt_probe(int side, uint64_t hkey, int depth, int ply, int alpha, int beta, int* score, Move* move);
void tt_store(int side, uint64_t hkey, int depth, int ply, int type, int score, Move move);

bool alloc_trans_table(uint32_t buckets);
void clear_hash_tables();

const long long MAX_TRANS_TABLE_MB = 4096;
// The table for mb megabytes: the largest power of two of buckets within it
// (0 MB: cleared at its size). *entries is the bucket count of both halves.
SizeResult size_trans_table(long long mb, uint32_t* entries);
