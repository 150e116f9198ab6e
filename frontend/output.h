// Output to standard output and the log, input lines, and the input poll
// of a running search.
#pragma once
#include <cstdint>

struct SearchWorker;
struct SetupNote;

void print_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Progress marks on a line of their own: any other output ends that line
// first. The owner of the marks ends the line itself with progress_done.
void print_progress_mark(const char* mark);
void progress_done();
void open_log();
// Reads one line of at most size - 1 characters into buf (256 bytes unless
// told); false at end of input.
bool read_input_line(char* buf, int size = 256);
bool input_available();
bool input_at_end();
// Set when the main loop starts reading standard input.
extern bool serving_input;
// End of input seen by a running search or perft.
void input_closed_during_search();
// Executes the input lines that wait; sets abort_search when they end the
// running work (or input has ended for good).
void execute_waiting_input();
void poll_input(SearchWorker& w);
// The parts of a poll that every front end shares: the poll interval
// retuned to the node rate (returns the milliseconds since the search
// began), and the time budgets applied to that elapsed time.
int64_t retune_poll_interval(SearchWorker& w);
void check_time_budgets(int64_t elapsed);

int split_words(char* text, char** words, int max_words);
// The lines of a set-up: a clamped move number, a rejected text.
void print_setup_note(const SetupNote& note, const char* text);
