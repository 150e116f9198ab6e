#include "frontend/options.h"
#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include "book/book_select.h"
#include "eval/bitbase.h"
#include "eval/nnue.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/levels.h"
#include "frontend/numbers.h"
#include "frontend/output.h"
#include "frontend/session.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/trans_table.h"

UciSettings uci_settings;

namespace {
const int MAX_MOVE_OVERHEAD = 5000;

enum OptionKind { OPTION_SPIN, OPTION_CHECK, OPTION_STRING, OPTION_BUTTON };

struct OptionRow {
    const char* name;
    OptionKind kind;
    int protocols;  // OptionProtocol bits
    long long min, max;
    long long (*current)();         // spin, check: the value shown
    const char* (*current_text)();  // string: the value shown
    void (*set)(long long value);   // spin, check, button
    void (*set_text)(const char* value);
};

// ---- what the options change ----

long long hash_mb() {
    long long mb = (long long)trans_table_mb();
    return mb < 1 ? 1 : mb;
}

void resize_hash(long long mb) {
    uint64_t entries = 0, free_mb = 0;
    SizeResult r = size_trans_table(mb, &entries, &free_mb);
    if (r == SIZE_NO_MEMORY) note("Hash %lld MB: out of memory, the table keeps %lld MB\n", mb, hash_mb());
    else if (r == SIZE_BAD) note("Hash %lld MB: out of range\n", mb);
    else if (r == SIZE_FITTED)
        note("Hash %lld MB: more than the memory available (%llu MB free), the table has %lld MB\n", mb,
             (unsigned long long)free_mb, hash_mb());
}

void change_threads(long long n) {
    ThreadChange c = set_threads((int)n);
    if (c.failed >= 0) note("Threads %lld: thread %d cannot start, %d in all\n", n, c.failed, (int)thread_count);
}

void load_bitbases_now() {
    char why[400];
    if (load_bitbases(bitbase_settings, why, sizeof(why))) return;
    if (why[0]) note("bitbase library not loaded (%s)\n", why);
    else note("no bitbase library in %s\n", bitbase_settings.egbb_path);
}

void set_bitbase_path(const char* value) {
    // An empty path is the working folder (an empty name would search the system's libraries).
    if (!*value || !strcmp(value, "<empty>")) value = "./";
    if (strlen(value) >= sizeof(bitbase_settings.egbb_path)) {
        note("BitbasePath longer than %d characters: not changed\n", (int)sizeof(bitbase_settings.egbb_path) - 1);
        return;
    }
    snprintf(bitbase_settings.egbb_path, sizeof(bitbase_settings.egbb_path), "%s", value);
    when_idle(PENDING_BITBASES, [](long long) { load_bitbases_now(); });
}

void set_book_file(const char* value) {
    if (select_book_file(value, note)) engine.use_book = true;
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

// ---- the table, in the order the lines are shown ----

const OptionRow option_table[] = {
    {"Hash", OPTION_SPIN, UCI_OPTIONS, 1, MAX_TRANS_TABLE_MB, hash_mb, nullptr,
     [](long long mb) { when_idle(PENDING_HASH, resize_hash, mb); }, nullptr},
    {"Threads", OPTION_SPIN, UCI_OPTIONS, 1, MAX_THREADS, [] { return (long long)thread_count; }, nullptr,
     [](long long n) { when_idle(PENDING_THREADS, change_threads, n); }, nullptr},
    {"Ponder", OPTION_CHECK, UCI_OPTIONS, 0, 1, [] { return (long long)uci_settings.ponder; }, nullptr,
     [](long long on) { uci_settings.ponder = on; }, nullptr},
    // Before OwnBook: a GUI that sends them in this order switches a chosen book off with OwnBook false.
    {"BookFile", OPTION_STRING, UCI_OPTIONS | XBOARD_OPTIONS, 0, 0, nullptr,
     [] { return shown_path(selected_book_file()); }, nullptr, set_book_file},
    {"BookBestMove", OPTION_CHECK, UCI_OPTIONS | XBOARD_OPTIONS, 0, 1, [] { return (long long)book_best_move(); },
     nullptr, [](long long on) { set_book_best_move(on); }, nullptr},
    {"OwnBook", OPTION_CHECK, UCI_OPTIONS, 0, 1, [] { return (long long)engine.use_book; }, nullptr,
     [](long long on) { engine.use_book = on; }, nullptr},
    {"BitbasePath", OPTION_STRING, UCI_OPTIONS, 0, 0, nullptr, [] { return shown_path(bitbase_settings.egbb_path); },
     nullptr, set_bitbase_path},
    {"Clear Hash", OPTION_BUTTON, UCI_OPTIONS, 0, 0, nullptr, nullptr, [](long long) { clear_tables_when_idle(); },
     nullptr},
    {"Move Overhead", OPTION_SPIN, UCI_OPTIONS, 0, MAX_MOVE_OVERHEAD, [] { return (long long)uci_settings.move_overhead; },
     nullptr, [](long long ms) { uci_settings.move_overhead = (int)ms; }, nullptr},
    {"UCI_Chess960", OPTION_CHECK, UCI_OPTIONS, 0, 1, [] { return (long long)game.chess960; }, nullptr,
     [](long long on) { game.chess960 = on; }, nullptr},
    {"MultiPV", OPTION_SPIN, UCI_OPTIONS | XBOARD_OPTIONS, 1, MAX_MULTIPV, [] { return (long long)search_limits.multipv; },
     nullptr, [](long long n) { set_multipv((int)n); }, nullptr},
    {"UCI_AnalyseMode", OPTION_CHECK, UCI_OPTIONS, 0, 1, [] { return (long long)uci_settings.analyse_mode; }, nullptr,
     [](long long on) { uci_settings.analyse_mode = on; }, nullptr},
    {"Skill Level", OPTION_SPIN, UCI_OPTIONS | XBOARD_OPTIONS, 0, FULL_STRENGTH_LEVEL,
     [] { return (long long)level_settings.skill_level; }, nullptr,
     [](long long n) { level_settings.skill_level = (int)n; }, nullptr},
    {"UCI_LimitStrength", OPTION_CHECK, UCI_OPTIONS | XBOARD_OPTIONS, 0, 1,
     [] { return (long long)level_settings.limit_strength; }, nullptr,
     [](long long on) { level_settings.limit_strength = on; }, nullptr},
    {"UCI_Elo", OPTION_SPIN, UCI_OPTIONS | XBOARD_OPTIONS, level_elo_min(), level_elo_max(),
     [] { return (long long)(level_settings.elo ? level_settings.elo : level_elo_max()); }, nullptr,
     [](long long elo) { level_settings.elo = (int)elo; }, nullptr},
    {"EvalFile", OPTION_STRING, UCI_OPTIONS | XBOARD_OPTIONS, 0, 0, nullptr,
     [] { return shown_path(nnue_settings.eval_file); }, nullptr, set_eval_file},
    {"Use NNUE", OPTION_CHECK, UCI_OPTIONS | XBOARD_OPTIONS, 0, 1, [] { return (long long)nnue_settings.use; }, nullptr,
     [](long long on) {
         nnue_settings.use = on;
         when_idle(PENDING_NNUE, apply_nnue);
     },
     nullptr},
    {"UCI_ShowWDL", OPTION_CHECK, UCI_OPTIONS, 0, 1, [] { return (long long)uci_settings.show_wdl; }, nullptr,
     [](long long on) { uci_settings.show_wdl = on; }, nullptr},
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

// A check box: UCI sends true or false, XBoard 1 or 0.
bool read_check(const char* value, bool* on) {
    if (!strcasecmp(value, "true") || !strcmp(value, "1")) *on = true;
    else if (!strcasecmp(value, "false") || !strcmp(value, "0")) *on = false;
    else return false;
    return true;
}
}  // namespace

void print_options(OptionProtocol protocol) {
    for (const OptionRow& o : option_table)
        if (o.protocols & protocol) protocol == UCI_OPTIONS ? print_uci_line(o) : print_xboard_line(o);
}

bool set_option(OptionProtocol protocol, const char* name, const char* value, void (*report)(const char* text)) {
    char text[512];
    for (const OptionRow& o : option_table) {
        if (!(o.protocols & protocol) || !same_name(name, o.name)) continue;
        switch (o.kind) {
            case OPTION_SPIN: {
                const NumberWord n = read_integer(value, o.min, o.max);
                if (!n.whole) {
                    snprintf(text, sizeof(text), "%s: \"%s\" is no number, not changed", o.name, value);
                    report(text);
                    break;
                }
                if (n.clamped) {
                    snprintf(text, sizeof(text), "%s: %s is out of range, using %lld", o.name, value, n.value);
                    report(text);
                }
                o.set(n.value);
                break;
            }
            case OPTION_CHECK: {
                bool on;
                if (read_check(value, &on)) {
                    o.set(on);
                } else {
                    snprintf(text, sizeof(text), "%s: \"%s\" is neither true nor false, not changed", o.name, value);
                    report(text);
                }
                break;
            }
            case OPTION_STRING:
                o.set_text(value);
                break;
            case OPTION_BUTTON:
                o.set(0);
                break;
        }
        return true;
    }
    return false;
}
