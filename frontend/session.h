// The session: whether work runs on the main search block, the settings
// that wait for its end (one path for both protocols), and the search of
// the game position that both protocols run.
#pragma once
#include "board/types.h"

// In the order they are applied when the work has ended.
enum PendingKind {
    PENDING_THREADS,
    PENDING_HASH,
    PENDING_PAWN_HASH,
    PENDING_EVAL_HASH,
    PENDING_MEMORY,
    PENDING_CLEAR,
    PENDING_BITBASES,
    PENDING_NNUE,
    PENDING_KINDS
};

struct PendingSetting {
    bool waiting = false;
    long long value = 0;
    void (*apply)(long long value) = nullptr;
};

struct Session {
    bool search_running = false;  // a search, perft or the bench runs on the main search block
    PendingSetting pending[PENDING_KINDS];
};
extern Session session;

// Applies now, or, while work runs, when it has ended; the last value of
// each kind counts.
void when_idle(PendingKind kind, void (*apply)(long long value), long long value = 0);
void apply_pending();
// The hash tables emptied, when idle.
void clear_tables_when_idle();

// Searches the game position (after extra_move, to ponder) on the main
// search block within the limits; what waited is applied by the caller. A
// move of a game (not an analysis) is played at the playing level.
enum SearchPurpose { ANALYSIS_SEARCH, GAME_MOVE_SEARCH };
struct SearchLimits;
Move search_game_position(SearchPurpose purpose, const SearchLimits& limits, Move extra_move = 0);
// Other work on the main search block (perft, the bench): its end applies
// what waited.
void begin_block_work();
void end_block_work();
