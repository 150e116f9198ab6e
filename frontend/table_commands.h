// The sizing and thread commands ("ht", "pht", "eht", "mt"/"cores") and
// their reply lines.
#pragma once

enum HashTableCommand { HT_COMMAND, PHT_COMMAND, EHT_COMMAND };
void resize_hash_table(HashTableCommand which, long long mb);
// Starts or stops helper threads up to n in all (1 to MAX_THREADS); prints each change
// and the resulting "processors" line. With a memory limit set, the tables
// are fitted to it again for the new count.
void change_thread_count(int n);
// The transposition table becomes the largest power of two that fits with
// the pawn and evaluation tables of all threads within mb megabytes; prints
// the three sizes. The limit is kept for later thread changes.
void fit_memory(long long mb);
