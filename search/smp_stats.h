// The measurement build of the parallel search (QUORLEN_SMP_STATS): where
// its time goes, counted per thread slot and printed on standard error at
// the end of every search. In every other build the notes are empty.
#pragma once
#include <cstdint>

struct SearchPly;
struct SearchWorker;

enum Stat {
    GLOBAL_LOCKS, GLOBAL_CONTENDED, GLOBAL_WAIT_NS,  // a lock kind's three counters in this order
    MASTER_LOCKS, MASTER_CONTENDED, MASTER_WAIT_NS,
    FETCH_LOCKS, FETCH_CONTENDED, FETCH_WAIT_NS,
    SEARCH_NS, IDLE_NS, HELPER_STARTS, START_NS, JOINS, FILL_NS,
    SHARES, EMPTY_SHARES, STOPPED_SHARES, STOPPED_NODES, STOP_NS,
    IDLE_PERIODS, IDLE_PERIOD_NS = IDLE_PERIODS + 6,                           // by length, 10 us to 100 ms
    SHARE_COUNT = IDLE_PERIOD_NS + 6, SHARE_NODES = SHARE_COUNT + 6, SHARE_NS = SHARE_NODES + 6,  // by size
    SPLITS_AT = SHARE_NS + 6, SPLIT_NODES_AT = SPLITS_AT + 16,                 // by plies left
    SPLITS_OF = SPLIT_NODES_AT + 16, CUTOFFS_OF = SPLITS_OF + 3,               // by node type
    STAT_COUNT = CUTOFFS_OF + 3
};

#ifdef QUORLEN_SMP_STATS
uint64_t now_ns();
void stat(int slot, int k, uint64_t n = 1);
void note_split(int slot, const SearchWorker& m, const SearchPly& e, const int* helpers, int n);
void note_join(int slot);
void note_start(int slot);
void note_share_start(const SearchWorker& w);
void note_fill(int slot, uint64_t start);
void note_cutoff(int slot, const SearchWorker& m);
void note_stop(const SearchWorker& w);
void note_share_end(int slot, const SearchWorker& w, const SearchWorker& m);
void note_idle(int slot, uint64_t start);
#else
inline uint64_t now_ns() { return 0; }
inline void stat(int, int, uint64_t = 1) {}
inline void note_split(int, const SearchWorker&, const SearchPly&, const int*, int) {}
inline void note_join(int) {}
inline void note_start(int) {}
inline void note_share_start(const SearchWorker&) {}
inline void note_fill(int, uint64_t) {}
inline void note_cutoff(int, const SearchWorker&) {}
inline void note_stop(const SearchWorker&) {}
inline void note_share_end(int, const SearchWorker&, const SearchWorker&) {}
inline void note_idle(int, uint64_t) {}
#endif

// The search begins (with SMP_SAMPLE set, a sampler thread counts the
// working slots) and ends (the totals since start-up are printed).
void smp_stats_search_start();
void smp_stats_search_end();
