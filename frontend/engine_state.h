// The engine's settings and its start-up state.
#pragma once
#include <atomic>

struct EngineState {
    int resign_value = 600;  // resign after three moves below -resign_value centipawns
    int pvstyle = 0;         // 0 thinking lines, 1 one summary line per search
    bool use_book = false;
    int multipv = 1;         // "MultiPV": lines a search shows
    int nps = 0;             // "nps": above 0, time is counted in nodes at this rate
    bool log_on = false;
    int start_time = 0;      // get_time_ms at start-up: the log's time base
    // The bitbase loader runs after the configuration file; "protover" waits for it.
    std::atomic<bool> egbb_loader_started{false};
    std::atomic<bool> egbb_loader_done{false};
};
extern EngineState engine;

// Version label of the "myname" feature.
#ifndef QUORLEN_VERSION
#define QUORLEN_VERSION "1.0"
#endif
