#include "frontend/game.h"
#include <cstdio>
#include "frontend/engine_state.h"
#include "frontend/output.h"
#include "search/worker.h"

namespace {
const char* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

void new_position() {
    game_position->to_root();
    engine.book_hply = game_position->hply;
    engine.fresh_position = true;
}
}  // namespace

bool set_up_game(const char* text) {
    SetupNote note;
    bool ok = game_position->set_fen(text, &note);
    print_setup_note(note, text);
    if (!ok) return false;
    snprintf(engine.setup_fen, sizeof(engine.setup_fen), "%s", text);
    new_position();
    return true;
}

void set_up_start() { set_up_game(start_fen); }

void mirror_game() {
    game_position->mirror();
    new_position();
}
