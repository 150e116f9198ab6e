// The shared transposition table and the memory of all hash tables.
#pragma once
#include <cstdint>
#include "board/types.h"
#include "eval/eval_tables.h"
#include "search/search_types.h"

struct TTEntry {
    uint64_t key;
    Move move;
    int16_t score;
    uint8_t depth;
    uint8_t flags;  // bits 0-1 type - 3, bits 3-7 age
};
static_assert(sizeof(TTEntry) == 16, "TTEntry is 16 bytes");

inline bool probe_cuts(int result) { return result >= PROBE_EXACT; }

// Two halves by side to move (the key leaves it out), each of 64-byte
// buckets of four entries.
struct TransTable {
    TTEntry* half[2] = {nullptr, nullptr};
    uint32_t tt_mask = START_TABLE_ENTRIES - 1;  // buckets - 1
    int tt_age = 0;          // stamped into the entries of the current search
};
extern TransTable trans_table;

// A ProbeResult; score (in the node's mate distance) and move when there is an entry.
ProbeResult tt_probe(int side, uint64_t hkey, int depth, int ply, int alpha, int beta, int* score, Move* move);
void tt_store(int side, uint64_t hkey, int depth, int ply, HashFlag type, int score, Move move);

bool alloc_trans_table(uint32_t buckets);
// Every table of the slots in use emptied.
void clear_hash_tables();
// The table and slot 0's pawn and evaluation tables at their start-up sizes, empty, and the age 0.
void reset_hash_tables();

// The largest table of a sizing command: 256 GB, as far as the 32-bit
// bucket index reaches, in the 64-bit build; 2 GB in the 32-bit build,
// whose address space holds no more beside the program.
const long long MAX_TRANS_TABLE_MB = sizeof(void*) >= 8 ? 262144 : 2048;
// The table for mb megabytes: the largest power of two of buckets within it
// (0 MB: cleared at its size), or, when that is more than the free memory,
// the largest power of two that fits it (SIZE_FITTED, with the free
// megabytes in *free_mb). *entries is the bucket count of both halves.
SizeResult size_trans_table(long long mb, uint64_t* entries, uint64_t* free_mb);
// The table with the largest power of two of buckets within the bytes (one
// bucket at least), or smaller to fit the free memory, as above.
SizeResult fit_trans_table(uint64_t bytes, uint64_t* entries, uint64_t* free_mb);
// Its size in megabytes (both halves).
uint64_t trans_table_mb();
