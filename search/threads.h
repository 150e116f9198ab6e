// The search threads and their one owner, the pool: slot 0 is the main
// thread, the others are helpers that the parallel search hands shares to.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include "board/types.h"

struct SearchWorker;

enum SlotState { SLOT_STARTING = 0, SLOT_PARKED = 1, SLOT_IDLE = 2, SLOT_WORKING = 3, SLOT_STOPPED = 4, SLOT_HANDED_BACK = 5 };

// One cache line each: a slot's state is written by other threads at splits.
struct alignas(64) WorkerThread {
    std::atomic<SearchWorker*> worker{nullptr};
    std::atomic<int> state{SLOT_STOPPED};
    std::atomic<bool> running{false};  // its thread has not left thread_body yet
    // A parked thread, and an idle one that has waited long, sleeps here;
    // set_state wakes it.
    std::mutex sleep_lock;
    std::condition_variable wake;
    std::atomic<bool> sleeping{false};  // changed under sleep_lock
    bool nudged = false;    // under sleep_lock: a split wants helpers to join it
};

// The nodes a thread searched since the search began, and its successful
// bitbase probes, bumped by that thread alone. Workers pass from thread to
// thread and are merged into their masters, so a sum over workers taken
// while they run can count a share twice or not at all; a sum over threads
// counts every node once.
struct alignas(64) ThreadNodes {
    std::atomic<uint64_t> n{0};
    std::atomic<uint64_t> probes{0};
};

// What resize did: the slots started (in order) or stopped, and the slot
// that could not be started, if any (-1).
struct ThreadChange {
    bool started = true;
    int slots[MAX_THREADS];
    int count = 0;
    int failed = -1;
};

struct ThreadPool {
    WorkerThread slots[MAX_THREADS];
    // Apart from each other: idle is read at every node that might split,
    // the lock's line is written at every split.
    alignas(64) std::atomic<int> count{1};  // threads that search, the main one included
    alignas(64) std::atomic<int> idle{0};   // helpers waiting for work; changed by the helpers themselves
    // Slots in SLOT_WORKING, and how many may be at once: no more than the
    // cores the process may run on, since a share whose thread waits for a
    // core holds up its split.
    alignas(64) std::atomic<int> working{1};
    std::atomic<int> max_working{1};
    // Hands out pool workers and thread slots (split, join, stop, hand-back).
    alignas(64) std::mutex lock;
    ThreadNodes nodes[MAX_THREADS];

    // The main thread's slot, the tables and the worker pool, once at start-up.
    void start();
    // Starts or stops helpers until n threads search (clamped to 1 to
    // MAX_THREADS); between searches only.
    ThreadChange resize(int n);
    // Every helper stops (at exit too: the slots and tables go then).
    void stop() { resize(1); }
    // Driver transitions: helpers idle before the iterations, parked after them.
    void to_idle();
    void to_parked();

    bool may_take_work() const {
        return working.load(std::memory_order_relaxed) < max_working.load(std::memory_order_relaxed);
    }
    // A new state for a slot, waking its thread if it sleeps while idle.
    void set_state(int slot, int state);
    void wake(int slot);
    // Wakes an idle thread so that it looks for a split point to join.
    void nudge(int slot);
    // A thread sleeps while its state is `state` (for an idle one: until it
    // is nudged), at most ms milliseconds.
    void sleep_in_state(int slot, int state, int ms);

    // By the slot's own thread, at every node it searches and every bitbase hit.
    void count_node(int slot) { bump(nodes[slot].n); }
    void count_probe(int slot) { bump(nodes[slot].probes); }
    uint64_t thread_nodes(int slot) const { return nodes[slot].n.load(std::memory_order_relaxed); }
    // While the helpers are parked: a new search counts from 0.
    void clear_node_counts();
    uint64_t node_count() const;
    uint64_t probe_count() const;

private:
    static void bump(std::atomic<uint64_t>& n) {
        n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
};
extern ThreadPool thread_pool;

// The nodes of the search so far, over every thread: what a node limit
// stops at and what the search reports.
inline uint64_t search_node_count() { return thread_pool.node_count(); }
// The successful bitbase probes of the search so far.
inline uint64_t search_tbhits() { return thread_pool.probe_count(); }
