#include "frontend/table_commands.h"
#include "eval/eval_tables.h"
#include "frontend/output.h"
#include "search/table_memory.h"
#include "search/threads.h"
#include "search/trans_table.h"

namespace {
// A table per thread fills its pages as the search writes it: the tables of
// all threads must fit the memory free now (the old ones given back), or
// the system would end the engine in the middle of a search.
bool fits_the_memory(TableKind kind, long long mb) {
    if (mb <= 0) return true;  // cleared
    const uint64_t slots = (uint64_t)thread_pool.count, entry = (uint64_t)table_entry_bytes(kind);
    const uint64_t old_entries = (uint64_t)(kind == PAWN_TABLE ? eval_tables.pawn_mask : eval_tables.eval_mask) + 1;
    uint64_t bytes = 2;  // a table takes the power of two at or above its size
    while (bytes < ((uint64_t)mb << 20)) bytes <<= 1;
    const uint64_t want = slots * bytes, had = slots * old_entries * entry;
    const uint64_t free = available_memory();
    return free == 0 || want <= had || want - had <= free - free / 16;
}

long long memory_limit_mb = -1;  // none until "memory"

void print_size(const char* name, uint64_t entries, int entry_bytes) {
    print_comment("%s %llu X %d = %lluMB\n", name, (unsigned long long)entries, entry_bytes,
              (unsigned long long)((entries * entry_bytes) >> 20));
}
}  // namespace

void resize_eval_table(TableKind kind, long long mb) {
    const char* name = kind == PAWN_TABLE ? "pht" : "eht";
    uint32_t entries = 0;
    const SizeResult r = fits_the_memory(kind, mb) ? size_eval_tables(kind, mb, thread_pool.count, &entries) : SIZE_NO_MEMORY;
    // The setting's row keeps mb within the tables' range.
    if (r == SIZE_NO_MEMORY || r == SIZE_BAD) print_out("Error (out of memory): %s %lld\n", name, mb);
    else print_size(name, entries, table_entry_bytes(kind));
}

long long eval_table_mb(TableKind kind) {
    const uint64_t entries = (uint64_t)(kind == PAWN_TABLE ? eval_tables.pawn_mask : eval_tables.eval_mask) + 1;
    return (long long)((entries * table_entry_bytes(kind)) >> 20);
}

long long memory_limit() { return memory_limit_mb < 0 ? 0 : memory_limit_mb; }

void refit_memory() {
    if (memory_limit_mb >= 0) fit_memory(memory_limit_mb);
}

void fit_memory(long long mb) {
    memory_limit_mb = mb;
    const uint64_t pawn_entries = (uint64_t)eval_tables.pawn_mask + 1, eval_entries = (uint64_t)eval_tables.eval_mask + 1;
    const uint64_t per_thread = pawn_entries * table_entry_bytes(PAWN_TABLE) + eval_entries * table_entry_bytes(EVAL_TABLE);
    const uint64_t total = (uint64_t)mb << 20, others = per_thread * (uint64_t)thread_pool.count;
    const uint64_t room = total > others ? total - others : 0;
    if (room >> 20 > (uint64_t)MAX_TRANS_TABLE_MB)
        print_comment("memory %lld: the transposition table has %lld MB at most\n", mb, MAX_TRANS_TABLE_MB);
    uint64_t entries = 0, free_mb = 0;
    const SizeResult r = fit_trans_table(room, &entries, &free_mb);
    if (r == SIZE_NO_MEMORY) print_out("Error (out of memory): memory %lld, the table keeps its size\n", mb);
    if (r == SIZE_FITTED)
        print_comment("memory %lld: more than the memory available (%llu MB free), the table has %llu MB\n", mb,
                  (unsigned long long)free_mb, (unsigned long long)trans_table_mb());
    print_size("ht", (uint64_t)(trans_table.tt_mask + 1) * 2, 64);
    print_size("pht", pawn_entries, table_entry_bytes(PAWN_TABLE));
    print_size("eht", eval_entries, table_entry_bytes(EVAL_TABLE));
}
