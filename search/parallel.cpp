// Parallel search at split points.
//
// A split point is a master SearchWorker frozen at the node being split; every
// thread of the split searches a private copy and takes the node's remaining
// moves from the master's picker. What changes at a split point while it is
// one (its current entry, counters and worker list) changes under its own lock.
// The global search lock only hands out pool workers and thread slots (split,
// join, stop, hand-back); it is taken before a worker's lock, and no code path
// holds two workers' locks.
#include "search/parallel.h"
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>
#include "search/move_order.h"
#include "search/search_state.h"
#include "search/search_params.h"
#include "search/smp_stats.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

#ifdef QUORLEN_SMP_STATS
// The measurement build takes the settings from the environment (SMP_*), so
// that one binary can compare them.
namespace {
int setting(const char* name, int value) { return getenv(name) ? atoi(getenv(name)) : value; }
}  // namespace
ParallelSettings parallel_settings = {
    .split_trigger_depth = setting("SMP_TRIGGER_DEPTH", 16),
    .split_depth = setting("SMP_MIN_DEPTH", 32),
    .split_depth_step = setting("SMP_DEPTH_STEP", 0),
    .join_depth = setting("SMP_JOIN_DEPTH", 32),
    .lock_spins = setting("SMP_LOCK_SPINS", 1000),
    .idle_spin_us = setting("SMP_IDLE_SPIN_US", 200),
    .hand_out = setting("SMP_HAND_OUT", 1),
    .root_split = setting("SMP_ROOT_SPLIT", 1),
};
#else
const ParallelSettings parallel_settings = {
    .split_trigger_depth = 16,
    .split_depth = 32,
    .split_depth_step = 0,
    .join_depth = 32,
    .lock_spins = 1000,
    .idle_spin_us = 200,
    .hand_out = 1,
    .root_split = 1,
};
#endif

