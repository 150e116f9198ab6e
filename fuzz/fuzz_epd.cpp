// The EPD runners on arbitrary lines written to a file: the evaluation
// symmetry run and the search run, at depth 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include "frontend/engine_state.h"
#include "search/search_state.h"
#include "frontend/epd.h"
#include "frontend/game.h"
#include "fuzz_common.h"
#include "search/worker.h"

namespace {
std::string epd_name;
// Each line is a search: a few keep one input short.
const int MAX_LINES = 4;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_engine();
    epd_name = fuzz::scratch_path("in.epd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reset_engine();
    game.time_control.sd = 1;
    engine.pvstyle = size & 1;  // both output layouts
    size_t len = 0;
    for (int lines = 0; len < size && lines < MAX_LINES; len++)
        if (data[len] == '\n') lines++;
    if (!fuzz::write_file(epd_name, data, len)) fuzz::fail("cannot write", epd_name.c_str());
    if (!run_eval_file(epd_name.c_str())) fuzz::fail("runeval asked to quit", nullptr);
    fuzz::check_consistent(game.position, "after run_eval_file");
    if (!run_search_file(epd_name.c_str())) fuzz::fail("runsearch asked to quit", nullptr);
    fuzz::check_consistent(game.position, "after run_search_file");
    return 0;
}
