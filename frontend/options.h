// The engine's options as GUIs show and set them: UCI's "option" lines and
// "setoption", and the options XBoard's engine dialog shows ("feature
// option" lines and "option NAME=VALUE"). One table for both protocols, so
// each option is read, checked and clamped in one place.
#pragma once

enum OptionProtocol { UCI_OPTIONS = 1, XBOARD_OPTIONS = 2 };

// What only the UCI session uses.
struct UciSettings {
    int move_overhead = 10;     // milliseconds taken off every time budget
    bool ponder = false;        // the GUI may send "go ponder"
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