namespace {
#if defined(__x86_64__) || defined(__i386__)
inline void cpu_relax() { __builtin_ia32_pause(); }
#elif defined(__aarch64__)
inline void cpu_relax() { __asm__ __volatile__("yield"); }
#else
inline void cpu_relax() { std::this_thread::yield(); }
#endif

// Per pool worker, kept apart from the workers, whose own lines hold hot locks:
// the depth of a split point that idle threads may join (else 0), scanned by
// every idle thread; whether a new split point is ready to be copied.
std::atomic<int> join_depth[MAX_POOL_WORKERS];
std::atomic<bool> split_ready[MAX_POOL_WORKERS];
inline std::atomic<int>& joinable(const SearchWorker& w) { return join_depth[w.pool_index]; }
inline std::atomic<bool>& ready(const SearchWorker& w) { return split_ready[w.pool_index]; }

// The sections under the search locks are short: a busy lock is tried again
// for a while before the thread sleeps on it, since the sleep and the wake-up
// cost more than the wait.
class SearchLock {
public:
    SearchLock(std::mutex& m, int slot, Stat kind) : m_(m) {
        stat(slot, kind);
        if (m.try_lock()) return;
        const uint64_t start = now_ns();
        stat(slot, kind + 1);
        int i = 0;
        while (i < parallel_settings.lock_spins && !m.try_lock()) {
            cpu_relax();
            i++;
        }
        if (i == parallel_settings.lock_spins) m.lock();
        stat(slot, kind + 2, now_ns() - start);
    }
    ~SearchLock() { m_.unlock(); }
    SearchLock(const SearchLock&) = delete;
    SearchLock& operator=(const SearchLock&) = delete;

private:
    std::mutex& m_;
};

// Debug builds check every board that a split hands from thread to thread.
void check_board(const SearchWorker& w) {
#ifndef NDEBUG
    const char* what = "";
    if (!w.consistent(&what)) {
        fprintf(stderr, "parallel search: broken board in worker %d: %s\n", w.pool_index, what);
        abort();
    }
#else
    (void)w;
#endif
}

// The split node's best result and bounds move from one worker's entry to another's.
void take_result(SearchPly& to, const SearchPly& from) {
    to.best_score = from.best_score;
    to.best_move = from.best_move;
    to.hash_flag = from.hash_flag;
    to.alpha = from.alpha;
    to.beta = from.beta;
}

// A worker behind its master takes the master's best score and window; the
// master's best move stays the master's.
void take_bounds(SearchPly& to, const SearchPly& master) {
    to.best_score = master.best_score;
    to.hash_flag = master.hash_flag;
    to.alpha = master.alpha;
    to.beta = master.beta;
    to.best_move = 0;
}

// ---- The pool (under the global lock) ----

int free_list_places(const SearchWorker& master) {
    int n = 0;
    for (auto& x : master.workers) n += x.load(std::memory_order_relaxed) == nullptr;
    return n;
}

// Under the global lock and the master's lock: a fresh worker joins the
// master's split for the slot's thread, which then fills in its position.
void attach_worker(SearchWorker& master, int slot) {
    SearchWorker* w = worker_pool.take(slot);
    // merged into the master at the end of its share: its counts start at 0
    w->reset_counters();
    w->in_use = 1;
    w->master = &master;
    w->stop = 0;
    w->slot = slot;
    joinable(*w) = 0;
    w->worker_count = 0;
    for (auto& x : w->workers) x = nullptr;
    for (auto& x : master.workers) {
        if (x.load(std::memory_order_relaxed)) continue;
        x = w;
        break;
    }
    master.worker_count++;
    thread_pool.slots[slot].worker = w;
}

// ---- Filling the workers of a split ----

// By the worker's own thread: the master stands still while it is a split
// point, so only its current entry needs the lock, and the threads of a split
// copy side by side.
void fill_worker(SearchWorker& w) {
    SearchWorker& m = *w.master;
    while (!ready(m).load(std::memory_order_acquire)) cpu_relax();
    const uint64_t start = now_ns();
    note_share_start(w);
    copy_position_fixed(w, m);
    SearchLock guard(m.lock, w.slot, MASTER_LOCKS);
    copy_position_live(w, m);
    w.split_ply = m.ply;
    w.cur->pv_length = m.ply;
    w.cur->best_move = 0;
    // A worker that gets no move must not take its node for a stalemate.
    w.cur->legal_moves = m.cur->legal_moves;
    check_board(w);
    note_fill(w.slot, start);
}

// The splitting thread's own worker, for a split above its current node: a
// full copy of the stack from the split node down; then the master goes back
// to the split node.
void split_above(SearchWorker& own, SearchWorker& m, int p) {
    note_share_start(own);
    copy_position(own, m);
    for (int i = p; i <= m.ply; i++) own.stack[i] = m.stack[i];
    // The copy will unmake the moves below the split node, and their history
    // entries point at the master's list nodes: point them at the copy's own
    // node on the same square (the copy's nodes stand where the master's do).
    for (int h = m.hply - (m.ply - p); h < m.hply; h++) {
        PlyState& s = own.history[h];
        if (!s.move) continue;  // a null move keeps no list nodes
        if (move_captured(s.move) && s.cap_prev) s.cap_prev = own.square_node[s.cap_prev->square];
        if (move_promotion(s.move) && s.promo_prev) s.promo_prev = own.square_node[s.promo_prev->square];
    }
    own.split_ply = p;
    own.stack[p].pv_length = p;
    own.stack[p].best_move = 0;
    while (m.ply > p) {
        if (m.stack[m.ply - 1].phase == PHASE_NULL_MOVE) {
            m.ply--;
            m.cur--;
            m.unmake_null();
        } else {
            m.unmake_search();
        }
    }
    check_board(own);
    check_board(m);
}

// ---- Where to split ----

// At most how many moves a picker in its quiet stage still hands out; -1
// before that stage, where the count is not known yet.
int moves_left(const SearchPly& e) {
    if (e.gen_stage == STAGE_ROOT) return e.count - e.current_index;
    return e.gen_stage == STAGE_QUIETS ? e.count - e.current_index + e.bad_capture_count : -1;
}

int split_depth_for(int threads) {
    int d = parallel_settings.split_depth;
    for (int t = threads; t > 8; t /= 2) d += parallel_settings.split_depth_step;
    return d;
}

// The shallowest node of the worker's own stack that may be split, or -1.
// Above the current node that is a node whose move in progress is not its
// first: the thread goes on with that move's subtree on a copy, and the node's
// other moves go to the split. A split high in the tree gives the helpers long
// tasks, and first moves deep in a subtree need not wait for each other.
int split_node(const SearchWorker& w) {
    const int least = split_depth_for(thread_pool.count);
    // a worker's split ply takes its moves from its master; the main block's is its own
    for (int p = w.master ? w.split_ply + 1 : w.split_ply; p <= w.ply; p++) {
        const SearchPly& e = w.stack[p];
        if (e.depth < least) break;  // depth never grows along the stack
        const bool current = p == w.ply;
        if (!current && e.phase != PHASE_MOVES) continue;  // its child is a null move
        if (e.legal_moves < (current ? 1 : 2)) continue;
        if (e.gen_stage < STAGE_HASH || e.gen_stage > STAGE_QUIETS) continue;
        if (moves_left(e) == 0) continue;
        return p;
    }
    return -1;
}

// An idle thread joins the split point with the most depth left that still
// hands out moves.
bool try_join(int slot) {
    if (search_limits.abort_search) return false;
    SearchWorker* best = nullptr;
    int best_depth = 0;
    const int used = worker_pool.used();
    for (int i = 0; i < used; i++) {
        int d = join_depth[i].load(std::memory_order_relaxed);
        if (d > best_depth) {
            best_depth = d;
            best = &worker_pool[i];
        }
    }
    if (!best || !thread_pool.may_take_work()) return false;
    SearchLock global(thread_pool.lock, slot, GLOBAL_LOCKS);
    if (thread_pool.slots[slot].state != SLOT_IDLE || !thread_pool.may_take_work() || worker_pool.free_count(1) == 0)
        return false;
    SearchLock guard(best->lock, slot, MASTER_LOCKS);
    if (!joinable(*best) || best->worker_count == 0 || best->stop || moves_left(*best->cur) == 0 ||
        free_list_places(*best) == 0)
        return false;
    attach_worker(*best, slot);
    note_join(slot);
    thread_pool.working++;
    thread_pool.slots[slot].state = SLOT_WORKING;
    return true;
}

// Splits the node at ply p of the worker's stack among the idle slots.
bool split_at(SearchWorker& w, int slot, int p) {
    const SearchPly& e = w.stack[p];
    const int left = moves_left(e);
    int helpers[MAX_THREADS], n = 0, handed = 0;
    {
        SearchLock global(thread_pool.lock, slot, GLOBAL_LOCKS);
        // a helper more than the moves left would only copy and leave
        int most = left > 0 && left < MAX_SPLIT_WORKERS - 1 ? left : MAX_SPLIT_WORKERS - 1;
        most = std::min(most, thread_pool.max_working - thread_pool.working.load(std::memory_order_relaxed));
        for (int i = 0; i < thread_pool.count && n < most; i++)
            if (i != slot && thread_pool.slots[i].state == SLOT_IDLE) helpers[n++] = i;
        // the splitting thread needs a worker too
        n = worker_pool.free_count(n + 1) - 1;
        if (n <= 0) return false;
        SearchLock own_lock(w.lock, slot, MASTER_LOCKS);
        ready(w) = false;
        attach_worker(w, slot);
        // Threads spinning for work take their shares at once; sleeping ones
        // are only woken to join. A share handed to a thread holds up the
        // split until that thread runs, which on a machine with more threads
        // than free cores takes milliseconds.
        if (parallel_settings.hand_out)
            for (int k = 0; k < n; k++)
                if (!thread_pool.slots[helpers[k]].sleeping) std::swap(helpers[k], helpers[handed++]);
        for (int k = 0; k < handed; k++) attach_worker(w, helpers[k]);
        w.splits++;
        note_split(slot, w, e, helpers, handed);
        thread_pool.working += handed;
        for (int k = 0; k < handed; k++) thread_pool.slots[helpers[k]].state = SLOT_WORKING;
    }
    for (int k = 0; k < handed; k++) thread_pool.wake(helpers[k]);
    SearchWorker& own = *thread_pool.slots[slot].worker;
    const bool above = p < w.ply;
    if (above) split_above(own, w, p);
    // only now may other threads read the master
    ready(w).store(true, std::memory_order_release);
    joinable(w) = e.depth >= parallel_settings.join_depth ? e.depth : 0;
    // the sleepers wake to a split they can join
    for (int k = handed; k < n; k++) thread_pool.nudge(helpers[k]);
    if (!above) fill_worker(own);
    return true;
}
}  // namespace

