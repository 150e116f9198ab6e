// The UCI session: the command table, the options, the position, and the
// input lines at the top level and while a search runs.
#include "frontend/uci.h"
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include "board/notation.h"
#include "book/book_select.h"
#include "eval/bitbase.h"
#include "frontend/bench.h"
#include "frontend/console_commands.h"
#include "frontend/debug_print.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/numbers.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/session.h"
#include "frontend/uci_search.h"
#include "search/search_state.h"
#include "frontend/variant.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {

// The set-up of the game's position as "position" gave it: the same set-up
// again continues the game (no fresh-position time, the book's ply kept).
char setup_text[256] = "";

// Separate from the top level's: the words of the "go" line are in use while
// its search runs.
char poll_line[UCI_LINE_BYTES];
char* poll_words[UCI_MAX_WORDS];

bool same_word(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The words from `from` up to (not including) `stop`, or to the end, joined by one space.
int join_words(char** from, const char* stop, char* out, size_t size) {
    size_t n = 0;
    int k = 0;
    out[0] = 0;
    for (; from[k] && !(stop && same_word(from[k], stop)); k++) {
        int w = snprintf(out + n, size - n, "%s%s", n ? " " : "", from[k]);
        if (w < 0 || (size_t)w >= size - n) break;
        n += (size_t)w;
    }
    return k;
}

// ---- commands ----

void cmd_uci(char**) {
    print_out("id name Quorlen %s\n", QUORLEN_VERSION);
    print_out("id author the Quorlen developers\n");
    print_options(UCI_OPTIONS);
    print_out("uciok\n");
}

void cmd_isready(char**) { print_out("readyok\n"); }

void cmd_ignored(char**) {}

// "setoption name NAME [value VALUE]": both may hold spaces; names in any case.
// A value may be as long as its line (a path); a name longer than any option's
// matches none.
void cmd_setoption(char** args) {
    if (!args[0] || !same_word(args[0], "name")) return;
    char name[256];
    static char value[UCI_LINE_BYTES];
    int k = 1 + join_words(args + 1, "value", name, sizeof(name));
    if (args[k]) join_words(args + k + 1, nullptr, value, sizeof(value));
    else value[0] = 0;
    if (!set_option(UCI_OPTIONS, name, value, [](const char* text) { uci_info("%s", text); }))
        uci_info("unknown option: %s", name);
}

void cmd_ucinewgame(char**) {
    setup_text[0] = 0;
    set_up_game(start_fen);
    game.game_result = GAME_RUNNING;
    game.changes++;
    clear_tables_when_idle();
}

Position trial;

// Sets up `p` from the set-up text and plays the moves; on the first fault,
// the info string that says what was wrong.
bool build_position(Position& p, const char* fen, char** moves, bool report) {
    SetupNote note;
    if (!p.set_fen(fen, &note)) {
        if (report) uci_info("bad FEN (%s): %s", note.error ? note.error : "rejected", fen);
        return false;
    }
    for (int i = 0; moves[i]; i++) {
        Move m = 0;
        if (!parse_move_text(p, moves[i], uci_castling(), &m)) {
            if (report) uci_info("illegal move %s (move %d of the list): position not changed", moves[i], i + 1);
            return false;
        }
        if (p.hply >= MAX_GAME_HPLY) {
            if (report) uci_info("game too long at %s: position not changed", moves[i]);
            return false;
        }
        p.make_move(m);
    }
    if (report && note.dropped_move_number)
        uci_info("move number %d too large, counted from 1", note.dropped_move_number);
    return true;
}

// "position startpos|fen FEN [moves M...]": checked whole on a trial board
// first, so that a fault leaves the previous position.
void cmd_position(char** args) {
    char fen[256];
    char** rest = args;
    static char* no_moves[] = {nullptr};
    if (args[0] && same_word(args[0], "startpos")) {
        snprintf(fen, sizeof(fen), "%s", start_fen);
        rest = args + 1;
    } else if (args[0] && same_word(args[0], "fen")) {
        rest = args + 1 + join_words(args + 1, "moves", fen, sizeof(fen));
    } else {
        uci_info("position needs startpos or fen");
        return;
    }
    char** moves = no_moves;
    if (rest[0] && same_word(rest[0], "moves")) moves = rest + 1;
    else if (rest[0]) {
        uci_info("position: %s is not \"moves\"", rest[0]);
        return;
    }
    if (!build_position(trial, fen, moves, true)) return;
    const bool same_game = setup_text[0] && !strcmp(setup_text, fen);
    const int book_hply = game.book_hply;
    const bool fresh = game.fresh_position;
    build_position(game.position, fen, moves, false);
    snprintf(game.setup_fen, sizeof(game.setup_fen), "%s", fen);
    snprintf(setup_text, sizeof(setup_text), "%s", fen);
    game.book_hply = same_game ? book_hply : game.position.setup_hply;
    game.fresh_position = same_game ? fresh : true;
    game.game_result = GAME_RUNNING;
    game.changes++;
}

void cmd_stop(char**) { uci_stop(); }
void cmd_ponderhit(char**) { uci_ponderhit(); }

void cmd_quit(char**) {
    request_quit();
}

void cmd_go(char** args);

// The bench under UCI: its refusal is an info string, and it waits for a running search.
void cmd_bench(char** args) {
    const int depth = bench_depth_word(args[0]);
    if (args[0] && depth <= 0) {
        uci_info("bench %s: the depth is a number from 1 to %d, not run", args[0], MAX_SEARCH_DEPTH);
        return;
    }
    run_bench(depth ? depth : BENCH_DEFAULT_DEPTH);
}

// What a command does between a "go" and its bestmove.
enum WhenBusy {
    WAITS_FOR_SEARCH,  // held until the search has ended (a second search, the bench)
    RUNS_IN_ORDER,     // at once, unless lines are held before it: then after them
    RUNS_AT_ONCE,      // at once, even past held lines: it concerns the running search or the session
};

struct UciCommand {
    const char* name;
    void (*run)(char** args);
    WhenBusy when_busy;
};

const UciCommand command_table[] = {
    {"uci", cmd_uci, RUNS_IN_ORDER},
    {"isready", cmd_isready, RUNS_AT_ONCE},
    {"setoption", cmd_setoption, RUNS_IN_ORDER},
    {"ucinewgame", cmd_ucinewgame, RUNS_IN_ORDER},
    {"position", cmd_position, RUNS_IN_ORDER},
    {"go", cmd_go, WAITS_FOR_SEARCH},
    {"stop", cmd_stop, RUNS_AT_ONCE},
    {"ponderhit", cmd_ponderhit, RUNS_IN_ORDER},
    {"quit", cmd_quit, RUNS_AT_ONCE},
    {"debug", cmd_ignored, RUNS_IN_ORDER},
    {"register", cmd_ignored, RUNS_IN_ORDER},
    {"bench", cmd_bench, WAITS_FOR_SEARCH},
};

const UciCommand* find_command(const char* word) {
    for (const UciCommand& c : command_table)
        if (!strcmp(c.name, word)) return &c;
    return nullptr;
}

// Lines that must wait for the running search (a second "go", the bench),
// and every later line but those that run at once, are kept in their order
// while input goes on being read: "stop", "isready", "quit" and the end of
// input are always seen. A GUI that floods lines behind a held one loses
// those past the bound, with one line each.
const int MAX_HELD_LINES = 4096;
std::deque<std::string> held_lines;

// The console's commands that work on the main search block wait as "go" does.
WhenBusy when_busy(const char* word) {
    const UciCommand* row = find_command(word);
    if (row) return row->when_busy;
    const ConsoleCommand* console = find_console_command(word);
    return console && console->needs_idle ? WAITS_FOR_SEARCH : RUNS_IN_ORDER;
}

bool must_wait(char** words) { return words[0] && when_busy(words[0]) == WAITS_FOR_SEARCH && uci_busy(); }

void hold(char** words) {
    if (held_lines.size() >= (size_t)MAX_HELD_LINES) {
        uci_info("%s ignored: %d lines already wait for the search", words[0], MAX_HELD_LINES);
        return;
    }
    static char line[UCI_LINE_BYTES];
    join_words(words, nullptr, line, sizeof(line));
    held_lines.emplace_back(line);
}

// Kept when the words must wait or lines already do; a line that waits for
// the search ends an infinite or ponder search.
bool hold_if_busy(char** words) {
    if (!words[0]) return false;
    if (when_busy(words[0]) == RUNS_AT_ONCE) return false;
    if (held_lines.empty() && !must_wait(words)) return false;
    hold(words);
    if (must_wait(words)) uci_command_waits();
    return true;
}

// The held lines that may run now, in order, up to the first that still
// waits for the search (which then ends an infinite or ponder search).
// False when the session ends.
bool run_held_lines() {
    static char line[UCI_LINE_BYTES];
    static char* words[UCI_MAX_WORDS];
    while (!held_lines.empty()) {
        snprintf(line, sizeof(line), "%s", held_lines.front().c_str());
        split_words(line, words, UCI_MAX_WORDS);
        if (must_wait(words)) {
            uci_command_waits();
            return true;
        }
        held_lines.pop_front();
        if (!uci_execute(words)) return false;
    }
    return true;
}

// Infinite and ponder searches answer only after "stop" or "ponderhit":
// the lines until then are served here.
void cmd_go(char** args) {
    if (args[0] && !strcmp(args[0], "perft")) {
        const int depth = perft_depth_word(args[1]);
        if (depth != BAD_DEPTH_WORD) run_perft(depth, PERFT_DIVIDED);
        else if (!args[1]) uci_info("go perft needs a depth from 0 to %d", MAX_SEARCH_DEPTH);
        else uci_info("go perft %s: the depth is a number from 0 to %d, not run", args[1], MAX_SEARCH_DEPTH);
        return;
    }
    uci_go(args);
    static char line[UCI_LINE_BYTES];
    static char* words[UCI_MAX_WORDS];
    while (uci_go_waiting() && !search_limits.quit) {
        if (!run_held_lines()) break;
        if (!uci_go_waiting()) break;
        if (!uci_read_line(line)) {
            uci_stop();  // the end of input: the answer, then the session ends
            break;
        }
        split_words(line, words, UCI_MAX_WORDS);
        if (hold_if_busy(words)) continue;
        if (!uci_execute(words)) break;
    }
    uci_end_go();
}

void refuse_long_line(int limit) { uci_info("input line longer than %d characters: ignored", limit); }

// The input lines that wait while a search or the bench runs: the held ones
// that may run now first, then what has come since.
void serve_input() {
    if (!run_held_lines()) {
        request_stop();
        return;
    }
    while (input_available()) {
        if (!uci_read_line(poll_line)) break;
        split_words(poll_line, poll_words, UCI_MAX_WORDS);
        if (hold_if_busy(poll_words)) continue;
        if (!uci_execute(poll_words)) {
            request_stop();
            return;
        }
    }
    // Nobody is left to wait for the search: it ends as on "stop", its
    // bestmove goes out, then the session ends.
    if (input_at_end()) uci_stop();
}
}  // namespace

