// One-time start-up of the engine's tables for the unit tests.
#pragma once
#include "frontend/engine_state.h"
#include "frontend/start_up.h"
#include "search/worker.h"

inline void engine_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    start_up_engine(false);
}

// A worker of its own for a test, with its stack pointer in place.
inline SearchWorker& test_worker() {
    engine_setup();
    static SearchWorker* w = new SearchWorker;
    w->ply = 0;
    w->cur = w->stack;
    return *w;
}
