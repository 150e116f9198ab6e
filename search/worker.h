// Search records: one stack entry per ply (SearchPly) and the private
// search state of one thread's share of a search (SearchWorker).
#pragma once
#include <mutex>
#include <atomic>
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/nnue.h"
#include "search/search_types.h"

const int MAX_BAD_CAPTURES = 64;

// The move list is the entry's own: the generators append to it. The
// evaluation's record (window, scores, flags) is part of it too.
struct SearchPly : MoveList, EvalPly {
    Move bad_captures[MAX_BAD_CAPTURES];
    Move pv[STACK_SIZE];
    int pv_length;
    Move current_move;
    int current_index;
    int bad_capture_count;
    GenStage gen_stage;
    SortMode sort_mode;
    int best_score;
    Move best_move;
    Move hash_move;
    int extended;
    int reduction;
    ProbeResult hash_result;
    int legal_moves;
    NodeType node_type;
    NodeType child_node_type;
    int depth;
    HashFlag hash_flag;
    bool null_move_allowed;  // set by the parent before the node is entered
    NodePhase phase;  // where the node resumes when its child is done
    Move killer1;
    Move killer2;
    int qcheck_depth;
};

// A count its owner bumps at every node and other threads may read while it
// runs (the node total shown during a search): relaxed, so no dearer than a
// plain integer.
class NodeCount {
public:
    operator uint64_t() const { return v_.load(std::memory_order_relaxed); }
    NodeCount& operator=(uint64_t n) {
        v_.store(n, std::memory_order_relaxed);
        return *this;
    }
    NodeCount& operator+=(uint64_t n) { return *this = *this + n; }
    void operator++(int) { *this += 1; }

private:
    std::atomic<uint64_t> v_{0};
};

// The deepest ply a worker reached: its owner raises it, others read it.
class PlyMark {
public:
    operator int() const { return v_.load(std::memory_order_relaxed); }
    PlyMark& operator=(int ply) {
        v_.store(ply, std::memory_order_relaxed);
        return *this;
    }
    void raise(int ply) {
        if (ply > *this) *this = ply;
    }

private:
    std::atomic<int> v_{0};
};

// A split point's workers: the threads of a split plus late joiners; a
// worker that is itself split keeps its place while its thread goes on.
const int MAX_SPLIT_WORKERS = 16;

// Pool workers sit side by side: what other threads touch (the split-point
// fields) starts a cache line of its own, and so do the counters the owner
// bumps at every node, so that neither bounces the other's line.
struct alignas(64) SearchWorker : Position {
    SearchPly stack[STACK_SIZE];
    SearchPly* cur;  // the entry of ply
    EvalWork eval;
    NnueRing nnue_ring;
    alignas(64) std::atomic<int> stop;
    std::atomic<uint8_t> in_use;
    SearchWorker* master;
    std::atomic<SearchWorker*> workers[MAX_SPLIT_WORKERS];
    int worker_count;
    std::mutex lock;
    alignas(64) NodeCount nodes;
    uint64_t qnodes;
    uint64_t poll_mark;
    uint32_t splits;
    uint32_t badsplits;
    NodeCount egbb_probes;
    PlyMark seldepth;
    uint64_t root_move_start;  // the nodes when the root move in progress began (root splits)
    int slot;
    int pool_index;  // its place in the pool (-1 outside it)

    SearchWorker();
    // In fresh zero pages: the stack and the history are not written, so
    // that a pool worker costs memory only once a split uses it.
    explicit SearchWorker(ZeroedMemory);
    void reset_counters();
    SearchPly& ply_entry() { return *cur; }
    // The position as a search root: ply 0 and the first stack entry.
    void to_root() {
        ply = 0;
        cur = stack;
    }
    SearchPly* prev_entry() { return ply > 0 ? cur - 1 : nullptr; }

    // Search wrappers of make/unmake: also step ply and the current entry.
    void make_search(Move m) { make_move(m); ply++; cur++; }
    void unmake_search() { ply--; cur--; unmake_move(); }
};

// The pool of SearchWorkers: worker 0 is the main search block, the others
// serve splits. It is made of chunks that are added when threads start and
// dropped when they stop (never during a search), so that one thread keeps
// the start-up pool and many threads find enough workers for their splits.
const int START_POOL_WORKERS = 128;
const int POOL_CHUNK = 64;
// Workers per search thread beyond the start-up pool: a thread holds one
// worker at a time, and every split point it made above it holds one more
// (searches with 6 to 32 threads used 3.5 a thread at most; a pool that
// runs out only leaves a split unmade).
const int POOL_WORKERS_PER_THREAD = 8;
const int MAX_POOL_WORKERS = MAX_THREADS * POOL_WORKERS_PER_THREAD;

class WorkerPool {
public:
    SearchWorker& operator[](int i) { return chunks_[i / POOL_CHUNK][i % POOL_CHUNK]; }
    const SearchWorker& operator[](int i) const { return chunks_[i / POOL_CHUNK][i % POOL_CHUNK]; }
    int size() const { return size_.load(std::memory_order_acquire); }
    // At least n workers (the first call makes the start-up pool); false when
    // memory ran out, with the pool as large as it could be made.
    bool grow_to(int n);
    // The chunks beyond n workers (START_POOL_WORKERS at least) are freed.
    void shrink_to(int n);

    // The free workers, a bit each: taken under the search lock, given back
    // without it. Workers are taken lowest first, so the workers a search
    // has used stay below used(), which is as far as the scans over them go.
    void mark_free(const SearchWorker& w, bool free);
    int free_count(int enough) const;
    // One known to be free, taken for the slot's thread: preferably the one
    // the slot ran last, whose stack is still in that thread's caches.
    SearchWorker* take(int slot);
    // After the pool grew or shrank, between searches: the free ones counted afresh.
    void reset_free();
    int used() const { return used_.load(std::memory_order_relaxed); }

private:
    static const size_t CHUNK_BYTES = sizeof(SearchWorker) * POOL_CHUNK;
    SearchWorker* chunks_[MAX_POOL_WORKERS / POOL_CHUNK] = {};
    std::atomic<int> size_{0};
    std::atomic<uint64_t> free_bits_[MAX_POOL_WORKERS / 64] = {};
    std::atomic<int> used_{1};
    int last_[MAX_THREADS] = {};  // under the search lock: the worker each slot ran last
};
extern WorkerPool worker_pool;

// The pool workers that n search threads need.
int pool_workers_for(int threads);
void create_workers();

// Make dst's position, history and search-stack bookkeeping equal to src's.
void copy_position(SearchWorker& dst, const SearchWorker& src);
// The two halves of copy_position: what stays fixed while src is a split
// point (all but its current entry), and that entry, which the split's
// workers change under its lock.
void copy_position_fixed(SearchWorker& dst, const SearchWorker& src);
void copy_position_live(SearchWorker& dst, const SearchWorker& src);

// The worker's position at its current ply, as the evaluation sees it.
inline EvalContext eval_context(SearchWorker& w) {
    return EvalContext{w, *w.cur, w.ply > 0 ? w.cur - 1 : nullptr, w.eval, w.slot};
}

inline int evaluate(SearchWorker& w, int mode) { return evaluate(eval_context(w), mode); }
