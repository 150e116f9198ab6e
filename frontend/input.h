// Input: lines from standard input (copied to the log), cut into words, and
// what a running search serves of them at its polls.
#pragma once
// The longest input line, far above any path, FEN or game's move list; a
// line cut into pieces would run its tail as commands of its own.
const int INPUT_LINE_BYTES = 65536;
// Room for every word of such a line.
const int INPUT_MAX_WORDS = INPUT_LINE_BYTES / 2 + 2;

// Reads one whole line, line end included, into buf (INPUT_LINE_BYTES);
// false at end of input. A longer line is read to its end and dropped: buf
// is then empty and the refusal hook says so in one line.
bool read_input_line(char* buf);
// How each protocol words that refusal (an xboard error line unless set).
void set_long_line_refusal(void (*refuse)(int limit));
// A line can be read now without waiting (the end of input counts too).
bool input_available();
bool input_at_end();
// Set when the main loop starts reading standard input: from then on a GUI
// waits for the answers.
extern bool serving_input;

// Cuts text into at most max_words - 1 words, null-ended; returns the count plus one.
int split_words(char* text, char** words, int max_words);

// The protocol's way of executing the input lines that wait while a search
// (or perft, or the bench) runs.
void set_input_server(void (*serve)());
void serve_waiting_input();