bool try_split(SearchWorker& w, int slot) {
    const int p = split_node(w);
    return p >= 0 && split_at(w, slot, p);
}

bool split_root(SearchWorker& w) {
    const SearchPly& e = w.stack[0];
    if (!parallel_settings.root_split || thread_pool.count < 2 || thread_pool.idle == 0 ||
        !thread_pool.may_take_work() || w.ply != 0 || e.depth <= parallel_settings.split_trigger_depth ||
        e.gen_stage != STAGE_ROOT || moves_left(e) <= 0)
        return false;
    w.split_ply = 0;
    return split_at(w, 0, 0);
}

Move fetch_split_move(SearchWorker& w) {
    if (w.stop) return 0;
    SearchWorker& m = *w.master;
    SearchLock guard(m.lock, w.slot, FETCH_LOCKS);
    SearchPly& me = *m.cur;
    // the root's moves go out in the order of the last iteration; elsewhere the
    // master's thread is busy: the fetching thread's history orders the moves
    Move mv = me.gen_stage == STAGE_ROOT ? (me.current_index < me.count ? me.moves[me.current_index++] : 0)
                                         : pick_move(m, w.slot);
    if (!mv) {
        joinable(m) = 0;
        return 0;
    }
    SearchPly& e = *w.cur;
    e.count = me.count;
    e.current_index = me.current_index;
    e.current_move = mv;
    e.gen_stage = me.gen_stage;
    me.legal_moves++;
    e.legal_moves = me.legal_moves;
    if (e.best_score > me.best_score) {
        take_result(me, e);
    } else if (e.best_score < me.best_score) {
        take_bounds(e, me);
    }
    return mv;
}

