// What the search shares with the front end: the limits it obeys, the hooks
// through which it reports, and the state of its root. The front end reads
// them and changes them only through the calls below; the search's own
// files write them through search_limits_rw and root_state_rw.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/move_list.h"
#include "board/position.h"
#include "search/search_params.h"
#include "search/search_types.h"
#include "search/time_manager.h"

struct Position;
struct SearchWorker;

// The most principal variations a search shows.
const int MAX_MULTIPV = 256;

// What one search is asked, as one value: the protocol fills it in from its
// request and its settings, and the search copies it when it starts.
struct SearchLimits {
    int depth = MAX_SEARCH_DEPTH;  // plies (MAX_SEARCH_DEPTH: none)
    int multipv = 1;               // lines searched and shown (at most the root moves)
    uint64_t nodes = 0;            // above 0: stop once all threads searched this many
    int nps = 0;                   // above 0: time is the nodes searched at this rate, not the wall clock
    bool infinite = false;         // no time limit until a stop (analysis, "go infinite", pondering)
    bool ponder = false;           // on the opponent's time
    bool analysis = false;         // every request searches: no book move, no move given unsearched
    Budgets budgets;               // the clock's, applied when the timed search begins
};

// The running search's copy of its limits (the last search's once it ended),
// the budgets it applies and its stop signals; read by every search thread.
// Only a ponder hit changes infinite and pondering while it runs.
struct ActiveLimits {
    int sd = MAX_SEARCH_DEPTH;
    int multipv = 1;
    uint64_t node_limit = 0;
    int nps = 0;
    bool analysis = false;
    std::atomic<bool> infinite{false};
    std::atomic<bool> pondering{false};
    std::atomic<int> search_time{NO_LIMIT};  // normal budget in milliseconds, as the clock gave it
    std::atomic<int> max_time{NO_LIMIT};     // hard budget
    std::atomic<bool> abort_search{false};   // stop as soon as possible
    std::atomic<bool> quit{false};           // the program ends: no statistics
};
extern const ActiveLimits& search_limits;

// How the search reports; the protocol layer fills them in. Every hook is
// called on the main thread.
struct SearchHooks {
    // Waiting input, every poll_interval nodes of the main worker and after
    // each iteration, before the stop rule looks at the clock; may stop the search.
    void (*serve_input)() = nullptr;
    // A new best line at the root (also a move given without a search, with
    // the score known for it); with several lines (multipv) only such a move.
    void (*thinking)(SearchWorker& w, int score) = nullptr;
    // An iteration of several lines is complete: root_state.lines, best first.
    void (*lines)(SearchWorker& w) = nullptr;
    // The main thread begins the root move of this number (1 for the first).
    void (*root_move)(SearchWorker& w, Move m, int number) = nullptr;
    // The end of a search that the program's end did not cut short.
    void (*statistics)(const SearchWorker& w) = nullptr;
    // The side to move has no legal move.
    void (*no_moves)() = nullptr;
    // The book's choice among the legal root moves (in the worker's first
    // entry), or 0 to search; an analysis never asks it.
    Move (*book_move)(SearchWorker& w) = nullptr;
    // A timed search begins with these budgets, at this ply of the game.
    void (*start_clock)(const Budgets& b, int hply) = nullptr;
    // Whether a legal move of the root position may be searched at all
    // (nullptr: every one).
    bool (*root_move_allowed)(const Position& root, Move m) = nullptr;
};
extern SearchHooks search_hooks;

// One principal variation of a search of several lines.
struct RootLine {
    int score;
    HashFlag bound;  // HASH_EXACT, or the bound the score is
    int pv_length;
    Move pv[STACK_SIZE];
};

// The root's state during a search; the hooks read it too.
struct RootState {
    int search_depth = 1;      // the iteration's depth in plies
    int search_start_time = 0;
    int root_score = 0;        // of the latest best root move of a timed search
    int fail_low_count = 0;    // above 0: the normal time limit waits
    bool root_egbb = false;    // the bitbases know the root: they order and filter its moves
    int egbb_ply_limit = 0;    // up to this ply the bitbases are probed after every move
    std::atomic<int> poll_interval{5000};
    // The normal budget the search applies: the clock's, or less for an easy move.
    std::atomic<int> normal_budget{0};
    EasyMove easy_move;
    uint64_t root_node_count[MAX_MOVES];  // nodes of each root move in its latest search
    // Several lines: how many this search has (the limit, at most the root
    // moves), the one being searched, and the lines of the last iteration
    // that completed them all.
    int multipv = 1;
    int pv_index = 0;
    int line_count = 0;
    RootLine lines[MAX_MULTIPV];
    // The line the thinking hook told last: a line is told again only when
    // its depth, score, bound or moves changed.
    int shown_depth = 0;
    RootLine shown;
};
extern const RootState& root_state;

// ---- the front end's calls ----

// The running search (or perft, or bench) ends as soon as it can.
void request_stop();
// The program ends: the search stops and prints no statistics.
void request_quit();
// A new search clears the stop request itself; work outside the search
// (perft, the bench) clears it when it ends.
void clear_stop_request();
// Copies the limits for a search that begins now (find_best_move does).
void begin_limits(const SearchLimits& l);
// A ponder hit: the search is no longer on the opponent's time; with
// budgets (not nullptr) it becomes a timed search with them.
void ponder_hit(const Budgets* timed);
// The root's score and fail-low hold of the last search are forgotten.
void reset_root_scores();

// ---- the search's own access ----
ActiveLimits& search_limits_rw();
// The budgets the running search applies from now on.
void set_budgets(const Budgets& b);
RootState& root_state_rw();

// Every thread looks at a node limit every 64 nodes of its own (input polls
// come too seldom for it), and so at the hard budget when time is counted
// in nodes (nps); the search stops when all threads together have reached it.
bool node_limit_reached(const SearchWorker& w);

#ifdef QUORLEN_NODE_AUDIT
// Test builds count every node in one shared counter, independently of
// the per-worker counters that the statistics add up.
extern std::atomic<uint64_t> audit_nodes;
#endif

// A new best line at the root through the thinking hook, unless it is the
// line told last; with several lines they are told at the end of each
// iteration instead.
void report_root_line(SearchWorker& w, int score);

// The poll of a running search, on the main thread: the interval retuned to
// the node rate, waiting input, then the stop rule of the time manager.
void poll_search(SearchWorker& w);

// Milliseconds since the search began: by the wall clock, or by the nodes of
// all threads at the limits' nps rate (64 bits: a low rate counts far).
int64_t search_elapsed();

// Limits, root state, the history tables and the main block's killers as at
// start-up (the hash tables and their age: reset_hash_tables).
void reset_search_state();
