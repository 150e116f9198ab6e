// Split points: helpers join a node's remaining moves through its shared picker.
#pragma once
#include "board/types.h"

struct SearchWorker;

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
