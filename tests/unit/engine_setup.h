// One-time start-up of the engine's tables for the unit tests.
#pragma once
#include "board/tables.h"
#include "eval/pcsq.h"
#include "search/threads.h"
#include "search/worker.h"

inline void engine_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    init_line_table();
    init_bitboard_tables();
    init_pcsq();
    create_workers();
    init_threads();
}

// A worker of its own for a test, with its stack pointer in place.
inline SearchWorker& test_worker() {
    engine_setup();
    static SearchWorker* w = new SearchWorker;
    w->ply = 0;
    w->cur = w->stack;
    return *w;
}
