// The non-recursive principal-variation search below the root.
#pragma once
#include "search/search_types.h"

struct SearchWorker;

// Searches the current entry of the slot's worker as a node (or, for a
// slot without work, runs the helper-thread protocol).
void node_loop(int slot);
// The main thread's share of a root split, from its first move to the end
// of the split.
void root_share_loop(int slot);
