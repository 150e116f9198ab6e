// The command interpreter: a stream of words, each command taking the
// words after it as its arguments. Every command is one row of the table.
#include "frontend/xboard_commands.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include "board/notation.h"
#include "board/rules.h"
#include "book/book.h"
#include "book/book_select.h"
#include "eval/bitbase.h"
#include "eval/evaluate.h"
#include "frontend/console_commands.h"
#include "frontend/engine_state.h"
#include "frontend/epd.h"
#include "frontend/game.h"
#include "frontend/game_end.h"
#include "frontend/input.h"
#include "frontend/numbers.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/xboard_play.h"
#include "frontend/session.h"
#include "frontend/table_commands.h"
#include "frontend/variant.h"
#include "search/perft.h"
#include "search/search_params.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
// What a command's handler gets and decides.
struct Call {
    const char* word;  // the command
    char** args;       // the words after it; `count` of them are its own
    int count;
    bool search_wanted = false;
    bool after = true;        // the after-command step follows
    bool unknown = false;     // neither a command nor a legal move
    Flow flow = FLOW_NEXT;    // otherwise the call returns at once
};

// What a command does while a search runs (it runs on the main thread,
// inside the search's input poll). Sizes, threads and the table clearing of
// a set-up act at once too: they wait in the session for the search's end.
enum WhileSearching {
    ANY_TIME,  // at once
    REFUSED,   // "Error (busy)": it would need a second search or the main block
};

// A line from standard input: a GUI speaks a command per line, so some
// commands take the rest of it (a name of several words) and a line that
// starts with something unknown is not executed further.
enum Source { FROM_TEXT, FROM_INPUT_LINE };

struct CommandRow {
    const char* name;
    int args;    // the words it takes at most (a line from input: all of them, if rest_of_line)
    int needed;  // with fewer words left it does nothing (the words are taken all the same)
    void (*run)(Call& c);
    WhileSearching while_searching;
    const char* help;  // nullptr: listed with another row
    bool rest_of_line = false;
};

// Base-10 integer with a sign, stopping at the first non-digit; 0 for a non-number.
long long read_number(const char* text) { return read_integer(text, LLONG_MIN, LLONG_MAX).value; }

