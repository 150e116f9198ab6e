// Every setting of the engine, one row each, whichever way it comes in:
// UCI's "setoption", XBoard's "option NAME=VALUE" (its engine dialog),
// the xboard and console commands ("ht", "mt", "book_file", ...) and the
// lines of quorlen.ini (console commands too). A row reads, clamps and
// applies its setting, and words a bad value the same way for all of them.
#pragma once

enum OptionProtocol { UCI_OPTIONS = 1, XBOARD_OPTIONS = 2 };

// What only the UCI session uses.
struct UciSettings {
    int move_overhead = 10;     // milliseconds taken off every time budget
    bool analyse_mode = false;  // UCI_AnalyseMode: every search is an analysis (no book)
    bool show_wdl = false;      // UCI_ShowWDL: "wdl W D L" in the info lines
};
extern UciSettings uci_settings;

// The protocol's option lines, each with the option's current value.
void print_options(OptionProtocol protocol);
// Sets the option of that name (in any case) from the text of its value. A
// value that does not fit leaves the option as it was, a number out of range
// is clamped; either says so in one line through report. False: the
// protocol has no such option.
bool set_option(OptionProtocol protocol, const char* name, const char* value, void (*report)(const char* text));
// The same through a command word of a setting ("mt", "cores", "ht", "book", ...).
// False: no setting has that word.
bool set_by_command(const char* word, const char* value, void (*report)(const char* text));
// The setting of that name from a value, whichever protocol shows it (a
// command without a value of its own: "hard" is Ponder on).
void set_named(const char* name, const char* value, void (*report)(const char* text));
// The lines a change prints besides its problems (the table sizes, the
// threads started): the console's and xboard's; a UCI session has none.
void set_setting_replies(bool on);