bool publish_root_best(SearchWorker& w, int v, Move m) {
    SearchWorker& m0 = *w.master;
    SearchPly& e = *w.cur;
    SearchLock guard(m0.lock, w.slot, FETCH_LOCKS);
    SearchPly& me = *m0.cur;
    if (v <= me.best_score) return false;
    e.best_score = v;
    e.best_move = m;
    // told before the worker's alpha moves up to the score, as the root tells
    // its own; under the lock, so that the lines come out in the order of
    // their scores
    report_root_line(w, v);
    if (v < e.beta) {
        e.alpha = v;
        e.hash_flag = HASH_EXACT;
    } else {
        e.hash_flag = HASH_LOWER;
    }
    take_result(me, e);
    for (int i = 0; i < e.pv_length && i < STACK_SIZE; i++) me.pv[i] = e.pv[i];
    me.pv_length = e.pv_length;
    return true;
}

// Read while the workers run: a count may lag a little.
int search_seldepth() {
    int d = 0;
    const int used = worker_pool.used();
    for (int i = 0; i < used; i++)
        if (i == 0 || worker_pool[i].in_use.load(std::memory_order_acquire)) {
            const int s = worker_pool[i].seldepth;
            if (s > d) d = s;
        }
    return d;
}

void refresh_split_bounds(SearchWorker& w, SearchPly& e) {
    SearchWorker& m = *w.master;
    SearchLock guard(m.lock, w.slot, FETCH_LOCKS);
    const SearchPly& me = *m.cur;
    if (me.best_score > e.best_score) take_bounds(e, me);
}

