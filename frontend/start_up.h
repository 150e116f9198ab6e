// The start-up of every run, and the state of every layer put back as it
// is at start-up.
#pragma once

// The start-up of every run (the program, the unit tests, the fuzz
// targets), in the order the tables need: search records and threads,
// board tables, the book (when asked), piece-square tables, the game.
void start_up_engine(bool open_the_book);

// Settings, game, search limits and root state, waiting settings, thread
// count and hash tables (at their start-up sizes, cleared) as at start-up;
// the tables of the board and the evaluation must be built.
void fresh_engine_state();
