// The sizes of the per-thread pawn and evaluation tables and the memory
// limit of all tables together, with their reply lines; the settings of
// "pht", "eht" and "memory" apply through these.
#pragma once
#include "eval/eval_tables.h"

// The tables of that kind of every thread get mb megabytes each (0: none).
void resize_eval_table(TableKind kind, long long mb);
long long eval_table_mb(TableKind kind);
// The transposition table becomes the largest power of two that fits with
// the pawn and evaluation tables of all threads within mb megabytes; prints
// the three sizes. The limit is kept for later thread changes.
void fit_memory(long long mb);
// The limit set by fit_memory (0 before), and the tables fitted to it again
// for a new number of threads.
long long memory_limit();
void refit_memory();
