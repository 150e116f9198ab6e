// What the units of the UCI front end share: input lines, info strings,
// moves in UCI's form, and the searches of "go".
#pragma once
#include "board/types.h"

struct Position;

// Lines as long as a game's move list; a position of MAX_GAME_HPLY moves fits.
const int UCI_LINE_BYTES = 8192;
const int UCI_MAX_WORDS = UCI_LINE_BYTES / 2 + 2;

// Executes one command line, at the top level or while a search runs;
// false when the session ends.
bool uci_execute(char** words);
// One input line into a buffer of UCI_LINE_BYTES; false at the end of input.
// A longer line is skipped whole (one info string says so) and reads as empty.
bool uci_read_line(char* buf);
// The next line to execute, cut into words: a line held back while a search
// ran comes first. False at the end of input.
bool uci_next_line(char* buf, char** words);
// A line that must wait for the running search (a second "go", the bench)
// is kept, and no input after it is read, until the search has ended; true
// when the words were kept.
bool uci_hold_if_busy(char** words);
bool uci_line_held();
// printf-style text sent as "info string" lines, one per line of the text.
void uci_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "e7e8q": coordinates, the promotion in lower case, castling as UCI_Chess960
// asks; p is a position of the move's game.
void uci_move_text(const Position& p, Move m, char* buf);

// Settings that wait for the running search to end, applied after its bestmove.
void apply_uci_deferred();

// Filled by setoption.
struct UciSettings {
    int move_overhead = 10;  // milliseconds taken off every time budget
    bool ponder = false;     // the GUI may send "go ponder"
};
extern UciSettings uci_settings;

// The search units (uci_search.cpp).
void install_uci_hooks();
// Runs the search of "go" and prints its bestmove (none when the session ends
// meanwhile: search_limits.quit).
void uci_go(char** args);
void uci_stop();
void uci_ponderhit();
// Between a "go" and its bestmove, or while the bench runs.
bool uci_busy();
// A command that needs the search to end has arrived: an infinite or
// ponder search ends as on "stop", a timed one runs on.
void uci_command_waits();
// Executes the input lines that wait (from the search's poll).
void uci_serve_input();
