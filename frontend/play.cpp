#include "frontend/play.h"
#include <cstdio>
#include <mutex>
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/game_end.h"
#include "frontend/output.h"
#include "frontend/table_commands.h"
#include "frontend/time_control.h"
#include "frontend/variant.h"
#include "search/clock.h"
#include "search/move_order.h"
#include "search/parallel.h"
#include "search/root_search.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

Deferred deferred;
bool search_running = false;

namespace {
const int MAX_DEFERRED_PONGS = 16;
char deferred_pongs[MAX_DEFERRED_PONGS][32];
int deferred_pong_count = 0;
}  // namespace

void defer_pong(const char* token) {
    if (deferred_pong_count == MAX_DEFERRED_PONGS) answer_deferred_pongs();  // keep them in order
    snprintf(deferred_pongs[deferred_pong_count++], sizeof(deferred_pongs[0]), "%s", token);
}

void answer_deferred_pongs() {
    for (int i = 0; i < deferred_pong_count; i++) print_out("pong %s\n", deferred_pongs[i]);
    deferred_pong_count = 0;
}

namespace {
struct SearchedPosition {
    uint64_t hkey;
    int hply;
    int player;
};

SearchedPosition signature(const Position& p) { return SearchedPosition{p.hkey, p.hply, p.player}; }

// The game is still at the searched position and running, and the move is legal there.
bool may_play(const SearchedPosition& searched, Move m) {
    Position& g = game.position;
    if (game.game_result != 0) return false;
    if (g.hkey != searched.hkey || g.hply != searched.hply || g.player != searched.player) return false;
    if (!g.is_pseudo_legal(m) || !is_legal_after_make(g, m)) return false;
    if (g.hply >= MAX_GAME_HPLY) return false;
    return true;
}

// A search of the game position (after extra_move, to ponder) on the main block.
Move search_main_block(Move extra_move) {
    SearchWorker& b = worker_pool[0];
    b.copy_from(game.position);
    if (extra_move) b.make_move(extra_move);
    b.to_root();
    search_running = true;
    Move m = find_best_move(b);
    search_running = false;
    game.fresh_position = false;
    apply_deferred();
    return m;
}

// Plays the searched move with its resign and draw checks; false when the
// game ended with it (or the engine resigned).
bool play_move(Move best) {
    Position& g = game.position;
    g.make_move(best);
    game.changes++;
    if (root_state.root_score < -engine.resign_value) {
        game.resign_count++;
        if (game.resign_count == 3) {
            print_out("resign\n");
            return false;
        }
    } else {
        game.resign_count = 0;
    }
    game.game_result = check_game_end(g, false);
    if (game.game_result == 3) print_out("offer draw\n");
    print_log("<%012d>", get_time_ms() - engine.start_time);
    char buf[8];
    xboard_move_text(g, best, buf);
    print_out("move %s\n", buf);
    answer_deferred_pongs();
    if (game.game_result != 0) {
        check_game_end(g, true);
        return false;
    }
    return true;
}

// The move to ponder on: the reply of the principal variation, or a search
// for it; 0 when there is none (or a command ended the search for it).
Move ponder_move(bool* searched_again) {
    SearchWorker& b = worker_pool[0];
    *searched_again = false;
    Move ponder_on = 0;
    if (b.stack[0].pv_length > 1) {
        ponder_on = b.stack[0].pv[1];
    } else {
        print_out("Pondering for opponent's move ...\n");
        ponder_on = search_main_block(0);
        *searched_again = true;
    }
    // It must be legal in the game position (the pv may be cut short by a table entry).
    Position& g = game.position;
    if (ponder_on && (!g.is_pseudo_legal(ponder_on) || !is_legal_after_make(g, ponder_on))) ponder_on = 0;
    return ponder_on;
}

// The play step: search when the engine is to move, play the result, then
// ponder; looks again whenever the game changed under a search.
Flow play_step() {
    Move best = 0;
    SearchedPosition searched = {0, 0, 0};
    bool have_move = false;  // a ponder hit turned the ponder search into this move's search
    for (;;) {
        Position& g = game.position;
        if (!have_move) {
            if (g.player != game.engine_side || game.game_result != 0) return FLOW_NEXT;
            game.game_result = check_game_end(g, true);
            if (game.game_result != 0) return FLOW_NEXT;
            if (g.hply >= MAX_GAME_HPLY) {
                // No room left in the history for another move and its search.
                print_out("Error (game too long): no more moves can be played\n");
                return FLOW_NEXT;
            }
            searched = signature(g);
            best = search_main_block(0);
            if (search_limits.quit) return FLOW_RETURN_FALSE;
        }
        have_move = false;
        if (g.player != game.engine_side) return FLOW_NEXT;
        if (!best) return FLOW_NEXT;
        if (!may_play(searched, best)) {
            if (game.game_result != 0) return FLOW_NEXT;
            continue;  // the game changed during the search: look again
        }
        if (!play_move(best)) return FLOW_NEXT;
        if (!game.ponder) return FLOW_NEXT;

        search_limits.pondering = 1;
        bool searched_again;
        Move ponder_on = ponder_move(&searched_again);
        if (searched_again) {
            if (search_limits.quit) return FLOW_RETURN_FALSE;
            if (!search_limits.pondering) continue;
        }
        if (!ponder_on) {
            search_limits.pondering = 0;
            return FLOW_NEXT;
        }
        char lbuf[16];
        move_to_long_algebraic(ponder_on, lbuf);
        print_out("pondering after move [%s]\n", lbuf);
        game.ponder_move = ponder_on;
        search_limits.infinite = 1;
        g.make_move(ponder_on);
        searched = signature(g);
        g.unmake_move();
        best = search_main_block(ponder_on);
        if (search_limits.quit) return FLOW_RETURN_FALSE;
        if (!search_limits.infinite) {
            have_move = true;  // a ponder hit made it a timed search
            continue;
        }
        search_limits.infinite = 0;
        if (!search_limits.pondering) continue;  // ponder miss: search the real position
        search_limits.pondering = 0;
        return FLOW_NEXT;
    }
}

Flow analysis_loop() {
    for (;;) {
        search_limits.infinite = 1;
        search_main_block(0);
        if (search_limits.quit) return FLOW_RETURN_FALSE;
        search_limits.infinite = 0;
        if (!search_limits.abort_search) {
            search_limits.abort_search = true;
            return FLOW_RETURN_TRUE;
        }
        if (!game.analysis) return FLOW_NEXT;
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
    if (d.memory) fit_memory(d.memory_mb);
    if (d.clear_tables) clear_hash_tables();
}

Move run_search() { return search_main_block(0); }

Flow after_command(uint64_t saved_hkey, bool search_wanted) {
    if (game.analysis && search_limits.infinite && game.position.hkey != saved_hkey) return FLOW_RETURN_FALSE;
    if (!search_wanted || game.game_result != 0) return FLOW_NEXT;
    // The search is not re-entrant: a word that wants a search while one
    // runs is recorded and the running search's owner looks again.
    if (search_running) return FLOW_NEXT;
    if (game.analysis) return analysis_loop();
    return play_step();
}

Flow settle_ponder_word(bool legal, Move m) {
    search_limits.pondering = 0;
    if (!search_limits.infinite) return FLOW_RETURN_FALSE;
    if (legal && m == game.ponder_move) {
        print_out("ponder hit\n");
        search_limits.infinite = 0;
        set_time_limits(game.time_control, game.position.hply, game.fresh_position);
        search_limits.search_time = search_limits.search_time + search_elapsed(worker_pool[0]) / 2;
        return FLOW_RETURN_TRUE;
    }
    print_out("ponder miss\n");
    return FLOW_RETURN_FALSE;
}

void print_status_line() {
    SearchWorker& b = worker_pool[0];
    const SearchPly& e = b.stack[0];
    Move current;
    int index;
    {
        // the helpers of a root split take root moves under the root's lock;
        // the last one handed out stands for the move in progress
        std::lock_guard<std::mutex> guard(b.lock);
        index = e.current_index;
        current = e.current_move;
        if (e.gen_stage == STAGE_ROOT && index > 0) current = e.moves[--index];
    }
    char buf[16] = "";
    if (current) move_to_long_algebraic(current, buf);
    print_out("stat01: %d %lld %d %d %d %s\n", search_elapsed(b) / 10, (long long)search_node_count(),
              root_state.search_depth, e.count - 1 - index, e.count, buf);
}
