// Opening books in the Polyglot format (.bin), read only: a file of 16-byte
// entries, integers highest byte first,
//   key u64 | move u16 | weight u16 | learn u32
// sorted by key, one entry per book move. The key is the format's Zobrist
// hash of the position before the move, over its published table of 781
// numbers. The move word, bit 0 lowest:
//   0-2 to file | 3-5 to row | 6-8 from file | 9-11 from row | 12-14 promotion
// (promotion 0 none, 1 knight, 2 bishop, 3 rook, 4 queen); castling is
// written as the king taking its own rook (e1h1, e1a1, e8h8, e8a8).
#pragma once
#include <cstdint>
#include "board/position.h"
#include "book/book_format.h"

const int POLYGLOT_RANDOM_COUNT = 781;
extern const uint64_t polyglot_random[POLYGLOT_RANDOM_COUNT];

const int POLYGLOT_ENTRY_BYTES = 16;
// A position's entries beyond this many are not read.
const int POLYGLOT_MAX_ENTRIES = MAX_MOVES;

struct PolyglotEntry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
    uint32_t learn;
};

PolyglotEntry decode_polyglot_entry(const unsigned char* bytes);

// The format's key of the position: its men, castling rights, the file of a
// double-pushed pawn that a pawn of the side to move stands beside, and
// the side to move.
uint64_t polyglot_key(const Position& p);

// The move of `legal` that an entry's move word names in p, castling
// converted to the king's move; 0 when it names none of them.
Move polyglot_move(const Position& p, uint16_t code, const MoveList& legal);
// The move word as coordinates ("e1h1", "e7e8q"; at least 6 bytes).
void polyglot_move_text(uint16_t code, char* buf);

// Opens a book for reading and checks it (a regular file of whole entries
// sorted by key; a very large one by samples, see polyglot.cpp). False, with one line saying why, when it cannot be
// used; no book is open then. Any book open before is closed first.
bool open_polyglot_book(const char* path, Printer say);
void close_polyglot_book();
bool polyglot_book_open();
int64_t polyglot_entry_count();
// The open book's entries with this key, in file order, at most `max`;
// 0 when there are none or the file can no longer be read.
int polyglot_entries(uint64_t key, PolyglotEntry* out, int max);

// Prints the book's moves for p with their weights and shares and returns
// the choice among `legal`: at random in proportion to the weights, or the
// heaviest (the first of equal ones) with best_only. Moves of weight 0 and
// entries that are not legal in p are listed but never chosen; 0 when
// nothing can be chosen. Silent when p is not in the book.
Move polyglot_probe(Position& p, const MoveList& legal, bool best_only, Printer say);
