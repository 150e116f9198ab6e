// Game end by the rules and the game record written to the log.
#include "frontend/game_end.h"
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/output.h"

GameResult check_game_end(Position& w, bool print) {
    MoveList legal;
    gen_legal_moves(w, legal);
    if (legal.count == 0) {
        if (w.side_in_check()) {
            if (w.player == 1) {
                if (print) print_out("1-0 {White mates}\n");
                return WHITE_WON;
            }
            if (print) print_out("0-1 {Black mates}\n");
            return BLACK_WON;
        }
        if (print) print_out("1/2-1/2 {Stalemate}\n");
        return GAME_DRAWN;
    }
    if (w.hply >= 2 && w.fifty >= 2) {
        int count = 0;
        for (int i = w.hply - 2; i >= w.hply - w.fifty && i >= w.setup_hply; i -= 2)
            if (w.history[i].hkey == w.hkey) count++;
        if (count >= 2) {
            if (print) print_out("1/2-1/2 {Draw by repetition}\n");
            return GAME_DRAWN;
        }
    }
    if (w.fifty > 99) {
        if (print) print_out("1/2-1/2 {Draw by fifty move rule}\n");
        return GAME_DRAWN;
    }
    if (w.pawn_count[0] == 0 && w.pawn_count[1] == 0 && w.piece_material[0] + w.piece_material[1] <= 3) {
        if (print) print_out("1/2-1/2 {Draw by insufficent material}\n");
        return GAME_DRAWN;
    }
    return GAME_RUNNING;
}

void print_game_record(const Position& w, const char* setup_text, CastlingText castling) {
    if (castling == CASTLING_O_O) print_log("\n[Variant \"fischerandom\"]");
    print_log("\n[FEN \"%s\"]\n", setup_text);
    for (int i = w.setup_hply; i < w.hply; i++) {
        if (i % 16 == 0) print_log("\n");
        if (i % 2 == 0) print_log("%d.", i / 2 + 1);
        char buf[8];
        move_text(w, w.history[i].move, castling, buf);
        print_log("%s ", buf);
    }
    print_log("\n\n");
}
