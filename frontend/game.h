// The game: its position and history, the engine's modes, the clocks, and
// what the next search needs to know of how the position came about.
#pragma once
#include <cstdint>
#include "board/move_list.h"
#include "board/position.h"
#include "frontend/game_end.h"
#include "frontend/time_control.h"

// The side the engine plays: a colour, or neither ("force" mode).
enum EngineSide { PLAYS_WHITE = 0, PLAYS_BLACK = 1, PLAYS_NEITHER = 2 };
inline EngineSide plays(int colour) { return colour == 0 ? PLAYS_WHITE : PLAYS_BLACK; }

struct Game {
    Position position;
    EngineSide engine_side = PLAYS_BLACK;
    GameResult game_result = GAME_RUNNING;
    bool ponder = false;    // pondering allowed ("hard", "easy")
    bool analysis = false;  // analyze mode
    bool chess960 = false;  // Chess960 ("variant fischerandom", UCI_Chess960): its castling text, no book
    bool pondering = false;  // after the engine's move, until the opponent's: its ponder searches
    Move ponder_move = 0;   // the opponent move being pondered on
    int resign_count = 0;   // engine moves in a row with a root score below -resign_value
    TimeControl time_control;
    char setup_fen[256] = "";     // the text of the position's last set-up, for the game record
    int book_hply = 0;            // the book is asked up to six plies after this
    bool fresh_position = false;  // set up and not yet searched: the first move gets more time
    uint64_t changes = 0;         // counts every change of the position or of the side to play
    // Root moves left out of the search ("exclude"), for the position of that key and ply only.
    struct {
        uint64_t hkey = 0;
        int hply = -1;
        MoveList moves{};
    } excluded;
};
extern Game game;

// The game as at start-up: the start position, the engine playing Black.
void reset_game();
// A FEN text; prints what was wrong with it (the position then stays).
bool set_up_game(const char* text);
void set_up_start();
void mirror_game();
// The excluded root moves of the game position.
void exclude_all_root_moves();
void include_all_root_moves();
void set_root_move_excluded(Move m, bool excluded);
// The search hook: may the root move be searched?
bool root_move_allowed(const Position& root, Move m);

// The full static evaluation of a position (no search stack needed).
int evaluate_position(const Position& p);
