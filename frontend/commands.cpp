// The command interpreter: a stream of words, each command taking the
// words after it as its arguments.
#include "frontend/commands.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include "book/book.h"
#include "eval/bitbase.h"
#include "eval/evaluate.h"
#include "frontend/debug_print.h"
#include "frontend/engine_state.h"
#include "frontend/epd.h"
#include "frontend/game_end.h"
#include "frontend/help_text.h"
#include "board/notation.h"
#include "frontend/game.h"
#include "frontend/output.h"
#include "search/root_search.h"
#include "search/search_params.h"
#include "frontend/play.h"
#include "frontend/table_commands.h"
#include "search/perft.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

EngineState engine;

namespace {
// Base-10 integer with a sign, stopping at the first non-digit; 0 for a non-number.
long long read_number(const char* text) {
    if (!text) return 0;
    errno = 0;
    long long v = strtoll(text, nullptr, 10);
    return v;
}

int clamp_int(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

// Clock values in milliseconds stay far enough inside an int that the time
// budgets (a share plus the increment, doubled) cannot overflow.
const long long MAX_CLOCK_MS = 1LL << 30;
const long long MAX_INCREMENT_MS = 1LL << 28;
const long long MAX_MOVES_PER_SESSION = 10000;
const long long MAX_DEPTH_SETTING = 999;

// A number of a command, clamped to what the engine holds; one line says so.
long long read_in_range(const char* cmd, const char* text, long long lo, long long hi) {
    long long v = read_number(text);
    if (v < lo || v > hi) {
        long long used = v < lo ? lo : hi;
        print_out("Error (value out of range): %s %s, using %lld\n", cmd, text, used);
        return used;
    }
    return v;
}

// A command's argument count: how many of the wanted words are there.
int available(char** words, int i, int wanted) {
    int n = 0;
    while (n < wanted && words[i + 1 + n]) n++;
    return n;
}

// While a search other than an analysis runs, a change of the game or of
// the side the engine plays makes its result useless: end it.
void game_changed_under_search() {
    game_changes++;
    if (search_running && !engine.analysis) {
        search_limits.abort_search = true;
        search_limits.pondering = 0;
    }
}

void clear_tables_now_or_later() {
    if (search_running) deferred.clear_tables = true;
    else clear_hash_tables();
}

void print_help() {
    for (int i = 0; i < help_text_count; i++) print_out("%s\n", help_texts[i]);
}

void cmd_level(char** a) {
    TimeControl& tc = engine.time_control;
    tc.mps = (int)read_in_range("level", a[0], -MAX_MOVES_PER_SESSION, MAX_MOVES_PER_SESSION);
    const char* colon = strchr(a[1], ':');
    long long base;
    if (colon && colon[1] >= '0' && colon[1] <= '9') {
        long long minutes = read_in_range("level", a[1], 0, MAX_CLOCK_MS / 60000);
        long long seconds = read_in_range("level", colon + 1, 0, MAX_CLOCK_MS / 1000);
        base = minutes * 60000 + seconds * 1000;
        if (base > MAX_CLOCK_MS) base = MAX_CLOCK_MS;
    } else {
        base = read_in_range("level", a[1], 0, MAX_CLOCK_MS / 60000) * 60000;
    }
    tc.time = (int)base;
    tc.inc = (int)(read_in_range("level", a[2], 0, MAX_INCREMENT_MS / 1000) * 1000);
    tc.otim = tc.time;
    tc.st = NO_LIMIT;
    search_limits.sd = MAX_SEARCH_DEPTH;
}

void cmd_score() {
    SearchWorker& g = *game_position;
    if (g.all_man_count > 5 || !egbb_loaded) {
        g.ply = 0;
        g.cur = g.stack;
        g.slot = 0;
        g.cur->alpha = -INF_SCORE;
        g.cur->beta = INF_SCORE;
        print_out("score = %d\n", evaluate(g, EVAL_FULL));
        return;
    }
    int v = 0;
    probe_bitbase(g, &v);
    print_out("bitbase_score = %d\n", v);
}

// Input is served during a perft as during a search ("?" ends it, "quit"
// too); it runs on a copy, so the commands may change the game meanwhile.
bool perft_keep_going() {
    execute_waiting_input();
    return !search_limits.abort_search;
}

void cmd_perft(int depth) {
    if (search_running) {
        print_out("Error (busy): perft\n");
        return;
    }
    SearchWorker& b = worker_pool[0];
    copy_position(b, *game_position);
    b.ply = 0;
    b.cur = b.stack;
    search_limits.abort_search = false;
    search_running = true;
    clock_t t0 = clock();
    uint64_t n = perft(b, depth, perft_keep_going, [] { print_out("."); });
    clock_t t1 = clock();
    search_running = false;
    search_limits.abort_search = false;
    apply_deferred();
    if (search_limits.quit) return;
    print_out("\nnodes %lld\n", (long long)n);
    print_out("time %.2f sec\n", (double)(t1 - t0) / CLOCKS_PER_SEC);
}

void cmd_threads(long long n) {
    if (n > MAX_THREADS) n = MAX_THREADS;
    if (n < 1) n = 1;
    if (search_running) {
        deferred.threads = true;
        deferred.thread_n = (int)n;
        return;
    }
    change_thread_count((int)n);
}

// A typed word that is no command: a move of the game position.
bool play_typed_move(const char* word, Move* played) {
    SearchWorker& g = *game_position;
    g.ply = 0;
    g.cur = g.stack;
    Move m = parse_coordinate_move(word);
    if (!m || !match_legal_move(g, &m)) {
        print_out("Error (unknown command): %s\n", word);
        return false;
    }
    if (g.hply >= MAX_GAME_HPLY) {
        print_out("Error (game too long): %s\n", word);
        return false;
    }
    g.make_move(m);
    game_changes++;
    *played = m;
    return true;
}
}  // namespace

bool run_commands(char** words) {
    const uint64_t saved_hkey = game_position->hkey;
    TimeControl& tc = engine.time_control;
    int i = 0;
    while (words[i]) {
        if (search_limits.quit) return false;
        const char* w = words[i];
        char** args = words + i + 1;
        bool search_wanted = false;
        bool after = true;
        int used = 0;  // argument words consumed
#define IS(name) (strcmp(w, name) == 0)
#define NEED(n)                                \
    used = available(words, i, n);             \
    if (used < (n)) goto next_command;
        if (IS("protover")) {
            used = available(words, i, 1);
            print_out("feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 myname=\"Quorlen_%s\"\n",
                      QUORLEN_VERSION);
            while (engine.egbb_loader_started && !engine.egbb_loader_done)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            print_out("feature done=1\n");
        } else if (IS("xboard") || IS("computer") || IS("post") || IS("nopost") || IS("random")) {
        } else if (IS("accepted") || IS("rejected")) {
            used = available(words, i, 1);
        } else if (IS("name")) {
            NEED(1);
            print_out("Hello %s!\n", args[0]);
        } else if (IS("?")) {
            search_limits.abort_search = true;
        } else if (IS(".")) {
            if (!search_limits.abort_search && search_running) print_status_line();
        } else if (IS("st")) {
            NEED(1);
            search_limits.sd = MAX_SEARCH_DEPTH;
            tc.st = (int)(read_in_range("st", args[0], 0, MAX_CLOCK_MS / 1000) * 1000);
        } else if (IS("sd")) {
            NEED(1);
            tc.st = NO_LIMIT;
            search_limits.sd = (int)read_in_range("sd", args[0], 0, MAX_DEPTH_SETTING);
        } else if (IS("level")) {
            NEED(3);
            cmd_level(args);
        } else if (IS("time")) {
            NEED(1);
            tc.time = (int)(read_in_range("time", args[0], -MAX_CLOCK_MS / 10, MAX_CLOCK_MS / 10) * 10);
        } else if (IS("otim")) {
            NEED(1);
            tc.otim = (int)(read_in_range("otim", args[0], -MAX_CLOCK_MS / 10, MAX_CLOCK_MS / 10) * 10);
        } else if (IS("hard")) {
            engine.ponder = true;
        } else if (IS("easy")) {
            engine.ponder = false;
        } else if (IS("force")) {
            engine.engine_side = 2;
            if (search_running && search_limits.pondering) game_changed_under_search();
        } else if (IS("go")) {
            engine.engine_side = game_position->player;
            search_wanted = true;
            if (search_running && search_limits.pondering) game_changed_under_search();
        } else if (IS("analyze")) {
            engine.analysis = true;
            search_wanted = true;
        } else if (IS("exit")) {
            engine.analysis = false;
            if (search_running && search_limits.infinite) return false;
            after = false;
        } else if (IS("new")) {
            clear_tables_now_or_later();
            set_up_start();
            engine.game_result = 0;
            engine.engine_side = 1;
            game_changed_under_search();
        } else if (IS("setboard")) {
            used = available(words, i, 6);
            if (used < 4) {
                print_out("Error (setboard needs a FEN of at least four fields)\n");
                goto next_command;
            }
            char fen[256];
            size_t n = 0;
            bool cut = false;
            for (int k = 0; k < used; k++) {
                size_t len = strlen(args[k]);
                if (n + len + 1 > 255) {
                    cut = true;
                    break;
                }
                memcpy(fen + n, args[k], len);
                n += len;
                fen[n++] = ' ';
            }
            fen[n] = 0;
            if (cut) print_out("Error (FEN longer than 255 characters, cut): %s\n", fen);
            clear_tables_now_or_later();
            if (set_up_game(fen)) {
                engine.game_result = 0;
                game_changed_under_search();
            }
        } else if (IS("undo") || IS("remove")) {
            int n = IS("undo") ? 1 : 2;
            for (int k = 0; k < n; k++) {
                if (game_position->hply > game_position->setup_hply) {
                    game_position->unmake_move();
                    game_changed_under_search();
                }
            }
        } else if (IS("result")) {
            search_limits.abort_search = true;
            used = available(words, i, 256);
            engine.game_result = 0;
            if (used > 0) {
                if (!strcmp(args[0], "1-0")) engine.game_result = 1;
                else if (!strcmp(args[0], "0-1")) engine.game_result = 2;
                else if (!strcmp(args[0], "1/2-1/2")) engine.game_result = 3;
            }
            print_game_record(*game_position, engine.setup_fen);
        } else if (IS("quit")) {
            print_out("Bye Bye\n");
            search_limits.quit = true;
            return false;
        } else if (IS("ht") || IS("pht") || IS("eht")) {
            NEED(1);
            long long mb = read_number(args[0]);
            if (search_running) {
                if (IS("ht")) { deferred.ht = true; deferred.ht_mb = mb; }
                else if (IS("pht")) { deferred.pht = true; deferred.pht_mb = mb; }
                else { deferred.eht = true; deferred.eht_mb = mb; }
            } else {
                resize_hash_table(IS("ht") ? HT_COMMAND : (IS("pht") ? PHT_COMMAND : EHT_COMMAND), mb);
            }
        } else if (IS("resign")) {
            NEED(1);
            engine.resign_value = (int)read_in_range("resign", args[0], -INF_SCORE, INF_SCORE);
        } else if (IS("mt") || IS("cores")) {
            NEED(1);
            cmd_threads(read_number(args[0]));
        } else if (IS("egbb_path")) {
            NEED(1);
            if (strlen(args[0]) > 255) print_out("Error (egbb_path longer than 255 characters, cut)\n");
            snprintf(bitbase_settings.egbb_path, sizeof(bitbase_settings.egbb_path), "%s", args[0]);
        } else if (IS("egbb_cache_size")) {
            NEED(1);
            bitbase_settings.egbb_cache_size = clamp_int(read_number(args[0]));
        } else if (IS("egbb_load_type")) {
            NEED(1);
            bitbase_settings.egbb_load_type = clamp_int(read_number(args[0]));
        } else if (IS("book")) {
            used = available(words, i, 1);
            if (used == 0) {
                if (engine.use_book) book_list(*game_position, print_out);
            } else if (!strcmp(args[0], "on")) {
                engine.use_book = true;
            } else if (!strcmp(args[0], "off")) {
                engine.use_book = false;
            }
        } else if (IS("build")) {
            NEED(5);
            if (search_running) {
                print_out("Error (busy): build\n");
            } else {
                int color = !strcmp(args[4], "white") ? 1 : (!strcmp(args[4], "black") ? 0 : 2);
                build_book(args[0], args[1], clamp_int(read_number(args[2])), clamp_int(read_number(args[3])), color, print_out);
                game_changes++;
            }
        } else if (IS("merge")) {
            NEED(5);
            if (search_running) print_out("Error (busy): merge\n");
            else merge_books(args[0], args[1], args[2], atof(args[3]), atof(args[4]), print_out);
        } else if (IS("log")) {
            NEED(1);
            if (!strcmp(args[0], "on")) engine.log_on = true;
            else if (!strcmp(args[0], "off")) engine.log_on = false;
        } else if (IS("help")) {
            print_help();
        } else if (IS("d")) {
            print_board(*game_position);
        } else if (IS("mirror")) {
            mirror_game();
            game_changed_under_search();
        } else if (IS("history")) {
            print_history(*game_position);
        } else if (IS("moves")) {
            game_position->ply = 0;
            game_position->cur = game_position->stack;
            print_moves(*game_position);
        } else if (IS("pvstyle")) {
            NEED(1);
            engine.pvstyle = clamp_int(read_number(args[0]));
        } else if (IS("perft")) {
            NEED(1);
            cmd_perft(clamp_int(read_number(args[0])));
        } else if (IS("score")) {
            cmd_score();
        } else if (IS("runeval") || IS("runsearch")) {
            NEED(1);
            if (search_running) {
                print_out("Error (busy): %s\n", w);
            } else {
                bool go_on = IS("runeval") ? run_eval_file(args[0]) : run_search_file(args[0]);
                if (!go_on) return false;
            }
        } else {
            // Not a command: a move.
            Move m = 0;
            bool legal = play_typed_move(w, &m);
            search_wanted = legal;
            if (legal && search_running && !search_limits.pondering && !engine.analysis) {
                // The engine was thinking on the position before this move.
                search_limits.abort_search = true;
            }
            if (search_limits.pondering) {
                Flow f = settle_ponder_word(legal, m);
                if (f == FLOW_RETURN_FALSE) return false;
                if (f == FLOW_RETURN_TRUE) return true;
                after = false;
            }
        }
    next_command:
#undef IS
#undef NEED
        i += 1 + used;
        if (after) {
            Flow f = after_command(saved_hkey, search_wanted);
            if (f == FLOW_RETURN_FALSE) return false;
            if (f == FLOW_RETURN_TRUE) return true;
        }
    }
    return true;
}
