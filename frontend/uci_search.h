// "go" in UCI: its limits and clock, the hooks through which the search
// reports as info lines, and the bestmove; with the text helpers that the
// UCI session shares.
#pragma once
#include "board/types.h"

struct Position;

// printf-style text sent as "info string" lines, one per line of the text.
void uci_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "e7e8q": coordinates, the promotion in lower case, castling as UCI_Chess960
// asks; p is a position of the move's game.
void uci_move_text(const Position& p, Move m, char* buf);

void install_uci_hooks();
// Parses the limits of "go" and runs its search.
void uci_go(char** args);
// The search of "go infinite" or "go ponder" has ended: its bestmove waits
// for "stop" or "ponderhit".
bool uci_go_waiting();
// The go ends: its bestmove (none when the session ends meanwhile), then the
// settings that waited.
void uci_end_go();
void uci_stop();
void uci_ponderhit();
// Between a "go" and its bestmove, or while the bench runs.
bool uci_busy();
// A command that needs the search to end has arrived: an infinite or
// ponder search ends as on "stop", a timed one runs on.
void uci_command_waits();
