// Helper threads: starting, stopping and the driver's transitions.
#include "search/threads.h"
#include <pthread.h>
#include <cstdlib>
#include <thread>
#include "eval/eval_tables.h"
#include "platform/memory.h"
#include "search/node_search.h"
#include "search/trans_table.h"
#include "search/worker.h"

ThreadPool thread_pool;

namespace {
void* thread_body(void* arg) {
    const int slot = (int)(intptr_t)arg;
    node_loop(slot);
    thread_pool.slots[slot].running = false;
    return nullptr;
}

// At exit the slots, their locks and the tables are destroyed: no helper may
// still wait on them then.
void stop_helpers_at_exit() { thread_pool.stop(); }

// The thread of a slot is created; it parks by itself.
bool launch_thread(int slot) {
    WorkerThread& t = thread_pool.slots[slot];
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

void ThreadPool::set_state(int slot, int state) {
    slots[slot].state = state;
    wake(slot);
}

// After the state change: the sleeper tests its state under sleep_lock.
void ThreadPool::wake(int slot) {
    WorkerThread& t = slots[slot];
    std::lock_guard<std::mutex> guard(t.sleep_lock);
    if (t.sleeping) t.wake.notify_one();
}

void ThreadPool::nudge(int slot) {
    WorkerThread& t = slots[slot];
    std::lock_guard<std::mutex> guard(t.sleep_lock);
    t.nudged = true;
    if (t.sleeping) t.wake.notify_one();
}

void ThreadPool::sleep_in_state(int slot, int state, int ms) {
    WorkerThread& t = slots[slot];
    std::unique_lock<std::mutex> guard(t.sleep_lock);
    t.sleeping = true;
    t.wake.wait_for(guard, std::chrono::milliseconds(ms), [&t, state] { return t.state != state || t.nudged; });
    t.sleeping = false;
    t.nudged = false;
}

void ThreadPool::start() {
    static bool exit_handler = false;
    if (!exit_handler) exit_handler = std::atexit(stop_helpers_at_exit) == 0;
    count = 1;
    idle = 0;
    alloc_trans_table(0);
    alloc_thread_tables(0);
    worker_pool[0].in_use = 1;
    worker_pool[0].slot = 0;
    slots[0].worker = &worker_pool[0];
    slots[0].state = SLOT_WORKING;
    resize(1);
    worker_pool.reset_free();
}

// Helpers start, or stop, all at once, and are waited for afterwards: a
// change of hundreds of threads then takes milliseconds, not one each.
ThreadChange ThreadPool::resize(int n) {
    ThreadChange change;
    if (n > MAX_THREADS) n = MAX_THREADS;
    if (n < 1) n = 1;
    if (count < n) {
        // a pool that cannot grow gives fewer splits, no fault
        worker_pool.grow_to(pool_workers_for(n));
        worker_pool.reset_free();
        for (int i = 1; i < MAX_THREADS && count < n; i++) {
            if (slots[i].state != SLOT_STOPPED) continue;
            if (!launch_thread(i)) {
                change.failed = i;
                break;
            }
            count++;
            change.slots[change.count++] = i;
        }
        for (int k = 0; k < change.count; k++)
            while (slots[change.slots[k]].state == SLOT_STARTING) wait_a_moment();
    } else if (n < count) {
        change.started = false;
        for (int i = MAX_THREADS - 1; i >= 1 && n < count; i--) {
            if (slots[i].state == SLOT_STOPPED) continue;
            slots[i].worker = nullptr;
            set_state(i, SLOT_STOPPED);
            count--;
            change.slots[change.count++] = i;
        }
        // Until a thread has gone, a new start of its slot would wake it as a
        // second thread of the slot, and it may still hold the tables.
        for (int k = 0; k < change.count; k++) {
            const int i = change.slots[k];
            while (slots[i].running) wait_a_moment();
            free_thread_tables(i);
        }
        worker_pool.shrink_to(pool_workers_for(count));
        worker_pool.reset_free();
    }
    return change;
}

void ThreadPool::to_idle() {
    working = 1;
    if (count <= 1) return;
    const int cores = processor_count();
    max_working = cores > 0 && cores < count ? cores : count.load();  // before the helpers wake
    for (int i = 1; i < count; i++) set_state(i, SLOT_IDLE);
    while (idle < count - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ThreadPool::to_parked() {
    if (count <= 1) return;
    for (int i = 1; i < count; i++) set_state(i, SLOT_PARKED);
}

void ThreadPool::clear_node_counts() {
    for (ThreadNodes& t : nodes) {
        t.n.store(0, std::memory_order_relaxed);
        t.probes.store(0, std::memory_order_relaxed);
    }
}

// Threads start and stop only between searches, so the running slots hold
// every node of the search.
uint64_t ThreadPool::node_count() const {
    uint64_t n = 0;
    const int threads = count.load(std::memory_order_relaxed);
    for (int i = 0; i < threads; i++) n += nodes[i].n.load(std::memory_order_relaxed);
    return n;
}

uint64_t ThreadPool::probe_count() const {
    uint64_t n = 0;
    const int threads = count.load(std::memory_order_relaxed);
    for (int i = 0; i < threads; i++) n += nodes[i].probes.load(std::memory_order_relaxed);
    return n;
}
