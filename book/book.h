// The opening book book.dat: opening, probing and listing; building a book
// from PGN games and merging two books.
#pragma once
#include "board/position.h"
#include "book/book_format.h"

// Opens book.dat in the working directory; true when it can be used.
bool open_book(Printer say);
bool open_book_file(const char* name, Printer say);  // the same for another file name (tests)
// Entry counts of the open book's white (side 0) or black (side 1) section.
int book_positions(int side);
// Prints the table of the legal moves' book entries and returns the choice, or 0.
Move book_probe(Position& p, const MoveList& legal, Printer say);
void book_list(Position& p, Printer say);

// Whose moves a built book takes; the value is the colour whose moves are
// left out (none for BOOK_ALL_MOVES).
enum BookColour : int { BOOK_BLACK_MOVES = 0, BOOK_WHITE_MOVES = 1, BOOK_ALL_MOVES = 2 };

// Book building and merging; result 1 when a book was written.
int build_book(const char* pgn, const char* book, int size, int half_plies, BookColour color, Printer say);
void merge_books(const char* book1, const char* book2, const char* book, double w1, double w2, Printer say);