// Under the global lock, which every addition to a workers list holds; a list
// loses entries meanwhile only under its owner's lock, and a worker taken off
// is not handed out again before the global lock is free, so setting its stop
// flag late is harmless (attach clears it).
void stop_workers(SearchWorker& master) {
    for (auto& entry : master.workers) {
        SearchWorker* x = entry.load();
        if (!x) continue;
        stop_workers(*x);
        x->stop = 1;
        note_stop(*x);
    }
}

void split_cutoff(SearchWorker& w) {
    {
        SearchLock global(thread_pool.lock, w.slot, GLOBAL_LOCKS);
        joinable(*w.master) = 0;
        note_cutoff(w.slot, *w.master);
        stop_workers(*w.master);
    }
    w.badsplits++;
}

// Under the master's lock. The killers travel only with the last worker: so
// they stay fixed while the master is a split point, and the threads of a
// split copy them without its lock.
void merge_worker(SearchWorker& w) {
    SearchWorker& m = *w.master;
    m.nodes += w.nodes;
    m.qnodes += w.qnodes;
    m.poll_mark += w.poll_mark;
    m.eval.eval_count += w.eval.eval_count;
    m.eval.lazy_count += w.eval.lazy_count;
    m.splits += w.splits;
    m.badsplits += w.badsplits;
    m.egbb_probes += w.egbb_probes;
    m.seldepth.raise(w.seldepth);
    w.ply = m.ply;
    w.hply = m.hply;
    w.cur = w.stack + w.ply;
    SearchPly& we = *w.cur;
    SearchPly& me = *m.cur;
    if (we.best_score > me.best_score) take_result(me, we);
    if (we.best_move == me.best_move) {
        if (we.hash_flag == HASH_EXACT) {
            int len = we.pv_length < STACK_SIZE ? we.pv_length : STACK_SIZE;
            for (int i = w.ply; i < len; i++) me.pv[i] = we.pv[i];
            me.pv_length = we.pv_length;
        }
        if (m.worker_count == 1) {
            for (int i = 0; i < STACK_SIZE; i++) {
                m.stack[i].killer1 = w.stack[i].killer1;
                m.stack[i].killer2 = w.stack[i].killer2;
            }
        }
    }
    // by identity: a worker's slot changes when another thread continues it
    for (auto& x : m.workers)
        if (x.load(std::memory_order_relaxed) == &w) x = nullptr;
    m.worker_count--;
}

SearchWorker* end_share(int slot, SearchWorker* w) {
    SearchWorker* master = w->master;
    bool last;
    {
        SearchLock guard(master->lock, slot, MASTER_LOCKS);
        note_share_end(slot, *w, *master);
        merge_worker(*w);
        last = master->worker_count == 0;
        // The slot changes before the lock is free: once it is, the last
        // worker may finish the main search block and hand it to slot 0,
        // which must not then be overwritten here.
        if (last) {
            // the thread of the last worker carries on with the master's node
            joinable(*master) = 0;
            master->slot = slot;
            thread_pool.slots[slot].worker = master;
        } else {
            thread_pool.slots[slot].worker = nullptr;
            thread_pool.working--;
            thread_pool.slots[slot].state = SLOT_IDLE;
        }
    }
    w->in_use = 0;
    worker_pool.mark_free(*w, true);
    if (!last) return nullptr;
    check_board(*master);
    return master;
}

