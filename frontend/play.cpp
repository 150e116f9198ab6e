#include "frontend/play.h"
#include "frontend/commands.h"
#include "frontend/engine_state.h"
#include "frontend/game_end.h"
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/output.h"
#include "search/clock.h"
#include "frontend/table_commands.h"
#include "frontend/time_control.h"
#include "search/root_search.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

Deferred deferred;
uint64_t game_changes = 0;
bool search_running = false;

namespace {
struct SearchedPosition {
    uint64_t hkey;
    int hply;
    int player;
};

SearchedPosition signature(const SearchWorker& w) { return SearchedPosition{w.hkey, w.hply, w.player}; }

// The game is still at the searched position and running, and the move is legal there.
bool may_play(const SearchedPosition& searched, Move m) {
    SearchWorker& g = *game_position;
    if (engine.game_result != 0) return false;
    if (g.hkey != searched.hkey || g.hply != searched.hply || g.player != searched.player) return false;
    if (!g.is_pseudo_legal(m) || !is_legal_after_make(g, m)) return false;
    if (g.hply >= MAX_GAME_HPLY) return false;
    return true;
}

Move search_main_block(Move extra_move) {
    SearchWorker& b = worker_pool[0];
    copy_position(b, *game_position);
    if (extra_move) b.make_move(extra_move);
    b.ply = 0;
    b.cur = b.stack;
    search_running = true;
    Move m = find_best_move(b);
    search_running = false;
    engine.fresh_position = false;
    apply_deferred();
    return m;
}


// The play step from its step 1; loops when a search's game changed under it.
Flow play_step() {
    TimeControl& tc = engine.time_control;
    for (;;) {
        SearchWorker& g = *game_position;
        if (g.player != engine.engine_side || engine.game_result != 0) return FLOW_NEXT;
        engine.game_result = check_game_end(g, true);
        if (engine.game_result != 0) return FLOW_NEXT;
        if (g.hply >= MAX_GAME_HPLY) {
            // No room left in the history for another move and its search.
            print_out("Error (game too long): no more moves can be played\n");
            return FLOW_NEXT;
        }
        SearchedPosition searched = signature(g);
        Move best = search_main_block(0);
        if (search_limits.quit) return FLOW_RETURN_FALSE;
    have_move:
        if (game_position->player != engine.engine_side) return FLOW_NEXT;
        if (!best) return FLOW_NEXT;
        if (!may_play(searched, best)) {
            if (engine.game_result != 0) return FLOW_NEXT;
            continue;  // the game changed during the search: look again
        }
        game_position->make_move(best);
        game_changes++;
        if (root_state.root_score < -engine.resign_value) {
            engine.resign_count++;
            if (engine.resign_count == 3) {
                print_out("resign\n");
                return FLOW_NEXT;
            }
        } else {
            engine.resign_count = 0;
        }
        engine.game_result = check_game_end(*game_position, false);
        if (engine.game_result == 3) print_out("offer draw\n");
        print_log("<%012d>", get_time_ms() - engine.start_time);
        char buf[8];
        move_to_coordinate(best, buf);
        print_out("move %s\n", buf);
        if (engine.game_result != 0) {
            check_game_end(*game_position, true);
            return FLOW_NEXT;
        }
        if (!engine.ponder) return FLOW_NEXT;

        // Ponder step.
        search_limits.pondering = 1;
        SearchWorker& b = worker_pool[0];
        Move ponder_on = 0;
        if (b.stack[0].pv_length > 1) {
            ponder_on = b.stack[0].pv[1];
        } else {
            print_out("Pondering for opponent's move ...\n");
            ponder_on = search_main_block(0);
            if (search_limits.quit) return FLOW_RETURN_FALSE;
            if (!search_limits.pondering) continue;
        }
        // The move must be legal in the game position (the pv may be cut short by a table entry).
        if (ponder_on && (!game_position->is_pseudo_legal(ponder_on) || !is_legal_after_make(*game_position, ponder_on)))
            ponder_on = 0;
        if (!ponder_on) {
            search_limits.pondering = 0;
            return FLOW_NEXT;
        }
        char lbuf[16];
        move_to_long_algebraic(ponder_on, lbuf);
        print_out("pondering after move [%s]\n", lbuf);
        engine.ponder_move = ponder_on;
        search_limits.infinite = 1;
        game_position->make_move(ponder_on);
        searched = signature(*game_position);
        game_position->unmake_move();
        best = search_main_block(ponder_on);
        if (search_limits.quit) return FLOW_RETURN_FALSE;
        if (!search_limits.infinite) goto have_move;  // a ponder hit made it a timed search
        search_limits.infinite = 0;
        if (!search_limits.pondering) continue;  // ponder miss: search the real position
        search_limits.pondering = 0;
        return FLOW_NEXT;
    }
}

Flow analysis_loop() {
    TimeControl& tc = engine.time_control;
    for (;;) {
        search_limits.infinite = 1;
        search_main_block(0);
        if (search_limits.quit) return FLOW_RETURN_FALSE;
        search_limits.infinite = 0;
        if (!search_limits.abort_search) {
            search_limits.abort_search = true;
            return FLOW_RETURN_TRUE;
        }
        if (!engine.analysis) return FLOW_NEXT;
    }
}
}  // namespace

void apply_deferred() {
    Deferred d = deferred;
    deferred = Deferred();
    if (d.threads) change_thread_count(d.thread_n);
    if (d.ht) resize_hash_table(HT_COMMAND, d.ht_mb);
    if (d.pht) resize_hash_table(PHT_COMMAND, d.pht_mb);
    if (d.eht) resize_hash_table(EHT_COMMAND, d.eht_mb);
    if (d.clear_tables) clear_hash_tables();
}

Move run_search() { return search_main_block(0); }

Flow after_command(uint64_t saved_hkey, bool search_wanted) {
    TimeControl& tc = engine.time_control;
    if (engine.analysis && search_limits.infinite && game_position->hkey != saved_hkey) return FLOW_RETURN_FALSE;
    if (!search_wanted || engine.game_result != 0) return FLOW_NEXT;
    // The search is not re-entrant: a word that wants a search while one
    // runs is recorded and the running search's owner looks again.
    if (search_running) return FLOW_NEXT;
    if (engine.analysis) return analysis_loop();
    return play_step();
}

Flow settle_ponder_word(bool legal, Move m) {
    TimeControl& tc = engine.time_control;
    search_limits.pondering = 0;
    if (!search_limits.infinite) return FLOW_RETURN_FALSE;
    if (legal && m == engine.ponder_move) {
        print_out("ponder hit\n");
        search_limits.infinite = 0;
        set_time_limits(tc, game_position->hply);
        search_limits.search_time = search_limits.search_time + (get_time_ms() - root_state.search_start_time) / 2;
        return FLOW_RETURN_TRUE;
    }
    print_out("ponder miss\n");
    return FLOW_RETURN_FALSE;
}

void print_status_line() {
    SearchWorker& b = worker_pool[0];
    const SearchPly& e = b.stack[0];
    char buf[16] = "";
    if (e.current_move) move_to_long_algebraic(e.current_move, buf);
    print_out("stat01: %d %lld %d %d %d %s\n", (get_time_ms() - root_state.search_start_time) / 10, (long long)b.nodes, root_state.search_depth,
              e.count - 1 - e.current_index, e.count, buf);
}
