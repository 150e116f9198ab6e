// The UCI session: the command table, the options, the position, and the
// input lines at the top level and while a search runs.
#include "frontend/uci.h"
#include <strings.h>
#include <cstdio>
#include <cstring>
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
void cmd_setoption(char** args) {
    if (!args[0] || !same_word(args[0], "name")) return;
    char name[256], value[UCI_LINE_BYTES];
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

struct UciCommand {
    const char* name;
    void (*run)(char** args);
    bool when_busy;  // may run between a "go" and its bestmove
};

const UciCommand command_table[] = {
    {"uci", cmd_uci, true},
    {"isready", cmd_isready, true},
    {"setoption", cmd_setoption, true},
    {"ucinewgame", cmd_ucinewgame, true},
    {"position", cmd_position, true},
    {"go", cmd_go, false},
    {"stop", cmd_stop, true},
    {"ponderhit", cmd_ponderhit, true},
    {"quit", cmd_quit, true},
    {"debug", cmd_ignored, true},
    {"register", cmd_ignored, true},
};

const UciCommand* find_command(const char* word) {
    for (const UciCommand& c : command_table)
        if (!strcmp(c.name, word)) return &c;
    return nullptr;
}

// A line that must wait for the running search (a second "go", the bench)
// is kept, and no input after it is read, until the search has ended.
char held_line[UCI_LINE_BYTES];
bool line_held = false;

// Kept when the words must wait; an infinite or ponder search then ends.
bool hold_if_busy(char** words) {
    if (!words[0] || !uci_busy()) return false;
    const UciCommand* row = find_command(words[0]);
    const ConsoleCommand* console = row ? nullptr : find_console_command(words[0]);
    if (row ? row->when_busy : !(console && console->needs_idle)) return false;
    join_words(words, nullptr, held_line, sizeof(held_line));
    line_held = true;
    uci_command_waits();
    return true;
}

// Infinite and ponder searches answer only after "stop" or "ponderhit":
// the lines until then are served here.
void cmd_go(char** args) {
    if (args[0] && !strcmp(args[0], "perft")) {
        run_perft(bench_depth_word(args[1]), PERFT_DIVIDED);
        return;
    }
    uci_go(args);
    static char line[UCI_LINE_BYTES];
    static char* words[UCI_MAX_WORDS];
    while (uci_go_waiting() && !search_limits.quit && !line_held) {
        if (!uci_read_line(line)) {
            uci_stop();  // the end of input: the answer, then the session ends
            break;
        }
        split_words(line, words, UCI_MAX_WORDS);
        if (hold_if_busy(words)) break;
        if (!uci_execute(words)) break;
    }
    uci_end_go();
}

// The input lines that wait while a search or the bench runs.
void serve_input() {
    while (!line_held && input_available()) {
        if (!uci_read_line(poll_line)) break;
        split_words(poll_line, poll_words, UCI_MAX_WORDS);
        if (hold_if_busy(poll_words)) break;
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
    else if (!row->when_busy && uci_busy()) uci_info("%s ignored: a search is running", words[0]);
    else row->run(words + 1);
    return !search_limits.quit;
}

bool uci_read_line(char* buf) {
    if (!read_input_line(buf, UCI_LINE_BYTES)) return false;
    size_t n = strlen(buf);
    if (n + 1 < (size_t)UCI_LINE_BYTES || buf[n - 1] == '\n') return true;
    // Too long for any command: its pieces are dropped up to the line's end.
    static char rest[UCI_LINE_BYTES];
    bool more = true;
    while (more && read_input_line(rest, UCI_LINE_BYTES)) {
        size_t k = strlen(rest);
        more = k > 0 && rest[k - 1] != '\n';
    }
    uci_info("input line longer than %d characters: ignored", UCI_LINE_BYTES - 1);
    buf[0] = 0;
    return true;
}

bool uci_next_line(char* buf, char** words) {
    if (line_held) {
        memcpy(buf, held_line, sizeof(held_line));
        line_held = false;
    } else if (!uci_read_line(buf)) {
        return false;
    }
    split_words(buf, words, UCI_MAX_WORDS);
    return true;
}

bool uci_line_held() { return line_held; }

void start_uci_session() {
    install_uci_hooks();
    set_setting_replies(false);
    set_input_server(serve_input);
}

void run_uci_session() {
    start_uci_session();
    cmd_uci(nullptr);
    static char line[UCI_LINE_BYTES];
    static char* words[UCI_MAX_WORDS];
    while (!search_limits.quit && uci_next_line(line, words))
        if (!uci_execute(words)) break;
}
