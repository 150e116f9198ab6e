// The bench: fixed positions searched to a fixed depth on one thread, with
// cleared tables of the start-up sizes, no book and no bitbases, so that
// every machine and every session count the same nodes.
#pragma once

const int BENCH_DEFAULT_DEPTH = 10;
extern const char* const bench_positions[];
extern const int bench_position_count;

// Prints a node count per position, then the time, the total, the speed
// and "Bench: <nodes>". Input is served meanwhile as during a search; a
// command that stops a search (or the end of input) stops the whole bench,
// which then prints no total. Threads, table sizes and search settings are
// as before afterwards (the tables emptied).
void run_bench(int depth);
// The depth a word gives the bench, or 0 when it is no number (and so no argument of it).
int bench_depth_word(const char* word);
