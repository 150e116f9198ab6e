#include "frontend/options.h"
#include <strings.h>
#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <cstring>
#include "book/book_select.h"
#include "eval/bitbase.h"
#include "eval/eval_tables.h"
#include "eval/nnue.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/levels.h"
#include "frontend/numbers.h"
#include "frontend/output.h"
#include "frontend/session.h"
#include "frontend/table_commands.h"
#include "search/search_state.h"
#include "search/search_types.h"
#include "search/threads.h"
#include "search/trans_table.h"

UciSettings uci_settings;

namespace {
const int MAX_MOVE_OVERHEAD = 5000;
const long long MAX_MEMORY_MB = 1 << 20;
const long long MAX_BITBASE_CACHE_MB = 2047;
// Paths and names: as long as the bitbase path may be.
const size_t MAX_SETTING_TEXT = sizeof(BitbaseSettings::egbb_path);

enum OptionKind { OPTION_SPIN, OPTION_CHECK, OPTION_STRING, OPTION_BUTTON };

struct OptionRow {
    const char* name;      // the option's name, and the setting's in every message
    OptionKind kind;
    int protocols;         // OptionProtocol bits: the protocols that show it as an option
    const char* commands;  // the console and xboard commands that set it, one space between
    long long min, max;
    long long (*current)();         // spin, check: the value shown
    const char* (*current_text)();  // string: the value shown
    void (*set)(long long value);   // spin, check, button
    void (*set_text)(const char* value);
};

// ---- what the settings change ----

bool replies_on = true;

void reply(const char* format, ...) __attribute__((format(printf, 1, 2)));
void reply(const char* format, ...) {
    if (!replies_on) return;
    va_list ap;
    va_start(ap, format);
    vprint_comment(format, ap);
    va_end(ap);
}

long long hash_mb() {
    long long mb = (long long)trans_table_mb();
    return mb < 1 ? 1 : mb;
}

void resize_hash(long long mb) {
    uint64_t entries = 0, free_mb = 0;
    SizeResult r = size_trans_table(mb, &entries, &free_mb);
    if (r == SIZE_NO_MEMORY) {
        note("Hash %lld MB: out of memory, the table keeps %lld MB\n", mb, hash_mb());
        return;
    }
    if (r == SIZE_BAD) {
        note("Hash %lld MB: out of range\n", mb);
        return;
    }
    if (r == SIZE_FITTED)
        note("Hash %lld MB: more than the memory available (%llu MB free), the table has %lld MB\n", mb,
             (unsigned long long)free_mb, hash_mb());
    reply("ht %llu X 64 = %lluMB\n", (unsigned long long)entries, (unsigned long long)((entries * 64) >> 20));
}

// The one way the number of search threads changes.
void change_threads(long long n) {
    ThreadChange c = thread_pool.resize((int)n);
    for (int i = 0; i < c.count; i++)
        reply(c.started ? "+ Thread %d started.\n" : "- Thread %d terminated.\n", c.slots[i]);
    if (c.failed >= 0) note("Threads %lld: thread %d cannot start, %d in all\n", n, c.failed, (int)thread_pool.count);
    reply("processors [%d]\n", (int)thread_pool.count);
    if (c.count > 0) refit_memory();
}

// Once the start-up has loaded the bitbases, a change of their settings loads them again.
void reload_bitbases() {
    if (!engine.egbb_loader_done) return;
    when_idle(PENDING_BITBASES, [](long long) {
        char why[400];
        if (load_bitbases(bitbase_settings, why, sizeof(why))) return;
        if (why[0]) note("bitbase library not loaded (%s)\n", why);
        else note("no bitbase library in %s\n", bitbase_settings.egbb_path);
    });
}

void set_bitbase_path(const char* value) {
    // An empty path is the working folder (an empty name would search the system's libraries).
    if (!*value || !strcmp(value, "<empty>")) value = "./";
    snprintf(bitbase_settings.egbb_path, sizeof(bitbase_settings.egbb_path), "%s", value);
    reload_bitbases();
}

void set_book_file(const char* value) {
    if (select_book_file(value, note)) engine.use_book = true;
}

void set_debug_log_file(const char* value) {
    if (!strcmp(value, "<empty>")) value = "";
    if (!set_log_file(value)) note("Debug Log File %s cannot be written: no log\n", value);
}

// The net is loaded (or refused, in one line) when the search is idle.
// The transposition table's scores are the other evaluation's after a switch.
void apply_nnue(long long) {
    char why[600];
    const bool was = nnue_active;
    if (!nnue_apply(why, sizeof(why))) note("Use NNUE: %s: the hand-written evaluation is used\n", why);
    if (nnue_active != was) clear_hash_tables();
}

void set_eval_file(const char* value) {
    if (strlen(value) >= sizeof(nnue_settings.eval_file)) {
        note("EvalFile longer than %d characters: not changed\n", (int)sizeof(nnue_settings.eval_file) - 1);
        return;
    }
    snprintf(nnue_settings.eval_file, sizeof(nnue_settings.eval_file), "%s", value);
    when_idle(PENDING_NNUE, apply_nnue);
}

const char* shown_path(const char* path) { return *path ? path : "<empty>"; }

// ---- the table: the options in the order their lines are shown ----
//
// A new setting is one row here: its name (in any case for setoption and
// option), its kind, the protocols whose GUIs show it, the console commands
// that set it, the range of a spin (a number outside it is clamped), the
// function that shows its value and the one that applies a new value (after
// the running search, through when_idle, where a search must not see it
// change). Nothing else reads, checks or applies the setting.

const OptionRow option_table[] = {
    {"Hash", OPTION_SPIN, UCI_OPTIONS, "ht", 1, MAX_TRANS_TABLE_MB, hash_mb, nullptr,
     [](long long mb) { when_idle(PENDING_HASH, resize_hash, mb); }, nullptr},
    {"Threads", OPTION_SPIN, UCI_OPTIONS, "mt cores", 1, MAX_THREADS, [] { return (long long)thread_pool.count; }, nullptr,
     [](long long n) { when_idle(PENDING_THREADS, change_threads, n); }, nullptr},
    {"Ponder", OPTION_CHECK, UCI_OPTIONS, "ponder", 0, 1, [] { return (long long)game.ponder; }, nullptr,
     [](long long on) { game.ponder = on; }, nullptr},
    // Before OwnBook: a GUI that sends them in this order switches a chosen book off with OwnBook false.
    {"BookFile", OPTION_STRING, UCI_OPTIONS | XBOARD_OPTIONS, "book_file", 0, 4095, nullptr,
     [] { return shown_path(selected_book_file()); }, nullptr, set_book_file},
    {"BookBestMove", OPTION_CHECK, UCI_OPTIONS | XBOARD_OPTIONS, "book_best", 0, 1,
     [] { return (long long)book_best_move(); }, nullptr, [](long long on) { set_book_best_move(on); }, nullptr},
    {"OwnBook", OPTION_CHECK, UCI_OPTIONS, "book", 0, 1, [] { return (long long)engine.use_book; }, nullptr,
     [](long long on) { engine.use_book = on; }, nullptr},
    {"BitbasePath", OPTION_STRING, UCI_OPTIONS, "egbb_path", 0, 0, nullptr,
     [] { return shown_path(bitbase_settings.egbb_path); }, nullptr, set_bitbase_path},
    {"Clear Hash", OPTION_BUTTON, UCI_OPTIONS, "", 0, 0, nullptr, nullptr, [](long long) { clear_tables_when_idle(); },
     nullptr},
    {"Move Overhead", OPTION_SPIN, UCI_OPTIONS, "", 0, MAX_MOVE_OVERHEAD,
     [] { return (long long)uci_settings.move_overhead; }, nullptr,
     [](long long ms) { uci_settings.move_overhead = (int)ms; }, nullptr},
    {"UCI_Chess960", OPTION_CHECK, UCI_OPTIONS, "", 0, 1, [] { return (long long)game.chess960; }, nullptr,
     [](long long on) { game.chess960 = on; }, nullptr},
    {"MultiPV", OPTION_SPIN, UCI_OPTIONS | XBOARD_OPTIONS, "", 1, MAX_MULTIPV,
     [] { return (long long)engine.multipv; }, nullptr, [](long long n) { engine.multipv = (int)n; }, nullptr},
    {"UCI_AnalyseMode", OPTION_CHECK, UCI_OPTIONS, "", 0, 1, [] { return (long long)uci_settings.analyse_mode; },
     nullptr, [](long long on) { uci_settings.analyse_mode = on; }, nullptr},
    {"Skill Level", OPTION_SPIN, UCI_OPTIONS | XBOARD_OPTIONS, "", 0, FULL_STRENGTH_LEVEL,
     [] { return (long long)level_settings.skill_level; }, nullptr,
     [](long long n) { level_settings.skill_level = (int)n; }, nullptr},
    {"UCI_LimitStrength", OPTION_CHECK, UCI_OPTIONS | XBOARD_OPTIONS, "", 0, 1,
     [] { return (long long)level_settings.limit_strength; }, nullptr,
     [](long long on) { level_settings.limit_strength = on; }, nullptr},
    {"UCI_Elo", OPTION_SPIN, UCI_OPTIONS | XBOARD_OPTIONS, "", level_elo_min(), level_elo_max(),
     [] { return (long long)(level_settings.elo ? level_settings.elo : level_elo_max()); }, nullptr,
     [](long long elo) { level_settings.elo = (int)elo; }, nullptr},
    {"EvalFile", OPTION_STRING, UCI_OPTIONS | XBOARD_OPTIONS, "", 0, 0, nullptr,
     [] { return shown_path(nnue_settings.eval_file); }, nullptr, set_eval_file},
    {"Use NNUE", OPTION_CHECK, UCI_OPTIONS | XBOARD_OPTIONS, "", 0, 1, [] { return (long long)nnue_settings.use; }, nullptr,
     [](long long on) {
         nnue_settings.use = on;
         when_idle(PENDING_NNUE, apply_nnue);
     },
     nullptr},
    {"UCI_ShowWDL", OPTION_CHECK, UCI_OPTIONS, "", 0, 1, [] { return (long long)uci_settings.show_wdl; }, nullptr,
     [](long long on) { uci_settings.show_wdl = on; }, nullptr},
    {"Debug Log File", OPTION_STRING, UCI_OPTIONS, "", 0, 0, nullptr, [] { return shown_path(log_file_name()); },
     nullptr, set_debug_log_file},
    // Settings of the console and xboard commands only.
    {"PawnHash", OPTION_SPIN, 0, "pht", 0, MAX_EVAL_TABLE_MB, [] { return eval_table_mb(PAWN_TABLE); }, nullptr,
     [](long long mb) { when_idle(PENDING_PAWN_HASH, [](long long v) { resize_eval_table(PAWN_TABLE, v); }, mb); },
     nullptr},
    {"EvalHash", OPTION_SPIN, 0, "eht", 0, MAX_EVAL_TABLE_MB, [] { return eval_table_mb(EVAL_TABLE); }, nullptr,
     [](long long mb) { when_idle(PENDING_EVAL_HASH, [](long long v) { resize_eval_table(EVAL_TABLE, v); }, mb); },
     nullptr},
    {"Memory", OPTION_SPIN, 0, "memory", 0, MAX_MEMORY_MB, memory_limit, nullptr,
     [](long long mb) { when_idle(PENDING_MEMORY, fit_memory, mb); }, nullptr},
    {"BitbaseCacheSize", OPTION_SPIN, 0, "egbb_cache_size", 0, MAX_BITBASE_CACHE_MB,
     [] { return (long long)bitbase_settings.egbb_cache_size; }, nullptr,
     [](long long mb) {
         bitbase_settings.egbb_cache_size = (int)mb;
         reload_bitbases();
     },
     nullptr},
    {"BitbaseLoadType", OPTION_SPIN, 0, "egbb_load_type", EGBB_LOAD_NONE, EGBB_LOAD_FIVE_MEN,
     [] { return (long long)bitbase_settings.egbb_load_type; }, nullptr,
     [](long long type) {
         bitbase_settings.egbb_load_type = (int)type;
         reload_bitbases();
     },
     nullptr},
    {"Resign", OPTION_SPIN, 0, "resign", -INF_SCORE, INF_SCORE, [] { return (long long)engine.resign_value; }, nullptr,
     [](long long cp) { engine.resign_value = (int)cp; }, nullptr},
    {"Log", OPTION_CHECK, 0, "log", 0, 1, [] { return (long long)engine.log_on; }, nullptr,
     [](long long on) { engine.log_on = on; }, nullptr},
    {"PVStyle", OPTION_SPIN, 0, "pvstyle", 0, 1, [] { return (long long)engine.pvstyle; }, nullptr,
     [](long long style) { engine.pvstyle = (int)style; }, nullptr},
};

void print_uci_line(const OptionRow& o) {
    switch (o.kind) {
        case OPTION_SPIN:
            print_out("option name %s type spin default %lld min %lld max %lld\n", o.name, o.current(), o.min, o.max);
            break;
        case OPTION_CHECK:
            print_out("option name %s type check default %s\n", o.name, o.current() ? "true" : "false");
            break;
        case OPTION_STRING:
            print_out("option name %s type string default %s\n", o.name, o.current_text());
            break;
        case OPTION_BUTTON:
            print_out("option name %s type button\n", o.name);
            break;
    }
}

void print_xboard_line(const OptionRow& o) {
    switch (o.kind) {
        case OPTION_SPIN:
            print_out("feature option=\"%s -spin %lld %lld %lld\"\n", o.name, o.current(), o.min, o.max);
            break;
        case OPTION_CHECK:
            print_out("feature option=\"%s -check %d\"\n", o.name, o.current() ? 1 : 0);
            break;
        case OPTION_STRING:
            // XBoard's empty default is no text at all
            print_out("feature option=\"%s -file %s\"\n", o.name, strcmp(o.current_text(), "<empty>") ? o.current_text() : "");
            break;
        case OPTION_BUTTON:
            print_out("feature option=\"%s -button\"\n", o.name);
            break;
    }
}

// Names in any case; an underscore stands for a space, so that a name of
// two words fits in one word of quorlen.ini or the command line (Use_NNUE).
bool same_name(const char* given, const char* name) {
    for (; *given && *name; given++, name++) {
        const char g = *given == '_' && *name == ' ' ? ' ' : *given;
        if (tolower((unsigned char)g) != tolower((unsigned char)*name)) return false;
    }
    return *given == *name;
}

// A check box: UCI sends true or false, XBoard 1 or 0, the commands on or off.
bool read_check(const char* value, bool* on) {
    if (!strcasecmp(value, "true") || !strcmp(value, "1") || !strcasecmp(value, "on")) *on = true;
    else if (!strcasecmp(value, "false") || !strcmp(value, "0") || !strcasecmp(value, "off")) *on = false;
    else return false;
    return true;
}

// The row's one reader and clamp, and its one line for a value it cannot take.
void set_row(const OptionRow& o, const char* value, void (*report)(const char* text)) {
    char text[512];
    switch (o.kind) {
        case OPTION_SPIN: {
            const NumberWord n = read_integer(value, o.min, o.max);
            if (!n.whole) {
                snprintf(text, sizeof(text), "%s: \"%.200s\" is no number, not changed", o.name, value);
                report(text);
                return;
            }
            if (n.clamped) {
                snprintf(text, sizeof(text), "%s: %.200s is out of range, using %lld", o.name, value, n.value);
                report(text);
            }
            o.set(n.value);
            return;
        }
        case OPTION_CHECK: {
            bool on;
            if (read_check(value, &on)) {
                o.set(on);
            } else {
                snprintf(text, sizeof(text), "%s: \"%.200s\" is neither true nor false, not changed", o.name, value);
                report(text);
            }
            return;
        }
        case OPTION_STRING: {
            // A text row's max, where set, is its longest text.
            const size_t longest = o.max > 0 ? (size_t)o.max : MAX_SETTING_TEXT - 1;
            if (strlen(value) > longest) {
                snprintf(text, sizeof(text), "%s: longer than %d characters, not changed", o.name, (int)longest);
                report(text);
                return;
            }
            o.set_text(value);
            return;
        }
        case OPTION_BUTTON:
            o.set(0);
            return;
    }
}

// Whether word is one of the row's commands.
bool has_command(const OptionRow& o, const char* word) {
    const size_t n = strlen(word);
    for (const char* c = o.commands; *c;) {
        const char* end = strchr(c, ' ');
        const size_t len = end ? (size_t)(end - c) : strlen(c);
        if (len == n && !strncmp(c, word, n)) return true;
        c += len;
        while (*c == ' ') c++;
    }
    return false;
}
}  // namespace

void print_options(OptionProtocol protocol) {
    for (const OptionRow& o : option_table)
        if (o.protocols & protocol) protocol == UCI_OPTIONS ? print_uci_line(o) : print_xboard_line(o);
}

bool set_option(OptionProtocol protocol, const char* name, const char* value, void (*report)(const char* text)) {
    for (const OptionRow& o : option_table) {
        if (!(o.protocols & protocol) || !same_name(name, o.name)) continue;
        set_row(o, value, report);
        return true;
    }
    return false;
}

bool set_by_command(const char* word, const char* value, void (*report)(const char* text)) {
    for (const OptionRow& o : option_table) {
        if (!has_command(o, word)) continue;
        set_row(o, value, report);
        return true;
    }
    return false;
}

void set_named(const char* name, const char* value, void (*report)(const char* text)) {
    for (const OptionRow& o : option_table)
        if (same_name(name, o.name)) set_row(o, value, report);
}

void set_setting_replies(bool on) { replies_on = on; }
