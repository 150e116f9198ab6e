#include "frontend/engine_state.h"
#include "book/book_select.h"
#include "frontend/game.h"
#include "frontend/play.h"
#include "search/root_search.h"
#include "search/threads.h"
#include "search/trans_table.h"

EngineState engine;

void fresh_engine_state() {
    engine.resign_value = 600;
    engine.pvstyle = 0;
    engine.log_on = false;
    reset_book_choice();
    deferred = Deferred();
    search_running = false;
    set_threads(1);
    reset_search_state();
    reset_hash_tables();
    reset_game();
}
