// Global settings and game state driven by the commands.
#pragma once
#include <atomic>
#include "board/types.h"

const int NO_LIMIT = 0x1000000;

// The clock settings; the budgets computed from them and the depth limit
// are the search's (SearchLimits).
struct TimeControl {
    int mps = 30;
    int inc = 0;
    int time = 60000;
    int otim = 60000;
    int st = NO_LIMIT;
};

struct EngineState {
    int engine_side = 1;
    int game_result = 0;
    bool ponder = false;
    bool analysis = false;
    Move ponder_move = 0;
    int resign_value = 600;
    int resign_count = 0;
    int pvstyle = 0;
    bool use_book = false;
    bool log_on = false;
    int start_time = 0;
    TimeControl time_control;
    char setup_fen[256] = "";   // the text of the game position's last set-up
    int book_hply = 0;          // the book is consulted up to six plies after it
    bool fresh_position = false;  // set up and not yet searched: the first move gets more time
    // The bitbase loader runs after the configuration file; "protover" waits for it.
    std::atomic<bool> egbb_loader_started{false};
    std::atomic<bool> egbb_loader_done{false};
};

extern EngineState engine;

// Version label of the "myname" feature.
#ifndef QUORLEN_VERSION
#define QUORLEN_VERSION "1.0"
#endif
