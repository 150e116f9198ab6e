// Split points: helpers join a node's remaining moves through its shared picker.
#pragma once
#include "board/types.h"

#include "search/threads.h"
#include "search/worker.h"

// The numbers of the parallel search (depths in eighths of a ply). A node
// with more than split_trigger_depth left looks for a node to split: the
// shallowest of its own stack with at least split_depth left (itself or
// one above it), so that helpers get long tasks; an idle thread joins a
// running split point that still has join_depth left. With more than 8
// threads the split depth grows by split_depth_step at each doubling of
// the threads, so that many threads make fewer, longer tasks.
struct ParallelSettings {
    int split_trigger_depth;
    int split_depth;
    int split_depth_step;
    int join_depth;
    int lock_spins;      // tries of a busy search lock before sleeping on it
    int idle_spin_us;    // an idle thread spins this long for a split before it sleeps
    int hand_out;        // 1: a split hands shares to idle threads that spin; 0: every helper joins by itself
    int root_split;      // 1: the root's moves after the first are split among idle helpers; 0: one after the other
};
#ifdef QUORLEN_SMP_STATS
extern ParallelSettings parallel_settings;
#else
extern const ParallelSettings parallel_settings;
#endif

// A split worker at its split ply takes its moves from the master's picker
// and leaves counting and storing the node to the master.
inline bool at_split_point(const SearchWorker& w) { return w.master && w.ply == w.split_ply; }

// Splits the worker's current node when the rules allow and helpers are
// idle; true when this thread now works on a worker of the split.
bool split_here(SearchWorker& w, int slot);
// A thread without a worker waits for one; false when its loop must end.
bool wait_for_share(int slot, SearchWorker** w);

// What the node loop does once the node at the worker's ply is finished.
enum NodeEnd {
    PARENT_RESUMES,       // an ordinary node: the parent takes its result
    NODE_OF_MASTER_DONE,  // the split is over and this thread continues the master, whose node is done
    NEW_SHARE,            // this thread now works on another worker: resume its moves
    LOOP_ENDS,            // the main thread's search is done, or the helper thread stops
};
NodeEnd end_of_node(int slot, SearchWorker** w);

// Split the worker's current node among the idle slots; true when the
// calling thread now works on a fresh worker of its slot.
bool try_split(SearchWorker& w, int slot);
// The main thread splits the root's remaining moves (stage STAGE_ROOT) among
// the idle slots; true when it now works on a worker of the split, which
// root_share_loop runs.
bool split_root(SearchWorker& w);
// The next move of a split worker at its split ply, taken from the master.
Move fetch_split_move(SearchWorker& w);
// A worker of a root split found a root move better than the split's best
// so far (v above its alpha, m with its PV at the worker's ply 0): the move,
// its PV and its bound go to the root, and the line is told. False when
// another worker's move is better meanwhile.
bool publish_root_best(SearchWorker& w, int v, Move m);
// Over every worker that runs (the workers of finished shares are merged
// into their masters): the deepest ply reached in the iteration.
int search_seldepth();
// A split worker takes its master's best score and window when they are
// better than its own (e is its entry at the split ply).
void refresh_split_bounds(SearchWorker& w, SearchPly& e);
// A cutoff at a split point stops every worker of the split.
void split_cutoff(SearchWorker& w);
// End of a split worker's share: merges it; returns the master when this
// was the last worker (the thread then continues the master's node).
SearchWorker* end_share(int slot, SearchWorker* w);
// A helper that finished the main search block gives it back to slot 0.
void hand_back(int slot, SearchWorker* w);
// Waits for work; true when the slot has a worker to resume, false when
// node_loop must return (thread stopped, or the main block handed back).
bool run_thread_protocol(int slot);

// Under the global lock: sets the stop flag of every worker of the split
// point and of the split points nested below it.
void stop_workers(SearchWorker& master);
// Under the master's lock: adds a finished worker's results to its master.
void merge_worker(SearchWorker& w);

