#include "search/smp_stats.h"

#ifdef QUORLEN_SMP_STATS
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include "search/search_state.h"
#include "search/threads.h"
#include "search/worker.h"

namespace {
struct alignas(64) SlotStats {
    std::atomic<uint64_t> v[STAT_COUNT];
};
SlotStats slot_stats[MAX_THREADS];
std::atomic<uint64_t> start_stamp[MAX_THREADS];     // a helper was given work
uint64_t share_stamp[MAX_POOL_WORKERS];             // a worker's share began
std::atomic<uint64_t> stop_stamp[MAX_POOL_WORKERS]; // a worker was stopped
int split_type[MAX_POOL_WORKERS];                   // node type of a master's split
uint64_t search_start;

inline int pool_index(const SearchWorker& w) { return w.pool_index; }
uint64_t stat_sum(int k) {
    uint64_t n = 0;
    for (auto& s : slot_stats) n += s.v[k].load(std::memory_order_relaxed);
    return n;
}
// 0 below 10, 1 below 100 and so on, 5 from 100000 on
int decade(uint64_t x, uint64_t unit) {
    int b = 0;
    for (uint64_t limit = 10 * unit; b < 5 && x >= limit; limit *= 10) b++;
    return b;
}
}  // namespace

uint64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
void stat(int slot, int k, uint64_t n) { slot_stats[slot].v[k].fetch_add(n, std::memory_order_relaxed); }
void note_split(int slot, const SearchWorker& m, const SearchPly& e, const int* helpers, int n) {
    stat(slot, SPLITS_AT + (e.depth / 8 < 15 ? e.depth / 8 : 15));
    stat(slot, SPLITS_OF + e.node_type);
    split_type[pool_index(m)] = e.node_type;
    for (int k = 0; k < n; k++) start_stamp[helpers[k]] = now_ns();
}
void note_join(int slot) {
    stat(slot, JOINS);
    start_stamp[slot] = now_ns();
}
void note_start(int slot) {
    stat(slot, HELPER_STARTS);
    stat(slot, START_NS, now_ns() - start_stamp[slot]);
}
void note_share_start(const SearchWorker& w) { share_stamp[pool_index(w)] = now_ns(); }
void note_fill(int slot, uint64_t start) { stat(slot, FILL_NS, now_ns() - start); }
void note_cutoff(int slot, const SearchWorker& m) { stat(slot, CUTOFFS_OF + split_type[pool_index(m)]); }
void note_stop(const SearchWorker& w) { stop_stamp[pool_index(w)] = now_ns(); }
void note_share_end(int slot, const SearchWorker& w, const SearchWorker& m) {
    const uint64_t n = w.nodes, t = now_ns() - share_stamp[pool_index(w)];
    stat(slot, SHARES);
    stat(slot, EMPTY_SHARES, n == 0);
    stat(slot, SPLIT_NODES_AT + (m.cur->depth / 8 < 15 ? m.cur->depth / 8 : 15), n);
    const int b = decade(n, 10);
    stat(slot, SHARE_COUNT + b);
    stat(slot, SHARE_NODES + b, n);
    stat(slot, SHARE_NS + b, t);
    if (w.stop) {
        stat(slot, STOPPED_SHARES);
        stat(slot, STOPPED_NODES, n);
        stat(slot, STOP_NS, now_ns() - stop_stamp[pool_index(w)]);
    }
}
void note_idle(int slot, uint64_t start) {
    const uint64_t t = now_ns() - start;
    stat(slot, IDLE_NS, t);
    stat(slot, IDLE_PERIODS + decade(t, 1000));
    stat(slot, IDLE_PERIOD_NS + decade(t, 1000), t);
}

