// Threads for the parallel loops of the generator and the file readers.
//
// A Pool is a fixed number of slots shared by every build that runs at once.
// Each build runs on a thread of its own, its driver, which holds a slot
// while it computes; a parallel loop of the driver is taken up, item by
// item, by the driver and by whichever workers are free, the loops of the
// most urgent builds first. So the threads of a build that is between two
// loops, or done, work for the builds still running, and no more than the
// slots' number of threads compute at any time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace egbb {

// Runs f(i) for every i in [0, n) and returns when all are done.
using ParallelFor = std::function<void(uint64_t n, const std::function<void(uint64_t)>& f)>;

// f(i) on `threads` threads of their own, started for the loop.
ParallelFor own_threads(int threads);

class Pool {
public:
    explicit Pool(int threads);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A driver takes a slot before its first computation and gives it back
    // after its last; a driver waiting for a slot goes before the workers.
    void enter();
    void leave();

    // Called by a driver holding a slot: f(i) for every i in [0, n), on that
    // driver and on free workers, those of a lower `rank` first. The driver
    // lends its slot to the workers while the last items finish and has it
    // back when this returns.
    void run(uint64_t n, int rank, const std::function<void(uint64_t)>& f);

    // run() with a fixed rank, for code that takes a ParallelFor.
    ParallelFor at_rank(int rank);

private:
    struct Loop;
    void work();
    Loop* most_urgent() const;  // under mutex_
    void take_slot(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable workers_cv_, drivers_cv_, done_cv_;
    std::vector<Loop*> loops_;     // with items left to hand out
    int free_slots_;
    // Changed under mutex_, read by workers between items too: a driver
    // waits for a slot, or a more urgent loop has come (a hint: the rank of
    // the loop added last).
    std::atomic<int> drivers_waiting_{0};
    std::atomic<uint64_t> loops_added_{0};
    std::atomic<int> rank_added_{0};
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace egbb
