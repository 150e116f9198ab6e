#include "board/fen.h"
#include <cstdio>

namespace {
// A right is written K or Q (k or q) when its rook is the outermost rook of
// the back rank on that wing, else by its rook's file (A-H, a-h).
char castling_letter(const Position& p, int side, int wing) {
    const int rook = p.castle_rook[castle_index(side, wing)];
    const int step = wing == KING_SIDE ? 1 : -1;
    bool outermost = true;
    for (int s = rook + step; on_board(s) && rank_of(s) == rank_of(rook); s += step)
        if (p.board[s] == piece_code(side, ROOK)) outermost = false;
    const char letter = outermost ? (wing == KING_SIDE ? 'K' : 'Q') : (char)('A' + file_of(rook));
    return side == 0 ? letter : (char)(letter - 'A' + 'a');
}
}  // namespace

void position_to_fen(const Position& p, char* out) {
    char* o = out;
    for (int r = 7; r >= 0; r--) {
        int empty = 0;
        for (int f = 0; f < 8; f++) {
            const int c = p.board[sq88(r, f)];
            if (c == EMPTY) {
                empty++;
                continue;
            }
            if (empty) *o++ = (char)('0' + empty);
            empty = 0;
            *o++ = piece_letters[c];
        }
        if (empty) *o++ = (char)('0' + empty);
        if (r) *o++ = '/';
    }
    *o++ = ' ';
    *o++ = p.player ? 'b' : 'w';
    *o++ = ' ';
    const char* rights = o;
    for (int side = 0; side < 2; side++)
        for (int wing = KING_SIDE; wing <= QUEEN_SIDE; wing++)
            if (p.castle & castle_right(side, wing)) *o++ = castling_letter(p, side, wing);
    if (o == rights) *o++ = '-';
    *o++ = ' ';
    if (p.epsquare) {
        *o++ = (char)('a' + file_of(p.epsquare));
        *o++ = (char)('1' + rank_of(p.epsquare));
    } else {
        *o++ = '-';
    }
    snprintf(o, 20, " %d %d", p.fifty, p.hply / 2 + 1);
}
