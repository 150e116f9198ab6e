// The 8 thread slots of the parallel search.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

struct SearchWorker;
struct PawnEntry;
struct EvalEntry;

enum SlotState { SLOT_STARTING = 0, SLOT_PARKED = 1, SLOT_IDLE = 2, SLOT_WORKING = 3, SLOT_STOPPED = 4, SLOT_HANDED_BACK = 5 };

struct WorkerThread {
    std::atomic<SearchWorker*> worker{nullptr};
    std::atomic<int> state{SLOT_STOPPED};
    std::atomic<bool> running{false};  // its thread has not left thread_body yet
    PawnEntry* pawn_table = nullptr;
    EvalEntry* eval_table = nullptr;
};

const int MAX_THREADS = 8;
extern WorkerThread thread_slots[MAX_THREADS];
extern std::atomic<int> thread_count;
extern std::atomic<int> idle_count;
extern std::mutex search_lock;

void init_threads();
void set_threads(int n);
void start_thread(int slot);
void stop_thread(int slot);
// Driver transitions: helpers idle before the iterations, parked after them.
void helpers_to_idle();
void helpers_to_parked();
