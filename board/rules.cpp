#include "board/rules.h"

bool is_legal_after_make(Position& p, Move m) {
    p.make_move(m);
    bool legal = !p.attacked(p.player, p.king_square(p.opponent));
    p.unmake_move();
    return legal;
}

void gen_legal_moves(Position& p, MoveList& out) {
    out.count = 0;
    p.gen_all(out);
    int kept = 0;
    for (int i = 0; i < out.count; i++)
        if (is_legal_after_make(p, out.moves[i])) out.moves[kept++] = out.moves[i];
    out.count = kept;
}

bool is_draw(const Position& p) {
    int lowest;
    if (p.fifty > 100) return true;
    if (p.fifty == 100) {
        if (!p.in_check()) return true;
        lowest = p.hply - 100;
    } else {
        lowest = p.hply - p.fifty;
    }
    if (lowest < p.setup_hply) lowest = p.setup_hply;
    if (p.hply <= 1) return false;
    for (int i = p.hply - 2; i >= lowest; i -= 2)
        if (p.history[i].hkey == p.hkey) return true;
    return false;
}

int legal_line(Position& p, const Move* moves, int length, Move* out) {
    int made = 0;
    for (; made < length; made++) {
        const Move m = moves[made];
        if (!m || !p.is_pseudo_legal(m) || !is_legal_after_make(p, m)) break;
        out[made] = m;
        p.make_move(m);
    }
    for (int i = 0; i < made; i++) p.unmake_move();
    return made;
}
