#include "frontend/start_up.h"
#include "board/tables.h"
#include "book/book.h"
#include "book/book_select.h"
#include "eval/bitbase.h"
#include "eval/pcsq.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/levels.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/session.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

void start_up_engine(bool open_the_book) {
    create_workers();
    thread_pool.start();
    egbb_loaded = 0;
    init_line_table();
    init_bitboard_tables();
    if (open_the_book) engine.use_book = open_book(print_out);
    init_pcsq();
    reset_game();
}

void fresh_engine_state() {
    engine.resign_value = 600;
    engine.pvstyle = 0;
    engine.log_on = false;
    engine.multipv = 1;
    engine.nps = 0;
    set_setting_replies(true);
    set_comment_form(false);
    reset_book_choice();
    level_settings = LevelSettings();
    session = Session();
    thread_pool.resize(1);
    reset_search_state();
    reset_hash_tables();
    reset_game();
}
