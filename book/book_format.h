// The book file: an 8-byte header (the white and the black entry counts,
// 32-bit little-endian) followed by the white section and then the black
// section, each sorted by key. An entry is 16 bytes, little-endian: the
// position's hkey after the move, then wins, losses, draws and learn.
#pragma once
#include <cstdint>
#include <cstdio>

const int HEADER_BYTES = 8;
const int ENTRY_BYTES = 16;
// The learn value of an entry that no annotation changed.
const uint16_t DEFAULT_LEARN = 100;

struct BookEntry {
    uint64_t key;
    uint16_t wins;
    uint16_t losses;
    uint16_t draws;
    uint16_t learn;
};

// How the book reports: printf-style lines to the user.
typedef void (*Printer)(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A little-endian integer of n bytes (at most 8); bytes past the end read as 0.
uint64_t read_int(int n, FILE* f);
// Entry i (0 = the first after the header); a zero entry past the end or before the start.
BookEntry read_entry(int i, FILE* f);
BookEntry decode_entry(const unsigned char* bytes);
bool write_entry(FILE* f, const BookEntry& e);
bool write_header(FILE* f, int w_count, int b_count);
// Reads the header of an open book file and checks it against the file's
// length: counts larger than the file are cut to the whole entries it holds
// (one line printed). False, with one line ending in `effect`, when the
// file has no header or a negative count.
bool read_book_header(FILE* f, const char* name, const char* effect, int* w_positions, int* b_positions, Printer say);
