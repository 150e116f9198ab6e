// Output to standard output and the log, input lines, and the input poll
// of a running search.
#pragma once

struct SearchWorker;

void print_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void open_log();
bool log_is_open();
// Reads one line of at most 255 characters into buf (256 bytes); false at end of input.
bool read_input_line(char* buf);
bool input_available();
void poll_input(SearchWorker& w);

int get_time_ms();
int split_words(char* text, char** words, int max_words);
