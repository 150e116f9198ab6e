#include "frontend/bench.h"
#include <cstdlib>
#include <cstring>
#include "eval/bitbase.h"
#include "eval/eval_tables.h"
#include "frontend/input.h"
#include "frontend/output.h"
#include "frontend/session.h"
#include "frontend/time_control.h"
#include "search/clock.h"
#include "search/root_search.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
Position bench_position;
bool bench_stopped = false;

// Input only: the bench's searches have no clock.
void bench_input() {
    serve_waiting_input();
    if (search_limits.abort_search) bench_stopped = true;
}

// What the bench changes and puts back.
struct SessionSettings {
    int threads;
    uint32_t tt_buckets, pawn_entries, eval_entries;
    int egbb_loaded;
    SearchHooks hooks;
};

SessionSettings save_settings() {
    return SessionSettings{thread_pool.count, trans_table.tt_mask + 1, eval_tables.pawn_mask + 1, eval_tables.eval_mask + 1,
                           egbb_loaded, search_hooks};
}

// One thread, start-up table sizes, no bitbases and no hooks but the input.
void bench_settings() {
    thread_pool.resize(1);
    alloc_trans_table(START_TABLE_ENTRIES);
    alloc_pawn_table(0, START_TABLE_ENTRIES);
    alloc_eval_table(0, START_TABLE_ENTRIES);
    egbb_loaded = 0;
    search_hooks = SearchHooks();
    search_hooks.serve_input = bench_input;
    reset_root_scores();
}

void restore_settings(const SessionSettings& s) {
    search_hooks = s.hooks;
    egbb_loaded = s.egbb_loaded;
    bool ok = alloc_trans_table(s.tt_buckets);
    ok = alloc_pawn_table(0, s.pawn_entries) && ok;
    ok = alloc_eval_table(0, s.eval_entries) && ok;
    if (!ok) print_out("Error (out of memory): the hash tables keep the sizes of the bench\n");
    ThreadChange c = thread_pool.resize(s.threads);
    if (c.failed >= 0) print_out("Error (cannot start thread %d)\n", c.failed);
}

}  // namespace

void run_bench(int depth) {
    if (depth < 1) depth = 1;
    if (depth > MAX_SEARCH_DEPTH) depth = MAX_SEARCH_DEPTH;
    const SessionSettings saved = save_settings();
    bench_settings();
    // the depth only: the wall clock (time in nodes would end the searches), no budgets
    SearchLimits limits;
    limits.depth = depth;
    bench_stopped = false;
    SearchWorker& b = worker_pool[0];
    uint64_t total = 0;
    int searched = 0;
    const int t0 = get_time_ms();
    begin_block_work();
    for (int i = 0; i < bench_position_count && !bench_stopped && !search_limits.quit; i++) {
        if (!bench_position.set_fen(bench_positions[i])) continue;
        clear_hash_tables();
        b.copy_from(bench_position);
        b.to_root();
        find_best_move(b, limits);
        if (bench_stopped) break;
        print_out("position %2d nodes %llu\n", i + 1, (unsigned long long)b.nodes);
        total += b.nodes;
        searched++;
    }
    const int ms = get_time_ms() - t0;
    restore_settings(saved);
    clear_hash_tables();
    clear_stop_request();
    end_block_work();
    // Output failed or the session ends: nobody reads the total.
    if (search_limits.quit) return;
    if (bench_stopped) {
        print_out("bench stopped after %d of %d positions: no total\n", searched, bench_position_count);
        return;
    }
    print_out("positions %d, depth %d\n", bench_position_count, depth);
    print_out("time %.2f s\n", ms * 0.001);
    const unsigned long long nps = total * 1000 / (ms > 0 ? ms : 1);
    print_out("nodes %llu\n", (unsigned long long)total);
    print_out("nps %llu\n", nps);
    // The one line that match-testing frameworks read.
    print_out("%llu nodes %llu nps\n", (unsigned long long)total, nps);
    print_out("Bench: %llu\n", (unsigned long long)total);
}

int bench_depth_word(const char* word) {
    if (!word) return 0;
    char* end = nullptr;
    long v = strtol(word, &end, 10);
    if (end == word || *end) return (*word == '-' || *word == '+') ? BAD_DEPTH_WORD : 0;
    if (v < 1) return BAD_DEPTH_WORD;
    return v > MAX_SEARCH_DEPTH ? MAX_SEARCH_DEPTH : (int)v;
}

int perft_depth_word(const char* word) {
    if (!word) return BAD_DEPTH_WORD;
    if (!strcmp(word, "0")) return 0;
    const int depth = bench_depth_word(word);
    return depth > 0 ? depth : BAD_DEPTH_WORD;
}