int clamp_int(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

const long long MAX_MOVES_PER_SESSION = 10000;
const long long MAX_DEPTH_SETTING = 999;

// A number of a command, clamped to what the engine holds; one line says so.
long long read_in_range(const char* cmd, const char* text, long long lo, long long hi) {
    const NumberWord n = read_integer(text, lo, hi);
    if (n.clamped) print_out("Error (value out of range): %s %s, using %lld\n", cmd, text, n.value);
    return n.value;
}

// Seconds with an optional fraction ("10", "0.5", "2.0") as milliseconds,
// clamped like read_in_range.
long long read_seconds_in_range(const char* cmd, const char* text, long long lo_ms, long long hi_ms) {
    const NumberWord n = read_seconds(text, lo_ms, hi_ms);
    if (n.clamped)
        print_out("Error (value out of range): %s %s, using %lld.%03lld\n", cmd, text, n.value / 1000, n.value % 1000);
    return n.value;
}

bool is(const Call& c, const char* name) { return strcmp(c.word, name) == 0; }

// While a search other than an analysis runs, a change of the game or of
// the side the engine plays makes its result useless: end it.
void game_changed_under_search() {
    game.changes++;
    if (session.search_running && !game.analysis) {
        request_stop();
        game.pondering = false;
    }
}

void cmd_protover(Call&) {
    print_out("feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 myname=\"Quorlen_%s\"\n", QUORLEN_VERSION);
    print_out("feature ping=1 memory=1 smp=1 exclude=1 nps=1 analyze=1 debug=1 variants=\"normal,fischerandom\"\n");
    print_options(XBOARD_OPTIONS);
    while (engine.egbb_loader_started && !engine.egbb_loader_done)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    print_out("feature done=1\n");
    set_comment_form(true);
}

void cmd_ignored(Call&) {}

void cmd_name(Call& c) {
    char name[256];
    size_t n = 0;
    name[0] = 0;
    // Shown up to the buffer; the rest of a long name is left out.
    for (int k = 0; k < c.count && n + 1 < sizeof(name); k++) {
        const int w = snprintf(name + n, sizeof(name) - n, k ? " %s" : "%s", c.args[k]);
        n = w < 0 ? sizeof(name) : n + (size_t)w;
    }
    print_comment("Hello %s!\n", name);
}

void cmd_move_now(Call&) { request_stop(); }

void cmd_status(Call&) {
    if (!search_limits.abort_search && session.search_running) print_status_line();
}

void cmd_st(Call& c) {
    game.time_control.sd = MAX_SEARCH_DEPTH;
    game.time_control.st = (int)read_seconds_in_range("st", c.args[0], 0, MAX_CLOCK_MS);
    game.time_control.given = true;
}

void cmd_sd(Call& c) {
    game.time_control.st = NO_LIMIT;
    game.time_control.sd = (int)read_in_range("sd", c.args[0], 0, MAX_DEPTH_SETTING);
}

void cmd_level(Call& c) {
    char** a = c.args;
    TimeControl& tc = game.time_control;
    tc.mps = (int)read_in_range("level", a[0], -MAX_MOVES_PER_SESSION, MAX_MOVES_PER_SESSION);
    const char* colon = strchr(a[1], ':');
    long long base;
    if (colon && colon[1] >= '0' && colon[1] <= '9') {
        long long minutes = read_in_range("level", a[1], 0, MAX_CLOCK_MS / 60000);
        long long seconds_ms = read_seconds_in_range("level", colon + 1, 0, MAX_CLOCK_MS);
        base = minutes * 60000 + seconds_ms;
        if (base > MAX_CLOCK_MS) base = MAX_CLOCK_MS;
    } else {
        base = read_in_range("level", a[1], 0, MAX_CLOCK_MS / 60000) * 60000;
    }
    tc.time = (int)base;
    tc.inc = (int)read_seconds_in_range("level", a[2], 0, MAX_INCREMENT_MS);
    tc.otim = tc.time;
    tc.st = NO_LIMIT;
    tc.given = true;
    tc.sd = MAX_SEARCH_DEPTH;
}

void cmd_time(Call& c) {
    int ms = (int)(read_in_range(c.word, c.args[0], -MAX_CLOCK_MS / 10, MAX_CLOCK_MS / 10) * 10);
    if (is(c, "time")) game.time_control.time = ms;
    else game.time_control.otim = ms;
}

void cmd_force(Call&) {
    game.engine_side = PLAYS_NEITHER;
    // Nobody waits for the move of a search on our own move either.
    if (session.search_running) game_changed_under_search();
}

void cmd_go(Call& c) {
    game.engine_side = plays(game.position.player);
    c.search_wanted = true;
    if (session.search_running && game.pondering) game_changed_under_search();
}

void cmd_analyze(Call& c) {
    game.analysis = true;
    c.search_wanted = true;
}

void cmd_exit(Call& c) {
    game.analysis = false;
    if (session.search_running && search_limits.infinite) c.flow = FLOW_RETURN_FALSE;
    else c.after = false;
}

void cmd_new(Call&) {
    clear_tables_when_idle();
    game.chess960 = false;
    set_up_start();
    game.game_result = GAME_RUNNING;
    game.engine_side = PLAYS_BLACK;
    game_changed_under_search();
}

void cmd_setboard(Call& c) {
    if (c.count < 4) {
        print_out("Error (setboard needs a FEN of at least four fields)\n");
        return;
    }
    char fen[256];
    size_t n = 0;
    bool cut = false;
    for (int k = 0; k < c.count; k++) {
        size_t len = strlen(c.args[k]);
        if (n + len + 1 > 255) {
            cut = true;
            break;
        }
        memcpy(fen + n, c.args[k], len);
        n += len;
        fen[n++] = ' ';
    }
    fen[n] = 0;
    if (cut) print_out("Error (FEN longer than 255 characters, cut): %s\n", fen);
    clear_tables_when_idle();
    if (set_up_game(fen)) {
        game.game_result = GAME_RUNNING;
        game_changed_under_search();
    }
}

void cmd_undo(Call& c) {
    const int n = is(c, "undo") ? 1 : 2;
    Position& g = game.position;
    for (int k = 0; k < n; k++) {
        if (g.hply > g.setup_hply) {
            g.unmake_move();
            game_changed_under_search();
        }
    }
}

void cmd_result(Call& c) {
    request_stop();
    game.game_result = GAME_RUNNING;
    if (c.count > 0) {
        if (!strcmp(c.args[0], "1-0")) game.game_result = WHITE_WON;
        else if (!strcmp(c.args[0], "0-1")) game.game_result = BLACK_WON;
        else if (!strcmp(c.args[0], "1/2-1/2")) game.game_result = GAME_DRAWN;
    }
    print_game_record(game.position, game.setup_fen, xboard_castling());
}

void cmd_quit(Call& c) {
    print_out("Bye Bye\n");
    request_quit();
    c.flow = FLOW_RETURN_FALSE;
}

// The commands of a setting: "ht 64", "mt 4", "book_file x.bin", "log on", ...
void report_bad_value(const char* why) { print_out("Error (bad value): %s\n", why); }

void cmd_setting(Call& c) { set_by_command(c.word, c.args[0], report_bad_value); }

void cmd_ponder(Call& c) { set_named("Ponder", is(c, "easy") ? "off" : "on", report_bad_value); }

void cmd_book(Call& c) {
    if (c.count > 0) cmd_setting(c);
    else if (engine.use_book) list_selected_book(game.position, print_out);
}

// "option NAME=VALUE" from XBoard's settings dialog; a value may hold spaces.
void cmd_option(Call& c) {
    static char text[INPUT_LINE_BYTES];
    size_t n = 0;
    text[0] = 0;
    for (int k = 0; k < c.count && n + 1 < sizeof(text); k++)
        n += snprintf(text + n, sizeof(text) - n, k ? " %s" : "%s", c.args[k]);
    // "NAME=VALUE"; names XBoard did not get from the engine are ignored
    char* eq = strchr(text, '=');
    if (eq) *eq = 0;
    set_option(XBOARD_OPTIONS, text, eq ? eq + 1 : "", report_bad_value);
}

void cmd_build(Call& c) {
    char** a = c.args;
    const BookColour color =
        !strcmp(a[4], "white") ? BOOK_WHITE_MOVES : (!strcmp(a[4], "black") ? BOOK_BLACK_MOVES : BOOK_ALL_MOVES);
    build_book(a[0], a[1], clamp_int(read_number(a[2])), clamp_int(read_number(a[3])), color, print_out);
    game.changes++;
}

void cmd_merge(Call& c) {
    char** a = c.args;
    merge_books(a[0], a[1], a[2], atof(a[3]), atof(a[4]), print_out);
}

void cmd_help(Call&);

void cmd_variant(Call& c) {
    if (!set_xboard_variant(c.args[0])) print_out("Error (unsupported variant): %s\n", c.args[0]);
}

void cmd_mirror(Call&) {
    mirror_game();
    game_changed_under_search();
}

void cmd_run_epd(Call& c) {
    bool go_on = is(c, "runeval") ? run_eval_file(c.args[0]) : run_search_file(c.args[0]);
    if (!go_on) c.flow = FLOW_RETURN_FALSE;
}

// "pong" answers after everything before the ping was done: while the engine
// thinks on its own move, after the move.
void cmd_ping(Call& c) {
    if (session.search_running && !search_limits.infinite && !search_limits.pondering) defer_pong(c.args[0]);
    else print_out("pong %s\n", c.args[0]);
}

void cmd_nps(Call& c) { engine.nps = (int)read_in_range("nps", c.args[0], 0, INT_MAX / 1000); }

void typed_move(Call& c, const char* word, bool as_usermove = false);

void cmd_usermove(Call& c) { typed_move(c, c.args[0], true); }

void cmd_playother(Call&) {
    game.engine_side = plays(1 - game.position.player);
    if (session.search_running && game.pondering) game_changed_under_search();
}

// exclude/include a root move of the game position, or all of them; a
// running analysis starts again without them.
void cmd_exclude(Call& c) {
    const bool exclude = is(c, "exclude");
    if (!strcmp(c.args[0], "all")) {
        if (exclude) exclude_all_root_moves();
        else include_all_root_moves();
    } else {
        Move m = 0;
        if (!read_xboard_move(game.position, c.args[0], &m)) {
            print_out("Error (illegal move): %s\n", c.args[0]);
            return;
        }
        set_root_move_excluded(m, exclude);
    }
    if (!game.analysis) return;
    if (session.search_running) request_stop();
    else c.search_wanted = true;  // an analysis that had ended starts again
}

// In the order "help" lists them.
const CommandRow command_table[] = {
    {".", 0, 0, cmd_status, ANY_TIME, ". -- Send a search status update while analyzing."},
    {"?", 0, 0, cmd_move_now, ANY_TIME, "? -- Move now."},
    {"accepted", 1, 0, cmd_ignored, ANY_TIME, "accepted -- Response to the feature command."},
    {"analyze", 0, 0, cmd_analyze, ANY_TIME, "analyze -- Enter analyze mode."},
    {"bk", 0, 0, cmd_ignored, ANY_TIME, "bk -- Ignored: the book is listed with 'book'."},
    {"black", 0, 0, cmd_ignored, ANY_TIME, "black -- Ignored (protocol version 1)."},
    {"build", 5, 5, cmd_build, REFUSED,
     "build <pgn> <book> <size> <half_plies> <color>\n\tBuild book from <pgn> file and save it to <book>.\n\tAllocate "
     "<size> book entries during build.\n\tConsider only the first <half_plies> moves.\n\n\t<color>=white/black "
     "postions.\n"},
    {"book", 1, 0, cmd_book, ANY_TIME, "book <on/off> -- Turns book usage on/off."},
    {"book_best", 1, 1, cmd_setting, ANY_TIME,
     "book_best <on/off> -- A Polyglot book plays its heaviest move (on) or chooses by weight at random (off)."},
    {"book_file", 1, 1, cmd_setting, ANY_TIME,
     "book_file <file.bin>/none -- Play from the Polyglot book <file.bin>, or from book.dat again (none)."},
    {"computer", 0, 0, cmd_ignored, ANY_TIME,
     "computer -- Inform Quorlen that the opponent is also a computer chess engine."},
    {"draw", 0, 0, cmd_ignored, ANY_TIME, "draw -- Ignored: the engine offers no draws to accept."},
    {"easy", 0, 0, cmd_ponder, ANY_TIME, "easy -- Turn off pondering."},
    {"egbb_cache_size", 1, 1, cmd_setting, ANY_TIME,
     "egbb_cache_size -- Set the egbb (endgame bitbase) cache size in megabytes."},
    {"egbb_load_type", 1, 1, cmd_setting, ANY_TIME,
     "egbb_load_type -- Set the egbb load type:\n\t 0 = none\n\t 1 = all 3/4 men\n\t 2 = selective loading of 5 men\n\t 3 = all 5 men\n"},
    {"egbb_path", 1, 1, cmd_setting, ANY_TIME, "egbb_path -- Set the egbb path."},
    {"egtpath", 2, 2, cmd_ignored, ANY_TIME, "egtpath <type> <path> -- Ignored: the bitbases are set with egbb_path."},
    {"eht", 1, 1, cmd_setting, ANY_TIME, "eht -- Set evaluation hash table size in megabytes."},
    {"exclude", 1, 1, cmd_exclude, ANY_TIME,
     "exclude <move>/all -- Leave the root move (or every one) out of the search."},
    {"exit", 0, 0, cmd_exit, ANY_TIME, "exit -- Leave analysis mode."},
    {"force", 0, 0, cmd_force, ANY_TIME, "force -- Set the engine to play neither color ('force mode'). Stop clocks."},
    {"go", 0, 0, cmd_go, ANY_TIME, "go -- Leave force mode and set the engine to play the color that is on move."},
    {"hard", 0, 0, cmd_ponder, ANY_TIME,
     "hard -- Turn on pondering (thinking on the opponent's time or permanent brain)."},
    {"help", 0, 0, cmd_help, ANY_TIME, "help -- Produce this listing of supported commands."},
    {"hint", 0, 0, cmd_ignored, ANY_TIME, "hint -- Ignored."},
    {"hover", 1, 1, cmd_ignored, ANY_TIME, "hover <square> -- Ignored."},
    {"ht", 1, 1, cmd_setting, ANY_TIME, "ht -- Set hash table size in megabytes."},
    {"ics", 1, 1, cmd_ignored, ANY_TIME, "ics <host> -- Ignored: the server the game is played on."},
    {"include", 1, 1, cmd_exclude, ANY_TIME,
     "include <move>/all -- Search the root move (or every one) again."},
    {"level", 3, 3, cmd_level, ANY_TIME, "level -- level <MPS> <BASE> <INC> {Set time controls}."},
    {"lift", 1, 1, cmd_ignored, ANY_TIME, "lift <square> -- Ignored."},
    {"log", 1, 1, cmd_setting, ANY_TIME, "log -- 'log on' turns log on and 'log off' turns log off."},
    {"memory", 1, 1, cmd_setting, ANY_TIME,
     "memory <MB> -- Size the hash tables of all threads to fit in <MB> megabytes together."},
    {"merge", 5, 5, cmd_merge, REFUSED,
     "merge <book1> <book2> <book> <w1> <w2> -- merge two books with weights <w1> and <w2> and save restult in book."},
    {"mirror", 0, 0, cmd_mirror, ANY_TIME, "mirror -- Debugging command to mirror the current board."},
    {"mt", 1, 1, cmd_setting, ANY_TIME, "mt/cores -- Set the number of parallel threads of execution."},
    {"cores", 1, 1, cmd_setting, ANY_TIME, nullptr},
    {"name", 1, 1, cmd_name, ANY_TIME, "name -- Tell quorlen who you are.", true},
    {"new", 0, 0, cmd_new, ANY_TIME, "new -- Reset the board to the standard chess starting position."},
    {"nopost", 0, 0, cmd_ignored, ANY_TIME, "nopost -- do not show thinking."},
    {"nps", 1, 1, cmd_nps, ANY_TIME, "nps <N> -- Count time as nodes searched at <N> per second (0: the clock)."},
    {"option", 1, 1, cmd_option, ANY_TIME,
     "option <name=value> -- Set a setting of the engine dialog (BookFile, BookBestMove, MultiPV, ...).",
     true},
    {"otim", 1, 1, cmd_time, ANY_TIME, "otim -- otim N {Set a clock that belongs to the opponent in centiseconds.}"},
    {"pause", 0, 0, cmd_ignored, ANY_TIME, "pause -- Ignored."},
    {"pht", 1, 1, cmd_setting, ANY_TIME, "pht -- Set pawn hash table size in megabytes."},
    {"ping", 1, 1, cmd_ping, ANY_TIME,
     "ping <N> -- Answer pong <N> once every earlier command is done (while thinking on its move: after the move)."},
    {"playother", 0, 0, cmd_playother, ANY_TIME, "playother -- Play the side that is not to move."},
    {"ponder", 1, 1, cmd_setting, ANY_TIME, "ponder <on/off> -- Turn pondering on or off, as hard and easy."},
    {"post", 0, 0, cmd_ignored, ANY_TIME, "post -- Show thinking."},
    {"protover", 1, 0, cmd_protover, ANY_TIME,
     "protover -- protover <N> {Command sent immediately after the 'xboard' command.}"},
    {"put", 1, 1, cmd_ignored, ANY_TIME, "put <square> -- Ignored."},
    {"pvstyle", 1, 1, cmd_setting, ANY_TIME, "pvstyle -- syle for pv output."},
    {"quit", 0, 0, cmd_quit, ANY_TIME, "quit -- The chess engine should immediately exit."},
    {"random", 0, 0, cmd_ignored, ANY_TIME, "random -- This GnuChess command is ignored."},
    {"rating", 2, 2, cmd_ignored, ANY_TIME, "rating <own> <opponent> -- Ignored: the players' ratings."},
    {"rejected", 1, 0, cmd_ignored, ANY_TIME, "rejected -- Response to the feature command."},
    {"remove", 0, 0, cmd_undo, ANY_TIME, "remove -- The user asks to back up full move."},
    {"resign", 1, 1, cmd_setting, ANY_TIME, "resign <RESIGN_VALUE> -- Sets resign value."},
    {"result", 255, 0, cmd_result, ANY_TIME, "result -- Sets the game result."},
    {"resume", 0, 0, cmd_ignored, ANY_TIME, "resume -- Ignored."},
    {"runeval", 1, 1, cmd_run_epd, REFUSED,
     "runeval -- runeval <epdfile> runs the evalution function on EPD file <epdfile>."},
    {"runsearch", 1, 1, cmd_run_epd, REFUSED,
     "runsearch -- runsearch <epdfile> runs the engine search on EPD file <epdfile>."},
    {"sd", 1, 1, cmd_sd, ANY_TIME, "sd -- sd <DEPTH> {The engine should limit its thinking to <DEPTH> ply.}"},
    {"setboard", 6, 0, cmd_setboard, ANY_TIME, "setboard -- setboard <FEN> is used to set up FEN position <FEN>."},
    {"setscore", 2, 2, cmd_ignored, ANY_TIME, "setscore <score> <depth> -- Ignored."},
    {"st", 1, 1, cmd_st, ANY_TIME, "st -- st <TIME> {Set time controls search time in seconds.}"},
    {"time", 1, 1, cmd_time, ANY_TIME, "time -- time <N> {Set a clock that belongs to the engine in centiseconds.}"},
    {"undo", 0, 0, cmd_undo, ANY_TIME, "undo -- The user asks to back up one half move."},
    {"usermove", 1, 1, cmd_usermove, ANY_TIME, "usermove <move> -- The opponent's move."},
    {"variant", 1, 1, cmd_variant, ANY_TIME, "variant <name> -- Play normal chess or fischerandom (Chess960)."},
    {"white", 0, 0, cmd_ignored, ANY_TIME, "white -- Ignored (protocol version 1)."},
    {"xboard", 0, 0, cmd_ignored, ANY_TIME, "xboard -- Request xboard mode (the default)."},
};

void cmd_help(Call&) {
    for (const CommandRow& row : command_table)
        if (row.help) print_out("%s\n", row.help);
    print_console_help();
}

const CommandRow* find_command(const char* word) {
    for (const CommandRow& row : command_table)
        if (!strcmp(row.name, word)) return &row;
    return nullptr;
}

// A word that is no command: a move of the game position, played whichever
// side is to move.
bool play_typed_move(const char* word, bool as_usermove, Move* played) {
    Position& g = game.position;
    Move m = 0;
    if (!read_xboard_move(g, word, &m)) {
        if (as_usermove) print_out("Illegal move: %s\n", word);
        else print_out("Error (unknown command): %s\n", word);
        return false;
    }
    if (g.hply >= MAX_GAME_HPLY) {
        print_out("Error (game too long): %s\n", word);
        return false;
    }
    g.make_move(m);
    game.changes++;
    *played = m;
    return true;
}

// A move read while a search runs: it stops the search for the position
// before it, or settles a ponder search as a hit or a miss.
void typed_move(Call& c, const char* word, bool as_usermove) {
    Move m = 0;
    bool legal = play_typed_move(word, as_usermove, &m);
    c.unknown = !legal;
    c.search_wanted = legal;
    if (legal && session.search_running && !game.pondering && !game.analysis) request_stop();
    if (game.pondering) {
        c.flow = settle_ponder_word(legal, m);
        c.after = false;
    }
}
}  // namespace

