// The pawn and evaluation hash tables: one of each per search thread slot,
// all pawn tables of one size and all evaluation tables of another.
#pragma once
#include <cstdint>
#include "board/types.h"

struct PawnEntry;
struct EvalEntry;

// Smallest power of two >= x (and >= 2), in 32-bit arithmetic.
inline uint32_t power_of_two_above(uint32_t x) {
    uint32_t p = 2;
    while (p < x) p <<= 1;
    return p;
}

// Entries of every hash table before a sizing command (buckets of the
// transposition table).
const uint32_t START_TABLE_ENTRIES = 256;

struct EvalTables {
    PawnEntry* pawn_table[MAX_THREADS] = {};
    EvalEntry* eval_table[MAX_THREADS] = {};
    uint32_t pawn_mask = START_TABLE_ENTRIES - 1;  // entries - 1 (a pawn table need not be a power of two)
    uint32_t eval_mask = START_TABLE_ENTRIES - 1;
};
extern EvalTables eval_tables;

// A slot's table with that many entries (0: the current size); false, with
// the table unchanged, when memory runs out.
bool alloc_pawn_table(int slot, uint32_t entries);
bool alloc_eval_table(int slot, uint32_t entries);
// Both tables of a slot at the current sizes, or none.
bool alloc_thread_tables(int slot);
void free_thread_tables(int slot);
void clear_eval_tables(int slots);

enum TableKind { PAWN_TABLE, EVAL_TABLE };
// SIZE_FITTED: done, smaller than asked, so as to fit the free memory.
enum SizeResult { SIZE_DONE, SIZE_BAD, SIZE_NO_MEMORY, SIZE_FITTED };
const long long MAX_EVAL_TABLE_MB = 2048;
// Resizes that table of the first `slots` slots to the largest number of
// entries within mb megabytes; the entry count is left in *entries. A bad
// size or a failed allocation keeps every table as it was.
SizeResult size_eval_tables(TableKind kind, long long mb, int slots, uint32_t* entries);
int table_entry_bytes(TableKind kind);