namespace {
// The measurement build reports on standard error, beside the protocol.
__attribute__((format(printf, 1, 2))) void smp_print(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
}

// A sampler thread (SMP_SAMPLE set): how many slots work, by iteration and by
// the ply of the main search block. Its reads race with the search.
std::atomic<bool> sampling{false};
std::thread sampler_thread;
uint64_t by_iteration[32][MAX_THREADS + 1];
uint64_t by_main_ply[8][MAX_THREADS + 1];

void sample() {
    while (sampling) {
        int n = 0;
        for (int i = 0; i < thread_pool.count; i++) n += thread_pool.slots[i].state == SLOT_WORKING;
        const int d = root_state.search_depth;
        by_iteration[d < 31 ? d : 31][n]++;
        int p = worker_pool[0].ply;
        by_main_ply[p < 7 ? p : 7][n]++;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void print_samples(const char* what, const uint64_t (*rows)[MAX_THREADS + 1], int count) {
    for (int r = 0; r < count; r++) {
        uint64_t n = 0, working = 0;
        for (int k = 0; k <= MAX_THREADS; k++) n += rows[r][k], working += k * rows[r][k];
        if (n) smp_print("smp: %s %d: %llu samples, %.2f slots working\n", what, r, (unsigned long long)n,
                         (double)working / n);
    }
}

void print_line(const char* head, const char* const* names, int from, int count, int nodes, int ns) {
    char line[640];
    int k = snprintf(line, sizeof(line), "smp: %s", head);
    for (int b = 0; b < count && k < (int)sizeof(line); b++) {
        uint64_t c = stat_sum(from + b);
        if (!c) continue;
        k += snprintf(line + k, sizeof(line) - k, " %s:%llu", names[b], (unsigned long long)c);
        if (nodes >= 0) k += snprintf(line + k, sizeof(line) - k, "/%llu", (unsigned long long)(stat_sum(nodes + b) / c));
        if (ns >= 0)
            k += snprintf(line + k, sizeof(line) - k, "/%.0f", stat_sum(ns + b) ? stat_sum(nodes + b) * 1e9 / stat_sum(ns + b) : 0.0);
    }
    smp_print("%s\n", line);
}
}  // namespace

void smp_stats_search_start() {
    search_start = now_ns();
    if (thread_pool.count > 1 && getenv("SMP_SAMPLE")) {
        sampling = true;
        sampler_thread = std::thread(sample);
    }
}

// Totals since start-up, printed after every search.
void smp_stats_search_end() {
    if (sampling) {
        sampling = false;
        sampler_thread.join();
        print_samples("iteration", by_iteration, 32);
        print_samples("main block ply", by_main_ply, 8);
    }
    stat(0, SEARCH_NS, (now_ns() - search_start) * thread_pool.count);
    timespec cpu;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    auto u = [](int k) { return (unsigned long long)stat_sum(k); };
    auto ms = [](int k) { return stat_sum(k) / 1e6; };
    auto us_per = [](int k, int n) { return stat_sum(n) ? stat_sum(k) / 1e3 / stat_sum(n) : 0.0; };
    smp_print("smp: threads' time %.1f s, process cpu %.1f s, idle %.1f%%\n", ms(SEARCH_NS) / 1e3,
              cpu.tv_sec + cpu.tv_nsec / 1e9, stat_sum(SEARCH_NS) ? 100.0 * stat_sum(IDLE_NS) / stat_sum(SEARCH_NS) : 0.0);
    const char* kinds[3] = {"global", "master", "fetch"};
    for (int l = 0; l < 3; l++)
        smp_print("smp: %s lock %llu, contended %llu, waited %.1f ms\n", kinds[l], u(GLOBAL_LOCKS + 3 * l),
                  u(GLOBAL_CONTENDED + 3 * l), ms(GLOBAL_WAIT_NS + 3 * l));
    smp_print("smp: helper starts %llu (%.1f us from split), joins %llu, fill %.1f us\n", u(HELPER_STARTS),
              us_per(START_NS, HELPER_STARTS), u(JOINS), us_per(FILL_NS, SHARES));
    smp_print("smp: pool workers used %d of %d\n", worker_pool.used(), worker_pool.size());
    smp_print("smp: shares %llu, empty %llu, stopped %llu with %llu nodes (%.1f us from stop)\n", u(SHARES),
              u(EMPTY_SHARES), u(STOPPED_SHARES), u(STOPPED_NODES), us_per(STOP_NS, STOPPED_SHARES));
    const char* decades[6] = {"<10", "<100", "<1k", "<10k", "<100k", "more"};
    print_line("idle periods in us (count/mean ns):", decades, IDLE_PERIODS, 6, IDLE_PERIOD_NS, -1);
    const char* sizes[6] = {"<100", "<1k", "<10k", "<100k", "<1M", "more"};
    print_line("shares by nodes (count/nodes/nps):", sizes, SHARE_COUNT, 6, SHARE_NODES, SHARE_NS);
    const char* plies[16] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15+"};
    print_line("splits by plies left (count/nodes):", plies, SPLITS_AT, 16, SPLIT_NODES_AT, -1);
    const char* types[3] = {"pv", "cut", "all"};
    print_line("splits by node type (count):", types, SPLITS_OF, 3, -1, -1);
    print_line("cutoffs at splits by node type (count):", types, CUTOFFS_OF, 3, -1, -1);
}
#else
void smp_stats_search_start() {}
void smp_stats_search_end() {}
#endif
