#include "frontend/epd.h"
#include <cstdio>
#include <cstring>
#include "eval/evaluate.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/output.h"
#include "frontend/session.h"
#include "frontend/xboard_thinking.h"
#include "search/search_params.h"
#include "search/search_state.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
const char* const table_header =
    "\n\t\tNodes     Time      NPS      splits     bad\n\t\t=====     ====      ===      ======     ===\n";

// Reads the FEN of one EPD line (its first four words); false for a line
// with fewer fields, which is skipped.
bool epd_fen(char* line, char* fen) {
    char* words[256];
    size_t len = strlen(line);
    if (len > 0) line[len - 1] = 0;
    int n = split_words(line, words, 256) - 1;
    if (n < 4) return false;
    snprintf(fen, 256, "%s %s %s %s ", words[0], words[1], words[2], words[3]);
    return true;
}

// Lines of any length: a long line is read whole and only its start is used.
bool read_epd_line(FILE* f, char* buf) {
    if (!fgets(buf, 256, f)) return false;
    size_t len = strlen(buf);
    if (len == 255 && buf[254] != '\n') {
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
        buf[254] = '\n';
    }
    return true;
}

bool run_file(const char* name, bool search) {
    FILE* f = fopen(name, "r");
    if (!f) {
        print_out("epd file not found!\n");
        return true;
    }
    if (engine.pvstyle == 1) print_out("%s", table_header);
    else print_out("******************************************\n");
    char line[256], fen[256];
    int counter = 0;
    while (read_epd_line(f, line)) {
        if (!epd_fen(line, fen)) continue;
        counter++;
        if (!set_up_game(fen)) continue;
        game.changes++;
        if (!search) {
            int sc = evaluate_position(game.position);
            mirror_game();
            int sc1 = evaluate_position(game.position);
            if (sc == sc1) {
                print_out("*%d* %d\n", counter, sc);
            } else {
                print_out("*****WRONG RESULT*****\n");
                print_out("[ %s ] \nsc = %6d sc1 = %6d\n", fen, sc, sc1);
                print_out("**********************\n");
            }
        } else {
            clear_hash_tables();
            search_game_position(ANALYSIS_SEARCH, xboard_limits());
            apply_pending();
            if (search_limits.quit) {
                fclose(f);
                return false;
            }
            if (engine.pvstyle != 1) print_out("********** %d ************\n", counter);
        }
    }
    set_up_start();
    game.changes++;
    fclose(f);
    return true;
}
}  // namespace

bool run_eval_file(const char* name) { return run_file(name, false); }
bool run_search_file(const char* name) { return run_file(name, true); }