// This slot goes idle before the main thread wakes: once awake, the main
// thread may end the search and park the helpers, and a later write here
// would undo that (the helper would then wait for work that never comes).
void hand_back(int slot, SearchWorker* w) {
    SearchLock global(thread_pool.lock, slot, GLOBAL_LOCKS);
    thread_pool.slots[slot].worker = nullptr;
    thread_pool.working--;
    thread_pool.slots[slot].state = SLOT_IDLE;
    w->slot = 0;
    thread_pool.slots[0].worker = w;
    thread_pool.set_state(0, SLOT_HANDED_BACK);
}

bool run_thread_protocol(int slot) {
    WorkerThread& t = thread_pool.slots[slot];
    for (;;) {
        int s = t.state;
        switch (s) {
            case SLOT_STARTING:
                t.state.compare_exchange_strong(s, SLOT_PARKED);
                break;
            case SLOT_PARKED:
                // woken by the next search; the time-out only bounds a lost wake-up
                while (t.state == SLOT_PARKED) thread_pool.sleep_in_state(slot, SLOT_PARKED, 100);
                break;
            case SLOT_IDLE: {
                const uint64_t start = now_ns();
                thread_pool.idle++;
                // Spin for the fastest answer to a split, looking for a split
                // point to join now and then; after a while sleep instead, so
                // that a busy machine's cores go to threads with work.
                const auto spin_end =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(parallel_settings.idle_spin_us);
                int wait = 0;
                while (t.state == SLOT_IDLE) {
                    if (--wait < 0) {
                        if (try_join(slot)) break;
                        wait = 64;
                        // (with more threads than cores, or every core taken, spinning
                        // would only take a core from a share)
                        if (thread_pool.max_working < thread_pool.count || !thread_pool.may_take_work() ||
                            std::chrono::steady_clock::now() > spin_end)
                            thread_pool.sleep_in_state(slot, SLOT_IDLE, 1);
                    }
                    cpu_relax();
                }
                thread_pool.idle--;
                note_idle(slot, start);
                break;
            }
            case SLOT_WORKING:
                if (SearchWorker* w = t.worker) {
                    note_start(slot);
                    fill_worker(*w);
                    return true;
                }
                // A working state without a worker cannot resume anything: wait as idle.
                if (t.state.compare_exchange_strong(s, SLOT_IDLE)) thread_pool.working--;
                break;
            case SLOT_STOPPED:
                return false;
            case SLOT_HANDED_BACK:
                thread_pool.working++;
                t.state = SLOT_WORKING;
                return false;
            default:
                return false;
        }
    }
}

bool split_here(SearchWorker& w, int slot) {
    const SearchPly& e = *w.cur;
    return e.depth > parallel_settings.split_trigger_depth && thread_pool.idle > 0 && thread_pool.may_take_work() &&
           !w.stop && w.ply != w.split_ply && e.gen_stage <= STAGE_QUIETS && try_split(w, slot);
}

bool wait_for_share(int slot, SearchWorker** w) {
    if (!run_thread_protocol(slot)) return false;
    *w = thread_pool.slots[slot].worker;
    return true;
}

NodeEnd end_of_node(int slot, SearchWorker** wp) {
    SearchWorker* w = *wp;
    const bool share_over = w->ply == w->split_ply || search_limits.abort_search || w->stop;
    if (!share_over) return PARENT_RESUMES;
    if (w->master) {
        SearchWorker* master = end_share(slot, w);
        if (!master) return wait_for_share(slot, wp) ? NEW_SHARE : LOOP_ENDS;
        // Last worker of the split: finish the master's node on this thread.
        // A stopped or aborted split left moves unsearched: its score is no bound.
        *wp = master;
        const SearchPly& e = *master->cur;
        if (!master->stop && !search_limits.abort_search)
            tt_store(master->player, master->hkey, e.depth / ONE_PLY, master->ply, e.hash_flag, e.best_score,
                     e.best_move);
        return NODE_OF_MASTER_DONE;
    }
    if (slot == 0) return LOOP_ENDS;
    hand_back(slot, w);
    return wait_for_share(slot, wp) ? NEW_SHARE : LOOP_ENDS;
}

