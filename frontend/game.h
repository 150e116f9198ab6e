// Set-up of the game position: besides the position it keeps the text for
// the game record, and starts the book ply and the fresh-position flag that
// the next search reads.
#pragma once

// A FEN text; prints what was wrong with it (the position then stays).
bool set_up_game(const char* text);
void set_up_start();
void mirror_game();
