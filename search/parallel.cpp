// Parallel search at split points. Lock order: the global search lock before
// any worker lock, a master's lock before its workers' locks.
#include "search/parallel.h"
#include <thread>
#include "search/move_order.h"
#include "search/root_search.h"
#include "search/search_params.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
SearchWorker* free_worker() {
    for (int i = 0; i < WORKER_POOL_SIZE; i++)
        if (!worker_pool[i].in_use) return &worker_pool[i];
    return nullptr;
}

// The split node's best result and bounds move from one worker's entry to another's.
void take_result(SearchPly& to, const SearchPly& from) {
    to.best_score = from.best_score;
    to.best_move = from.best_move;
    to.hash_flag = from.hash_flag;
    to.alpha = from.alpha;
    to.beta = from.beta;
}

int free_worker_count() {
    int n = 0;
    for (int i = 0; i < WORKER_POOL_SIZE; i++) n += !worker_pool[i].in_use;
    return n;
}
}  // namespace

void attach(SearchWorker& master, int slot) {
    SearchWorker* w = free_worker();
    if (!w) return;
    copy_position(*w, master);
    w->master = &master;
    w->stop = 0;
    w->slot = slot;
    w->split_ply = master.ply;
    w->cur->pv_length = master.ply;
    w->cur->best_move = 0;
    w->in_use = 1;
    w->worker_count = 0;
    for (int i = 0; i < MAX_THREADS; i++) w->workers[i] = nullptr;
    w->reset_counters();
    thread_slots[slot].worker = w;
    master.workers[slot] = w;
    master.worker_count++;
}

bool try_split(SearchWorker& w, int slot) {
    std::lock_guard<std::mutex> global(search_lock);
    if (idle_count <= 0) return false;
    int idle[MAX_THREADS], n = 0;
    for (int i = 0; i < thread_count; i++)
        if (thread_slots[i].state == SLOT_IDLE) idle[n++] = i;
    // The splitting thread needs a worker too: never attach helpers without one left for it.
    int room = free_worker_count() - 1;
    if (n > room) n = room;
    if (n <= 0) return false;
    std::lock_guard<std::mutex> own(w.lock);
    for (int k = 0; k < n; k++) attach(w, idle[k]);
    w.splits++;
    attach(w, slot);
    for (int i = 0; i < MAX_THREADS; i++)
        if (w.workers[i] && i != slot) thread_slots[i].state = SLOT_WORKING;
    return true;
}

Move fetch_split_move(SearchWorker& w) {
    SearchWorker& m = *w.master;
    std::lock_guard<std::mutex> guard(m.lock);
    Move mv = pick_move(m);
    if (!mv) return 0;
    SearchPly& me = *m.cur;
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
        e.best_score = me.best_score;
        e.hash_flag = me.hash_flag;
        e.alpha = me.alpha;
        e.beta = me.beta;
        e.best_move = 0;
    }
    return mv;
}

// Called under the global lock. Every change of a workers list (attach,
// merge) also holds the global lock, so the lists can be walked without the
// workers' own locks; taking those here would order pool workers' locks
// differently from split to split.
void stop_workers(SearchWorker& master) {
    for (int i = 0; i < thread_count; i++) {
        SearchWorker* x = master.workers[i];
        if (!x) continue;
        if (x->worker_count > 0) stop_workers(*x);
        x->stop = 1;
    }
}

void split_cutoff(SearchWorker& w) {
    {
        std::lock_guard<std::mutex> global(search_lock);
        stop_workers(*w.master);
    }
    w.badsplits++;
}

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
        for (int i = 0; i < STACK_SIZE; i++) {
            m.stack[i].killer1 = w.stack[i].killer1;
            m.stack[i].killer2 = w.stack[i].killer2;
        }
    }
    m.workers[w.slot] = nullptr;
    m.worker_count--;
}

SearchWorker* end_share(int slot, SearchWorker* w) {
    SearchWorker* master = w->master;
    int remaining;
    {
        std::lock_guard<std::mutex> global(search_lock);
        std::lock_guard<std::mutex> guard(master->lock);
        merge_worker(*w);
        remaining = master->worker_count;
        if (remaining > 0) {
            if (thread_slots[slot].state == SLOT_WORKING) {
                w->in_use = 0;
                thread_slots[slot].worker = nullptr;
                thread_slots[slot].state = SLOT_IDLE;
            }
            return nullptr;
        }
        thread_slots[slot].worker = master;
        master->slot = slot;
        w->in_use = 0;
    }
    return master;
}

void hand_back(int slot, SearchWorker* w) {
    std::lock_guard<std::mutex> global(search_lock);
    w->slot = 0;
    thread_slots[0].worker = w;
    thread_slots[0].state = SLOT_HANDED_BACK;
    thread_slots[slot].worker = nullptr;
    thread_slots[slot].state = SLOT_IDLE;
}

bool run_thread_protocol(int slot) {
    WorkerThread& t = thread_slots[slot];
    for (;;) {
        int s = t.state;
        switch (s) {
            case SLOT_STARTING:
                t.state.compare_exchange_strong(s, SLOT_PARKED);
                break;
            case SLOT_PARKED:
                while (t.state == SLOT_PARKED) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                break;
            case SLOT_IDLE:
                {
                    std::lock_guard<std::mutex> global(search_lock);
                    idle_count++;
                }
                // Spin for the fastest answer to a split; yielding keeps an
                // oversubscribed machine usable.
                while (t.state == SLOT_IDLE) std::this_thread::yield();
                {
                    std::lock_guard<std::mutex> global(search_lock);
                    idle_count--;
                }
                break;
            case SLOT_WORKING:
                if (t.worker) return true;
                // A working state without a worker cannot resume anything: wait as idle.
                t.state.compare_exchange_strong(s, SLOT_IDLE);
                break;
            case SLOT_STOPPED:
                return false;
            case SLOT_HANDED_BACK:
                t.state = SLOT_WORKING;
                return false;
            default:
                return false;
        }
    }
}

bool split_here(SearchWorker& w, int slot) {
    const SearchPly& e = *w.cur;
    return e.depth > search_params.split_min_depth && idle_count > 0 && !w.stop && w.ply != w.split_ply &&
           e.gen_stage <= STAGE_QUIETS && try_split(w, slot);
}

bool wait_for_share(int slot, SearchWorker** w) {
    if (!run_thread_protocol(slot)) return false;
    *w = thread_slots[slot].worker;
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
        *wp = master;
        const SearchPly& e = *master->cur;
        tt_store(master->player, master->hkey, e.depth / ONE_PLY, master->ply, e.hash_flag, e.best_score, e.best_move);
        return NODE_OF_MASTER_DONE;
    }
    if (slot == 0) return LOOP_ENDS;
    hand_back(slot, w);
    return wait_for_share(slot, wp) ? NEW_SHARE : LOOP_ENDS;
}
