// The opening book file book.dat: opening, probing and listing.
#pragma once
#include <cstdint>
#include <cstdio>
#include "board/types.h"

struct SearchWorker;

struct BookEntry {
    uint64_t key;
    uint16_t wins;
    uint16_t losses;
    uint16_t draws;
    uint16_t learn;
};

// Opens book.dat in the working directory; sets engine.use_book.
void open_book();
void open_book_file(const char* name);  // the same for another file name (tests)
// Entry counts of the open book's white (side 0) or black (side 1) section.
int book_positions(int side);
uint64_t read_int(int n, FILE* f);
BookEntry read_entry(int i, FILE* f);
// Reads the header of an open book file and checks it against the file's
// length: counts larger than the file are cut to the whole entries it holds
// (one line printed). False, with one line ending in `effect`, when the
// file has no header or a negative count.
bool read_book_header(FILE* f, const char* name, const char* effect, int* w_positions, int* b_positions);
// The worker's current entry holds the legal moves; prints the table and returns the choice or 0.
Move book_probe(SearchWorker& w);
void book_list(SearchWorker& w);

// Book building and merging.
int build_book(const char* pgn, const char* book, int size, int half_plies, int color);
void merge_books(const char* book1, const char* book2, const char* book, double w1, double w2);
