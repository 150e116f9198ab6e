#include "frontend/xboard_play.h"
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/game_end.h"
#include "frontend/levels.h"
#include "frontend/output.h"
#include "frontend/session.h"
#include "frontend/xboard_thinking.h"
#include "frontend/time_control.h"
#include "frontend/variant.h"
#include "search/clock.h"
#include "search/move_order.h"
#include "search/parallel.h"
#include "search/root_search.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
// Whole tokens, however many pings one search collects.
std::vector<std::string> deferred_pongs;
}  // namespace

void defer_pong(const char* token) { deferred_pongs.emplace_back(token); }

void answer_deferred_pongs() {
    for (const std::string& token : deferred_pongs) print_out("pong %s\n", token.c_str());
    deferred_pongs.clear();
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
    if (game.game_result != GAME_RUNNING) return false;
    if (g.hkey != searched.hkey || g.hply != searched.hply || g.player != searched.player) return false;
    if (!g.is_pseudo_legal(m) || !is_legal_after_make(g, m)) return false;
    if (g.hply >= MAX_GAME_HPLY) return false;
    return true;
}

// A search of the game position (after extra_move, to ponder); what waited
// for it is applied at once.
Move search_main_block(Move extra_move) {
    const Move m =
        search_game_position(game.analysis ? ANALYSIS_SEARCH : GAME_MOVE_SEARCH, xboard_limits(extra_move), extra_move);
    apply_pending();
    return m;
}

// Plays the searched move with its resign and draw checks; false when the
// game ended with it (or the engine resigned).
bool play_move(Move best) {
    Position& g = game.position;
    g.make_move(best);
    game.changes++;
    // a weaker level plays on, as a weaker player would
    if (root_state.root_score < -engine.resign_value && !below_full_strength()) {
        game.resign_count++;
        if (game.resign_count == 3) {
            print_out("resign\n");
            return false;
        }
    } else {
        game.resign_count = 0;
    }
    game.game_result = check_game_end(g, false);
    if (game.game_result == GAME_DRAWN) print_out("offer draw\n");
    // The move's time in the log, in braces: "<...>" stamps only what the GUI sent.
    print_log("{%012d}", get_time_ms() - engine.start_time);
    char buf[8];
    xboard_move_text(g, best, buf);
    print_out("move %s\n", buf);
    answer_deferred_pongs();
    if (game.game_result != GAME_RUNNING) {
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
        print_comment("Pondering for opponent's move ...\n");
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
            if (g.player != game.engine_side || game.game_result != GAME_RUNNING) return FLOW_NEXT;
            game.game_result = check_game_end(g, true);
            if (game.game_result != GAME_RUNNING) return FLOW_NEXT;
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
            if (game.game_result != GAME_RUNNING) return FLOW_NEXT;
            continue;  // the game changed during the search: look again
        }
        if (!play_move(best)) return FLOW_NEXT;
        if (!game.ponder) return FLOW_NEXT;

        game.pondering = true;
        bool searched_again;
        Move ponder_on = ponder_move(&searched_again);
        if (searched_again) {
            if (search_limits.quit) return FLOW_RETURN_FALSE;
            if (!game.pondering) continue;
        }
        if (!ponder_on) {
            game.pondering = false;
            return FLOW_NEXT;
        }
        char lbuf[16];
        move_to_long_algebraic(ponder_on, lbuf);
        print_comment("pondering after move [%s]\n", lbuf);
        game.ponder_move = ponder_on;
        g.make_move(ponder_on);
        searched = signature(g);
        g.unmake_move();
        best = search_main_block(ponder_on);
        if (search_limits.quit) return FLOW_RETURN_FALSE;
        if (!search_limits.infinite) {
            have_move = true;  // a ponder hit made it a timed search
            continue;
        }
        if (!game.pondering) continue;  // ponder miss: search the real position
        game.pondering = false;
        return FLOW_NEXT;
    }
}

Flow analysis_loop() {
    for (;;) {
        search_main_block(0);
        if (search_limits.quit) return FLOW_RETURN_FALSE;
        if (!search_limits.abort_search) {
            request_stop();
            return FLOW_RETURN_TRUE;
        }
        if (!game.analysis) return FLOW_NEXT;
    }
}
}  // namespace

Flow after_command(uint64_t saved_hkey, bool search_wanted) {
    if (game.analysis && session.search_running && search_limits.infinite && game.position.hkey != saved_hkey)
        return FLOW_RETURN_FALSE;
    if (!search_wanted || game.game_result != GAME_RUNNING) return FLOW_NEXT;
    // The search is not re-entrant: a word that wants a search while one
    // runs is recorded and the running search's owner looks again.
    if (session.search_running) return FLOW_NEXT;
    if (game.analysis) return analysis_loop();
    return play_step();
}

Flow settle_ponder_word(bool legal, Move m) {
    game.pondering = false;
    // a usermove during the search for a move to ponder on ends that search
    if (!session.search_running || !search_limits.infinite) return FLOW_RETURN_FALSE;
    if (legal && m == game.ponder_move) {
        print_comment("ponder hit\n");
        const int hply = game.position.hply;
        const TimeControl& tc = game.time_control;
        const Clock c = game_clock(tc, hply, game.fresh_position, tc.sd != MAX_SEARCH_DEPTH, false);
        const Budgets b = time_budgets(c);
        note_move_clock(b, hply, tc.sd);
        const Budgets hit = ponder_hit_budgets(b, search_elapsed());
        ponder_hit(&hit);
        return FLOW_RETURN_TRUE;
    }
    print_comment("ponder miss\n");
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
    print_out("stat01: %lld %lld %d %d %d %s\n", (long long)(search_elapsed() / 10), (long long)search_node_count(),
              root_state.search_depth, e.count - 1 - index, e.count, buf);
}
