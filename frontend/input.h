// Input: lines from standard input (copied to the log), cut into words, and
// what a running search serves of them at its polls.
#pragma once
// Reads one line of at most size - 1 characters into buf (256 bytes unless
// told); false at end of input.
bool read_input_line(char* buf, int size = 256);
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

