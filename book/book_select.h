// Which book the root asks: the engine's own book.dat (the default) or a
// Polyglot book chosen by the settings, and how a Polyglot book chooses.
#pragma once
#include "board/position.h"
#include "book/book_format.h"

// Chooses the Polyglot book at `path`; an empty path, "<empty>" (a UCI
// GUI's empty text) or "none" chooses the own book again. A book that
// cannot be used gives one line and leaves no book to play from (not the
// own one either) until another is chosen. True when a Polyglot book was
// opened; a line then says how many entries it holds.
bool select_book_file(const char* path, Printer say);
// The chosen Polyglot book's path; "" while the own book is chosen.
const char* selected_book_file();
// The own book chosen again, the weighted choice: the start-up settings.
void reset_book_choice();

// Off: a Polyglot book's moves are chosen at random in proportion to their
// weights; on: its heaviest move.
void set_book_best_move(bool on);
bool book_best_move();

// The chosen book's move among the legal root moves, its table printed; 0 for none.
Move probe_selected_book(Position& p, const MoveList& legal, Printer say);
// The table of the chosen book's moves in p (the "book" command).
void list_selected_book(Position& p, Printer say);