namespace {
bool run_words(char** words, Source source) {
    const uint64_t saved_hkey = game.position.hkey;
    int i = 0;
    while (words[i]) {
        if (search_limits.quit) return false;
        Call c;
        c.word = words[i];
        c.args = words + i + 1;
        c.count = 0;
        const CommandRow* row = find_command(c.word);
        const ConsoleCommand* console = row ? nullptr : find_console_command(c.word);
        if (console) {
            const char* word = takes_word(*console, c.args[0]) ? c.args[0] : nullptr;
            // A next word that is no number is a command of its own when it
            // names one; anything else was meant as the depth (and is refused).
            if (!word && console->word == A_NUMBER && c.args[0] && !find_command(c.args[0]) &&
                !find_console_command(c.args[0]))
                word = c.args[0];
            c.count = word ? 1 : 0;
            if (console->needs_idle && session.search_running) print_out("Error (busy): %s\n", c.word);
            else if (word || console->word != A_WORD) console->run(word);
        } else if (!row) {
            typed_move(c, c.word);
        } else {
            const int takes = source == FROM_INPUT_LINE && row->rest_of_line ? INPUT_MAX_WORDS : row->args;
            while (c.count < takes && c.args[c.count]) c.count++;
            if (c.count < row->needed) {
                // Missing arguments at the end of the list: nothing happens.
            } else if (row->while_searching == REFUSED && session.search_running) {
                print_out("Error (busy): %s\n", c.word);
            } else {
                row->run(c);
            }
        }
        if (c.flow == FLOW_RETURN_FALSE) return false;
        if (c.flow == FLOW_RETURN_TRUE) return true;
        // Whatever follows an unknown word on a line from a GUI is not a command of it.
        if (c.unknown && source == FROM_INPUT_LINE) return true;
        i += 1 + c.count;
        if (c.after) {
            Flow f = after_command(saved_hkey, c.search_wanted);
            if (f == FLOW_RETURN_FALSE) return false;
            if (f == FLOW_RETURN_TRUE) return true;
        }
        if (!session.search_running) answer_deferred_pongs();
    }
    return true;
}
}  // namespace

bool run_commands(char** words) { return run_words(words, FROM_TEXT); }

bool run_input_line(char** words) { return run_words(words, FROM_INPUT_LINE); }

namespace {
// Separate from the main loop's buffer: the words of the line that started
// the search are still in use while it runs.
char poll_buffer[INPUT_LINE_BYTES];
char* poll_words[INPUT_MAX_WORDS];
}  // namespace

void execute_waiting_input() {
    while (input_available()) {
        if (!read_input_line(poll_buffer)) break;
        split_words(poll_buffer, poll_words, INPUT_MAX_WORDS);
        if (!run_input_line(poll_words)) {
            request_stop();
            return;
        }
    }
    // Input closed while work runs: once the GUI talks to us (the main loop
    // reads standard input) nobody is left to wait for the answer, and a
    // search without a time limit could never end: stop and leave.
    if (input_at_end() && (serving_input || search_limits.infinite)) request_quit();
}
