#include "frontend/game.h"
#include <cstdio>
#include "board/fen.h"
#include "board/rules.h"
#include "eval/evaluate.h"
#include "frontend/output.h"

Game game;

namespace {
void new_position() {
    game.book_hply = game.position.hply;
    game.fresh_position = true;
}
}  // namespace

void reset_game() {
    game.engine_side = PLAYS_BLACK;
    game.game_result = GAME_RUNNING;
    game.ponder = false;
    game.analysis = false;
    game.chess960 = false;
    game.ponder_move = 0;
    game.resign_count = 0;
    game.time_control = TimeControl();
    game.changes = 0;
    game.excluded.hply = -1;
    game.excluded.moves.count = 0;
    set_up_start();
}

bool set_up_game(const char* text) {
    SetupNote note;
    bool ok = game.position.set_fen(text, &note);
    print_setup_note(note, text);
    if (!ok) return false;
    snprintf(game.setup_fen, sizeof(game.setup_fen), "%s", text);
    if (game.chess960) position_to_fen(game.position, game.setup_fen);
    new_position();
    return true;
}

void set_up_start() { set_up_game(start_fen); }

void mirror_game() {
    game.position.mirror();
    new_position();
}

namespace {
// The set of the game position as it stands now (another position's set is empty).
MoveList& excluded_here() {
    auto& x = game.excluded;
    if (x.hkey != game.position.hkey || x.hply != game.position.hply) {
        x.hkey = game.position.hkey;
        x.hply = game.position.hply;
        x.moves.count = 0;
    }
    return x.moves;
}

int legal_move_count(Position& p) {
    MoveList legal;
    gen_legal_moves(p, legal);
    return legal.count;
}
}  // namespace

void exclude_all_root_moves() { gen_legal_moves(game.position, excluded_here()); }

void include_all_root_moves() { excluded_here().count = 0; }

void set_root_move_excluded(Move m, bool excluded) {
    MoveList& list = excluded_here();
    int i = 0;
    while (i < list.count && list.moves[i] != m) i++;
    if (excluded && i == list.count) list.add(m);
    if (!excluded && i < list.count) list.moves[i] = list.moves[--list.count];
}

bool root_move_allowed(const Position& root, Move m) {
    const auto& x = game.excluded;
    if (x.hkey != root.hkey || x.hply != root.hply) return true;
    // A game needs a move: with every one excluded, the search takes them all.
    if (!game.analysis && x.moves.count >= legal_move_count(game.position)) return true;
    for (int i = 0; i < x.moves.count; i++)
        if (x.moves.moves[i] == m) return false;
    return true;
}

int evaluate_position(const Position& p) {
    EvalPly ply = {-INF_SCORE, INF_SCORE, 0, 0, 0};
    EvalWork work = {};
    EvalContext ev{p, ply, nullptr, work, 0};
    return evaluate(ev, EVAL_FULL);
}
