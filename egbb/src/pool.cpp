#include "pool.hpp"

#include <algorithm>
#include <atomic>

namespace egbb {

ParallelFor own_threads(int threads) {
    return [threads](uint64_t n, const std::function<void(uint64_t)>& f) {
        std::atomic<uint64_t> cursor{0};
        auto work = [&]() {
            for (uint64_t i; (i = cursor.fetch_add(1, std::memory_order_relaxed)) < n;) f(i);
        };
        std::vector<std::thread> pool;
        const uint64_t helpers = std::min<uint64_t>(uint64_t(std::max(1, threads)), n);
        for (uint64_t i = 1; i < helpers; i++) pool.emplace_back(work);
        work();
        for (std::thread& th : pool) th.join();
    };
}

// A loop lives on its driver's stack from run() until all its items are done.
struct Pool::Loop {
    uint64_t n;
    int rank;
    const std::function<void(uint64_t)>* f;
    std::atomic<uint64_t> next{0};
    int running = 0;  // threads taking its items, under mutex_
    bool handed_out() const { return next.load(std::memory_order_relaxed) >= n; }
};

Pool::Pool(int threads) : free_slots_(std::max(1, threads)) {
    for (int i = 0; i < free_slots_; i++) workers_.emplace_back([this]() { work(); });
}

Pool::~Pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workers_cv_.notify_all();
    for (std::thread& th : workers_) th.join();
}

Pool::Loop* Pool::most_urgent() const {
    Loop* best = nullptr;
    for (Loop* l : loops_)
        if (!l->handed_out() && (!best || l->rank < best->rank)) best = l;
    return best;
}

void Pool::take_slot(std::unique_lock<std::mutex>& lock) {
    drivers_waiting_++;
    drivers_cv_.wait(lock, [&]() { return free_slots_ > 0; });
    drivers_waiting_--;
    free_slots_--;
    if (free_slots_ > drivers_waiting_) workers_cv_.notify_all();
}

void Pool::enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    take_slot(lock);
}

void Pool::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    free_slots_++;
    if (drivers_waiting_) drivers_cv_.notify_one();
    else workers_cv_.notify_one();
}

void Pool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) return;
        Loop* loop = free_slots_ > drivers_waiting_ ? most_urgent() : nullptr;
        if (!loop) {
            workers_cv_.wait(lock);
            continue;
        }
        free_slots_--;
        loop->running++;
        const uint64_t added = loops_added_.load(std::memory_order_relaxed);
        lock.unlock();
        for (uint64_t i; (i = loop->next.fetch_add(1, std::memory_order_relaxed)) < loop->n;) {
            (*loop->f)(i);
            if (drivers_waiting_.load(std::memory_order_relaxed) ||
                (loops_added_.load(std::memory_order_relaxed) != added &&
                 rank_added_.load(std::memory_order_relaxed) < loop->rank))
                break;
        }
        lock.lock();
        free_slots_++;
        if (--loop->running == 0 && loop->handed_out()) done_cv_.notify_all();
        if (drivers_waiting_) drivers_cv_.notify_one();
    }
}

void Pool::run(uint64_t n, int rank, const std::function<void(uint64_t)>& f) {
    if (n == 0) return;
    Loop loop;
    loop.n = n;
    loop.rank = rank;
    loop.f = &f;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loops_.push_back(&loop);
        loop.running = 1;  // this driver
        rank_added_.store(rank, std::memory_order_relaxed);
        loops_added_.fetch_add(1, std::memory_order_relaxed);
    }
    if (n > 1) workers_cv_.notify_all();
    for (uint64_t i; (i = loop.next.fetch_add(1, std::memory_order_relaxed)) < n;) f(i);
    std::unique_lock<std::mutex> lock(mutex_);
    loop.running--;
    if (loop.running > 0) {
        // lend the slot while the workers finish their last items
        free_slots_++;
        if (drivers_waiting_) drivers_cv_.notify_one();
        else workers_cv_.notify_one();
        done_cv_.wait(lock, [&]() { return loop.running == 0; });
        loops_.erase(std::find(loops_.begin(), loops_.end(), &loop));
        take_slot(lock);
    } else {
        loops_.erase(std::find(loops_.begin(), loops_.end(), &loop));
    }
}

ParallelFor Pool::at_rank(int rank) {
    return [this, rank](uint64_t n, const std::function<void(uint64_t)>& f) { run(n, rank, f); };
}

}  // namespace egbb
