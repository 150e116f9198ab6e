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
// What a word that cannot be a depth gives: a number below 1, a sign
// without digits, junk after the digits.
const int BAD_DEPTH_WORD = -1;
// The depth a word gives the bench (clamped to the search's deepest), 0 when
// it is no number at all (and so no argument of it), or BAD_DEPTH_WORD.
int bench_depth_word(const char* word);
// The depth of a perft: 0 or more; no word or anything else is BAD_DEPTH_WORD.
int perft_depth_word(const char* word);
