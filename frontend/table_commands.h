// The sizing and thread commands ("ht", "pht", "eht", "mt"/"cores") and
// their reply lines.
#pragma once

enum HashTableCommand { HT_COMMAND, PHT_COMMAND, EHT_COMMAND };
void resize_hash_table(HashTableCommand which, long long mb);
// Starts or stops helper threads up to n in all (1 to 8); prints each change
// and the resulting "processors" line.
void change_thread_count(int n);
