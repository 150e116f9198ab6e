// Iterative deepening at the root, thinking lines and search statistics.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/types.h"

struct SearchWorker;

extern int search_depth;
extern int search_start_time;
extern int root_score;
extern int fail_low_count;
extern bool root_egbb;
extern int egbb_ply_limit;
extern std::atomic<int> poll_interval;
extern uint64_t root_node_count[256];

#ifdef QUORLEN_NODE_AUDIT
// Test builds count every node in one shared counter, independently of
// the per-worker counters that the statistics add up.
extern std::atomic<uint64_t> audit_nodes;
#endif

Move find_best_move(SearchWorker& w);
void root_search(SearchWorker& w);
void print_thinking(SearchWorker& w, int score);
