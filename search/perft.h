// Perft: the leaves of the move tree to a depth, counted through the same
// picker and make/unmake the search uses.
#pragma once
#include <cstdint>

struct SearchWorker;

// keep_going, asked now and then, may end the count early; a dot is printed
// through `progress` for every root move.
uint64_t perft(SearchWorker& w, int depth, bool (*keep_going)() = nullptr, void (*progress)() = nullptr);
