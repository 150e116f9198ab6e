#include "frontend/game.h"
#include <cstdio>
#include "eval/evaluate.h"
#include "frontend/output.h"

Game game;

namespace {
const char* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

void new_position() {
    game.book_hply = game.position.hply;
    game.fresh_position = true;
}
}  // namespace

void reset_game() {
    game.engine_side = 1;
    game.game_result = 0;
    game.ponder = false;
    game.analysis = false;
    game.ponder_move = 0;
    game.resign_count = 0;
    game.time_control = TimeControl();
    game.changes = 0;
    set_up_start();
}

bool set_up_game(const char* text) {
    SetupNote note;
    bool ok = game.position.set_fen(text, &note);
    print_setup_note(note, text);
    if (!ok) return false;
    snprintf(game.setup_fen, sizeof(game.setup_fen), "%s", text);
    new_position();
    return true;
}

void set_up_start() { set_up_game(start_fen); }

void mirror_game() {
    game.position.mirror();
    new_position();
}

int evaluate_position(const Position& p) {
    EvalPly ply = {-INF_SCORE, INF_SCORE, 0, 0, 0};
    EvalWork work = {};
    EvalContext ev{p, ply, nullptr, work, 0};
    return evaluate(ev, EVAL_FULL);
}
