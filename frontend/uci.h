// The UCI front end: the same search, clock, book, bitbases, threads and
// tables driven through the other protocol. A session that begins with the
// line "uci" speaks it until "quit" or the end of input.
#pragma once
#include "frontend/input.h"

// Lines as long as any input line; a position of MAX_GAME_HPLY moves fits.
const int UCI_LINE_BYTES = INPUT_LINE_BYTES;
const int UCI_MAX_WORDS = INPUT_MAX_WORDS;

// Answers the first "uci" (already read) and serves the rest of the input.
void run_uci_session();

// The parts of the session, for drivers of their own (the fuzz target).
// The session's hooks and input server, installed.
void start_uci_session();
// Executes one command line; false when the session ends.
bool uci_execute(char** words);
// One input line into a buffer of UCI_LINE_BYTES; false at the end of input.
// A longer line is skipped whole (one info string says so) and reads as empty.
bool uci_read_line(char* buf);
// The next line to execute, cut into words: the lines held back while a
// search ran come first, in their order. False at the end of input.
bool uci_next_line(char* buf, char** words);
bool uci_line_held();
