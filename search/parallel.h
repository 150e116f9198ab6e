// Split points: helpers join a node's remaining moves through its shared picker.
#pragma once
#include "board/types.h"

#include "search/worker.h"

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
// The next move of a split worker at its split ply, taken from the master.
Move fetch_split_move(SearchWorker& w);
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

void attach(SearchWorker& master, int slot);
void stop_workers(SearchWorker& master);
void merge_worker(SearchWorker& w);
