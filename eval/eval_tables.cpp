#include "eval/eval_tables.h"
#include <cstdlib>
#include <cstring>
#include "eval/evaluate.h"
#include "eval/pawns.h"

EvalTables eval_tables;

namespace {
// entries 0: the current size.
template <class Entry>
bool alloc_table(Entry*& table, uint32_t& mask, uint32_t entries) {
    if (entries == 0) entries = mask + 1;
    Entry* t = static_cast<Entry*>(calloc(entries, sizeof(Entry)));
    if (!t) return false;
    free(table);
    table = t;
    mask = entries - 1;
    return true;
}

template <class Entry>
SizeResult size_tables(Entry** tables, uint32_t& mask, long long mb, int slots, uint32_t* entries_out) {
    if (mb < 0 || mb > MAX_EVAL_TABLE_MB) return SIZE_BAD;
    uint64_t x = (uint64_t)mb << 20;
    uint32_t entries = 0;
    if (x > 1) entries = (x >= (1ULL << 31) ? (1u << 31) : power_of_two_above((uint32_t)x)) / sizeof(Entry);
    const uint32_t old = mask;
    for (int i = 0; i < slots; i++) {
        if (!alloc_table(tables[i], mask, entries)) {
            // Keep every slot at one size: shrink the ones already replaced back.
            for (int j = 0; j < i; j++) alloc_table(tables[j], mask, old + 1);
            mask = old;
            return SIZE_NO_MEMORY;
        }
    }
    *entries_out = entries;
    return SIZE_DONE;
}
}  // namespace

bool alloc_pawn_table(int slot, uint32_t entries) {
    return alloc_table(eval_tables.pawn_table[slot], eval_tables.pawn_mask, entries);
}

bool alloc_eval_table(int slot, uint32_t entries) {
    return alloc_table(eval_tables.eval_table[slot], eval_tables.eval_mask, entries);
}

bool alloc_thread_tables(int slot) {
    if (alloc_eval_table(slot, 0) && alloc_pawn_table(slot, 0)) return true;
    free_thread_tables(slot);
    return false;
}

void free_thread_tables(int slot) {
    free(eval_tables.pawn_table[slot]);
    free(eval_tables.eval_table[slot]);
    eval_tables.pawn_table[slot] = nullptr;
    eval_tables.eval_table[slot] = nullptr;
}

void clear_eval_tables(int slots) {
    const EvalTables& t = eval_tables;
    for (int i = 0; i < slots; i++) {
        if (t.pawn_table[i]) memset(t.pawn_table[i], 0, ((size_t)t.pawn_mask + 1) * sizeof(PawnEntry));
        if (t.eval_table[i]) memset(t.eval_table[i], 0, ((size_t)t.eval_mask + 1) * sizeof(EvalEntry));
    }
}

SizeResult size_eval_tables(TableKind kind, long long mb, int slots, uint32_t* entries) {
    EvalTables& t = eval_tables;
    if (kind == PAWN_TABLE) return size_tables(t.pawn_table, t.pawn_mask, mb, slots, entries);
    return size_tables(t.eval_table, t.eval_mask, mb, slots, entries);
}

int table_entry_bytes(TableKind kind) { return kind == PAWN_TABLE ? (int)sizeof(PawnEntry) : (int)sizeof(EvalEntry); }
