// The 8 thread slots of the parallel search.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "board/types.h"

struct SearchWorker;

enum SlotState { SLOT_STARTING = 0, SLOT_PARKED = 1, SLOT_IDLE = 2, SLOT_WORKING = 3, SLOT_STOPPED = 4, SLOT_HANDED_BACK = 5 };

struct WorkerThread {
    std::atomic<SearchWorker*> worker{nullptr};
    std::atomic<int> state{SLOT_STOPPED};
    std::atomic<bool> running{false};  // its thread has not left thread_body yet
};

extern WorkerThread thread_slots[MAX_THREADS];
extern std::atomic<int> thread_count;
extern std::atomic<int> idle_count;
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
ThreadChange set_threads(int n);
void start_thread(int slot);
void stop_thread(int slot);
// Driver transitions: helpers idle before the iterations, parked after them.
void helpers_to_idle();
void helpers_to_parked();