bool uci_execute(char** words) {
    if (!words[0]) return !search_limits.quit;
    const UciCommand* row = find_command(words[0]);
    const ConsoleCommand* console = row ? nullptr : find_console_command(words[0]);
    if (console) {
        // The console's commands, as under xboard.
        const char* word = takes_word(*console, words[1]) ? words[1] : nullptr;
        if (console->needs_idle && uci_busy()) uci_info("%s ignored: a search is running", words[0]);
        else if (word || console->word != A_WORD) console->run(word);
    } else if (!row) uci_info("unknown command: %s", words[0]);
    else if (row->when_busy == WAITS_FOR_SEARCH && uci_busy()) uci_info("%s ignored: a search is running", words[0]);
    else row->run(words + 1);
    return !search_limits.quit;
}

bool uci_read_line(char* buf) { return read_input_line(buf); }

bool uci_next_line(char* buf, char** words) {
    if (!held_lines.empty()) {
        snprintf(buf, UCI_LINE_BYTES, "%s", held_lines.front().c_str());
        held_lines.pop_front();
    } else if (!uci_read_line(buf)) {
        return false;
    }
    split_words(buf, words, UCI_MAX_WORDS);
    return true;
}

bool uci_line_held() { return !held_lines.empty(); }

void start_uci_session() {
    install_uci_hooks();
    set_setting_replies(false);
    set_input_server(serve_input);
    set_long_line_refusal(refuse_long_line);
}

void run_uci_session() {
    start_uci_session();
    cmd_uci(nullptr);
    static char line[UCI_LINE_BYTES];
    static char* words[UCI_MAX_WORDS];
    while (!search_limits.quit && uci_next_line(line, words))
        if (!uci_execute(words)) break;
}
