// The search as the front end drives it: iterative deepening with
// aspiration windows over the root moves, the limits it obeys, the hooks
// through which it reports, and the state of the root that both read.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/move_list.h"
#include "search/search_params.h"

struct Position;
struct SearchWorker;

// Set by the front end before and during a search; read by every search thread.
struct SearchLimits {
    int sd = MAX_SEARCH_DEPTH;             // depth limit in plies (MAX_SEARCH_DEPTH: none)
    std::atomic<int> search_time{0};       // normal budget in milliseconds
    std::atomic<int> max_time{0};          // hard budget
    std::atomic<int> infinite{0};          // no time limit (pondering, analysis)
    std::atomic<int> pondering{0};
    std::atomic<bool> abort_search{false};  // stop as soon as possible
    std::atomic<bool> quit{false};          // the program ends: no statistics
    int nps = 0;  // above 0: time is the main worker's nodes at this rate, not the wall clock
};
extern SearchLimits search_limits;

// How the search reports; the protocol layer fills them in. Every hook is
// called on the main thread.
struct SearchHooks {
    // Input and clock, every poll_interval nodes of the main worker and after
    // each iteration; may set abort_search.
    void (*poll)(SearchWorker& w) = nullptr;
    // A new best line at the root (also the book's or the only move, with score 0).
    void (*thinking)(SearchWorker& w, int score) = nullptr;
    // The end of a search that the program's end did not cut short.
    void (*statistics)(const SearchWorker& w) = nullptr;
    // The side to move has no legal move.
    void (*no_moves)() = nullptr;
    // The book's choice among the legal root moves (in the worker's first
    // entry), or 0 to search.
    Move (*book_move)(SearchWorker& w) = nullptr;
    // A timed search begins: set the budgets for the game at this ply.
    void (*start_clock)(int hply) = nullptr;
    // Whether a legal move of the root position may be searched at all
    // (nullptr: every one).
    bool (*root_move_allowed)(const Position& root, Move m) = nullptr;
};
extern SearchHooks search_hooks;

// The root's state during a search; the hooks read it too.
struct RootState {
    int search_depth = 1;      // the iteration's depth in plies
    int search_start_time = 0;
    int root_score = 0;        // of the latest best root move of a timed search
    int fail_low_count = 0;    // above 0: the soft time limit waits
    bool root_egbb = false;    // the bitbases know the root: they order and filter its moves
    int egbb_ply_limit = 0;    // up to this ply the bitbases are probed after every move
    std::atomic<int> poll_interval{5000};
    uint64_t root_node_count[MAX_MOVES];  // nodes of each root move in its latest search
};
extern RootState root_state;

#ifdef QUORLEN_NODE_AUDIT
// Test builds count every node in one shared counter, independently of
// the per-worker counters that the statistics add up.
extern std::atomic<uint64_t> audit_nodes;
#endif

// Milliseconds since the search began: by the wall clock, or by the nodes of
// all threads at the limits' nps rate (64 bits: a low rate counts far).
int64_t search_elapsed(const SearchWorker& w);

// Limits, root state, the history table, the hash age and the main block's
// killers as at start-up.
void reset_search_state();

// The move to play in the worker's position (ply 0), or 0 when it has none.
Move find_best_move(SearchWorker& w);
// One iteration over the root moves with the window and depth of entry 0.
void root_search(SearchWorker& w);
