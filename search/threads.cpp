// Helper threads: starting, stopping and the driver's transitions.
#include "search/threads.h"
#include <pthread.h>
#include <cstdlib>
#include <thread>
#include "eval/eval_tables.h"
#include "platform/memory.h"
#include "search/node_search.h"
#include "search/parallel.h"
#include "search/smp_stats.h"
#include "search/trans_table.h"
#include "search/worker.h"

// Apart from each other: idle_count is read at every node that might split,
// the lock's line is written at every split.
WorkerThread thread_slots[MAX_THREADS];
alignas(64) std::atomic<int> thread_count{1};
alignas(64) std::atomic<int> idle_count{0};
alignas(64) std::atomic<int> working_slots{1};
std::atomic<int> max_working_slots{1};
alignas(64) std::mutex search_lock;

namespace {
void* thread_body(void* arg) {
    const int slot = (int)(intptr_t)arg;
    node_loop(slot);
    thread_slots[slot].running = false;
    return nullptr;
}

// At exit the slots, their locks and the tables are destroyed: no helper may
// still wait on them then.
void stop_helpers_at_exit() { set_threads(1); }
}  // namespace

void set_slot_state(int slot, int state) {
    thread_slots[slot].state = state;
    wake_slot(slot);
}

// After the state change: the sleeper tests its state under sleep_lock.
void wake_slot(int slot) {
    WorkerThread& t = thread_slots[slot];
    std::lock_guard<std::mutex> guard(t.sleep_lock);
    if (t.sleeping) t.wake.notify_one();
}

void nudge_slot(int slot) {
    WorkerThread& t = thread_slots[slot];
    std::lock_guard<std::mutex> guard(t.sleep_lock);
    t.nudged = true;
    if (t.sleeping) t.wake.notify_one();
}

void sleep_in_state(int slot, int state, int ms) {
    WorkerThread& t = thread_slots[slot];
    std::unique_lock<std::mutex> guard(t.sleep_lock);
    t.sleeping = true;
    t.wake.wait_for(guard, std::chrono::milliseconds(ms), [&t, state] { return t.state != state || t.nudged; });
    t.sleeping = false;
    t.nudged = false;
}

void init_threads() {
    static bool exit_handler = false;
    if (!exit_handler) exit_handler = std::atexit(stop_helpers_at_exit) == 0;
    thread_count = 1;
    idle_count = 0;
    alloc_trans_table(0);
    alloc_thread_tables(0);
    worker_pool[0].in_use = 1;
    worker_pool[0].slot = 0;
    thread_slots[0].worker = &worker_pool[0];
    thread_slots[0].state = SLOT_WORKING;
    set_threads(1);
    reset_free_workers();
}

namespace {
// The thread of a slot is created; it parks by itself.
bool launch_thread(int slot) {
    WorkerThread& t = thread_slots[slot];
    if (!alloc_thread_tables(slot)) return false;
    t.worker = nullptr;
    t.state = SLOT_STARTING;
    t.running = true;
    pthread_t id;
    if (pthread_create(&id, nullptr, thread_body, (void*)(intptr_t)slot) != 0) {
        free_thread_tables(slot);
        t.state = SLOT_STOPPED;
        t.running = false;
        return false;
    }
    pthread_detach(id);
    return true;
}

void wait_a_moment() { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
}  // namespace

// Helpers start, or stop, all at once, and are waited for afterwards: a
// change of hundreds of threads then takes milliseconds, not one each.
ThreadChange set_threads(int n) {
    ThreadChange change;
    if (n > MAX_THREADS) n = MAX_THREADS;
    if (thread_count < n) {
        // a pool that cannot grow gives fewer splits, no fault
        worker_pool.grow_to(pool_workers_for(n));
        reset_free_workers();
        for (int i = 1; i < MAX_THREADS && thread_count < n; i++) {
            if (thread_slots[i].state != SLOT_STOPPED) continue;
            if (!launch_thread(i)) {
                change.failed = i;
                break;
            }
            thread_count++;
            change.slots[change.count++] = i;
        }
        for (int k = 0; k < change.count; k++)
            while (thread_slots[change.slots[k]].state == SLOT_STARTING) wait_a_moment();
    } else if (n < thread_count) {
        change.started = false;
        for (int i = MAX_THREADS - 1; i >= 1 && n < thread_count; i--) {
            if (thread_slots[i].state == SLOT_STOPPED) continue;
            thread_slots[i].worker = nullptr;
            set_slot_state(i, SLOT_STOPPED);
            thread_count--;
            change.slots[change.count++] = i;
        }
        // Until a thread has gone, a new start of its slot would wake it as a
        // second thread of the slot, and it may still hold the tables.
        for (int k = 0; k < change.count; k++) {
            const int i = change.slots[k];
            while (thread_slots[i].running) wait_a_moment();
            free_thread_tables(i);
        }
        worker_pool.shrink_to(pool_workers_for(thread_count));
        reset_free_workers();
    }
    return change;
}

void helpers_to_idle() {
    smp_stats_search_start();
    working_slots = 1;
    if (thread_count <= 1) return;
    const int cores = processor_count();
    max_working_slots = cores > 0 && cores < thread_count ? cores : thread_count.load();  // before the helpers wake
    for (int i = 1; i < thread_count; i++) set_slot_state(i, SLOT_IDLE);
    while (idle_count < thread_count - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void helpers_to_parked() {
    smp_stats_search_end();
    if (thread_count <= 1) return;
    for (int i = 1; i < thread_count; i++) set_slot_state(i, SLOT_PARKED);
}
