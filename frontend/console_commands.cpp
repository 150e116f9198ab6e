#include "frontend/console_commands.h"
#include <cstring>
#include "frontend/bench.h"
#include "frontend/debug_print.h"
#include "frontend/game.h"
#include "frontend/output.h"

namespace {
void board(const char*) { print_position(game.position); }
void moves(const char*) { print_moves(game.position); }
void history(const char*) { print_history(game.position); }
void score(const char*) { print_static_score(game.position); }

void perft(const char* word) {
    const int depth = perft_depth_word(word);
    if (depth == BAD_DEPTH_WORD) print_out("Error (bad depth): perft %s\n", word);
    else run_perft(depth, PERFT_DOTS);
}

void bench(const char* word) {
    const int depth = word ? bench_depth_word(word) : 0;
    if (word && depth <= 0) {
        print_out("Error (bad depth): bench %s\n", word);
        return;
    }
    run_bench(depth ? depth : BENCH_DEFAULT_DEPTH);
}

const ConsoleCommand console_table[] = {
    {"bench", A_NUMBER, true, bench, "bench [depth] -- Count the nodes of the bench positions' searches."},
    {"d", NO_WORD, false, board, "d -- Debugging command to print the current board."},
    {"eval", NO_WORD, false, score, "eval -- The evaluation function on the current position, as score."},
    {"history", NO_WORD, false, history, "history -- Debugging command to print game history."},
    {"moves", NO_WORD, false, moves, "moves -- Debugging command to print all possible moves for the current board."},
    {"perft", A_WORD, true, perft, "perft -- perft <depth> performs a move generation count to <depth>."},
    {"score", NO_WORD, false, score, "score -- score runs the evaluation function on the current position."},
};
}  // namespace

const ConsoleCommand* find_console_command(const char* name) {
    for (const ConsoleCommand& c : console_table)
        if (!strcmp(c.name, name)) return &c;
    return nullptr;
}

bool takes_word(const ConsoleCommand& c, const char* next) {
    if (!next || c.word == NO_WORD) return false;
    return c.word == A_WORD || bench_depth_word(next) != 0;
}

void print_console_help() {
    for (const ConsoleCommand& c : console_table) print_out("%s\n", c.help);
}
