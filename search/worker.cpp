#include "search/worker.h"
#include <cstring>
#include <new>
#include "search/table_memory.h"

WorkerPool worker_pool;

SearchWorker::SearchWorker() : SearchWorker(ZeroedMemory{}) {
    memset(history, 0, sizeof(history));
    memset(stack, 0, sizeof(stack));
    memset(&eval, 0, sizeof(eval));
    memset(&nnue_ring, 0, sizeof(nnue_ring));
    eval.nnue_ring = &nnue_ring;
}

SearchWorker::SearchWorker(ZeroedMemory) : Position(ZeroedMemory{}), stop(0), in_use(0) {
    reset_counters();
    slot = 0;
    pool_index = -1;
    master = nullptr;
    for (auto& w : workers) w = nullptr;
    worker_count = 0;
    cur = stack;
    eval.nnue_ring = &nnue_ring;
}

void SearchWorker::reset_counters() {
    nodes = qnodes = poll_mark = 0;
    eval.eval_count = eval.lazy_count = 0;
    splits = badsplits = 0;
    egbb_probes = 0;
    seldepth = 0;
}

bool WorkerPool::grow_to(int n) {
    if (n > MAX_POOL_WORKERS) n = MAX_POOL_WORKERS;
    int have = size();
    while (have < n) {
        void* memory = alloc_untouched(CHUNK_BYTES);
        if (!memory) return false;
        SearchWorker* chunk = static_cast<SearchWorker*>(memory);
        for (int i = 0; i < POOL_CHUNK; i++) {
            new (&chunk[i]) SearchWorker(Position::ZeroedMemory{});
            chunk[i].pool_index = have + i;
        }
        chunks_[have / POOL_CHUNK] = chunk;
        have += POOL_CHUNK;
        size_.store(have, std::memory_order_release);
    }
    return true;
}

void WorkerPool::shrink_to(int n) {
    if (n < START_POOL_WORKERS) n = START_POOL_WORKERS;
    int have = size();
    while (have - POOL_CHUNK >= n) {
        have -= POOL_CHUNK;
        size_.store(have, std::memory_order_release);
        SearchWorker* chunk = chunks_[have / POOL_CHUNK];
        for (int i = 0; i < POOL_CHUNK; i++) chunk[i].~SearchWorker();
        free_untouched(chunk, CHUNK_BYTES);
        chunks_[have / POOL_CHUNK] = nullptr;
    }
}

void WorkerPool::mark_free(const SearchWorker& w, bool free) {
    const uint64_t bit = 1ULL << (w.pool_index % 64);
    if (free) free_bits_[w.pool_index / 64].fetch_or(bit, std::memory_order_release);
    else free_bits_[w.pool_index / 64].fetch_and(~bit, std::memory_order_acquire);
}

int WorkerPool::free_count(int enough) const {
    int k = 0;
    const int words = (size() + 63) / 64;
    for (int i = 0; i < words && k < enough; i++)
        k += __builtin_popcountll(free_bits_[i].load(std::memory_order_relaxed));
    return k < enough ? k : enough;
}

SearchWorker* WorkerPool::take(int slot) {
    SearchWorker* w = nullptr;
    const int last = last_[slot];
    if (last > 0 && last < size() && (free_bits_[last / 64].load(std::memory_order_relaxed) >> (last % 64) & 1))
        w = &(*this)[last];
    const int words = (size() + 63) / 64;
    for (int i = 0; i < words && !w; i++) {
        const uint64_t bits = free_bits_[i].load(std::memory_order_relaxed);
        if (bits) w = &(*this)[i * 64 + __builtin_ctzll(bits)];
    }
    if (!w) return nullptr;
    last_[slot] = w->pool_index;
    mark_free(*w, false);
    if (w->pool_index >= used()) used_ = w->pool_index + 1;
    return w;
}

void WorkerPool::reset_free() {
    const int n = size();
    for (auto& bits : free_bits_) bits = 0;
    for (int i = 0; i < n; i++)
        if (!(*this)[i].in_use) mark_free((*this)[i], true);
    if (used_ > n) used_ = n;
    for (int& w : last_)
        if (w >= n) w = 0;
}

int pool_workers_for(int threads) {
    int n = threads * POOL_WORKERS_PER_THREAD;
    if (n < START_POOL_WORKERS) n = START_POOL_WORKERS;
    return (n + POOL_CHUNK - 1) / POOL_CHUNK * POOL_CHUNK;
}

void create_workers() { worker_pool.grow_to(START_POOL_WORKERS); }

void copy_position(SearchWorker& dst, const SearchWorker& src) {
    copy_position_fixed(dst, src);
    copy_position_live(dst, src);
}

namespace {
void copy_entry(SearchPly& d, const SearchPly& s) {
    d.current_move = s.current_move;
    d.count = s.count;
    d.best_score = s.best_score;
    d.best_move = s.best_move;
    d.hash_move = s.hash_move;
    d.extended = s.extended;
    d.reduction = s.reduction;
    d.hash_result = s.hash_result;
    d.alpha = s.alpha;
    d.beta = s.beta;
    d.node_type = s.node_type;
    d.child_node_type = s.child_node_type;
    d.depth = s.depth;
    d.hash_flag = s.hash_flag;
    d.null_move_allowed = s.null_move_allowed;
    d.phase = s.phase;
    d.eval_score = s.eval_score;
    d.lazy_score = s.lazy_score;
    d.eval_flags = s.eval_flags;
}
}  // namespace

void copy_position_fixed(SearchWorker& dst, const SearchWorker& src) {
    dst.copy_from(src);
    dst.cur = dst.stack + src.ply;
    for (int i = 0; i < STACK_SIZE; i++) {
        dst.stack[i].killer1 = src.stack[i].killer1;
        dst.stack[i].killer2 = src.stack[i].killer2;
    }
    for (int i = 0; i < src.ply && i < STACK_SIZE; i++) copy_entry(dst.stack[i], src.stack[i]);
}

void copy_position_live(SearchWorker& dst, const SearchWorker& src) {
    if (src.ply < STACK_SIZE) copy_entry(dst.stack[src.ply], src.stack[src.ply]);
}
