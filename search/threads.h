// The thread slots of the parallel search: slot 0 is the main thread.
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
    // set_slot_state wakes it.
    std::mutex sleep_lock;
    std::condition_variable wake;
    std::atomic<bool> sleeping{false};  // changed under sleep_lock
    bool nudged = false;    // under sleep_lock: a split wants helpers to join it
};

extern WorkerThread thread_slots[MAX_THREADS];
extern std::atomic<int> thread_count;
extern std::atomic<int> idle_count;  // helpers waiting for work; changed by the helpers themselves
// Slots in SLOT_WORKING, and how many may be at once: no more than the cores
// the process may run on, since a share whose thread waits for a core holds
// up its split.
extern std::atomic<int> working_slots;
extern std::atomic<int> max_working_slots;
inline bool may_take_work() {
    return working_slots.load(std::memory_order_relaxed) < max_working_slots.load(std::memory_order_relaxed);
}
extern std::mutex search_lock;

// What set_threads did: the slots started (in order) or stopped, and the
// slot that could not be started, if any (-1).
struct ThreadChange {
    bool started = true;
    int slots[MAX_THREADS];
    int count = 0;
    int failed = -1;
};

void init_threads();
// A new state for a slot, waking its thread if it sleeps while idle.
void set_slot_state(int slot, int state);
void wake_slot(int slot);
// Wakes an idle thread so that it looks for a split point to join.
void nudge_slot(int slot);
// A thread sleeps while its state is `state` (for an idle one: until it is
// nudged), at most ms milliseconds.
void sleep_in_state(int slot, int state, int ms);
// Starts or stops helpers until n threads search (1 to MAX_THREADS).
ThreadChange set_threads(int n);
// Driver transitions: helpers idle before the iterations, parked after them.
void helpers_to_idle();
void helpers_to_parked();
