// Static exchange evaluation on the destination square of a move.
#include "search/move_order.h"
#include "search/worker.h"

namespace {
struct Attacker {
    int square;
    int value;
    int step;  // direction from the target square, 0 for pawns, knights and kings
};

struct AttackList {
    Attacker men[32];
    int count = 0;
    bool used[32] = {};
    void add(int sq, int value, int step) {
        if (count < 32) men[count++] = Attacker{sq, value, step};
    }
    int take_least() {
        int best = -1;
        for (int i = 0; i < count; i++)
            if (!used[i] && (best < 0 || men[i].value < men[best].value)) best = i;
        if (best >= 0) used[best] = true;
        return best;
    }
};

const int diagonal_steps[4] = {17, 15, -15, -17};
const int straight_steps[4] = {16, -16, 1, -1};
const int XRAY_VALUE = 500;

bool slides_along(int man, int step) {
    int t = piece_type[man];
    bool diagonal = step == 17 || step == -17 || step == 15 || step == -15;
    return t == QUEEN || (diagonal ? t == BISHOP : t == ROOK);
}
}  // namespace

int see(const SearchWorker& w, Move m) {
    const int* board = w.board;
    const int from = move_from(m), to = move_to(m);
    const int mover = move_piece(m);
    const int mover_side = piece_colour(mover);
    const int opp = 1 - mover_side;
    int gain[40];
    gain[0] = see_value[move_captured(m)];
    const int mover_value = see_value[mover];
    AttackList lists[2];

    // Early exit: a cheap opponent man that already wins back more than was gained.
    auto found = [&](int side, int sq, int man, int step, bool behind_mover) -> bool {
        int value = see_value[man];
        lists[side].add(sq, value, step);
        if (side != opp) return false;
        int t = piece_type[man];
        if (t == PAWN || t == KNIGHT || ((t == BISHOP || t == ROOK) && step != 0)) {
            int v = gain[0] - mover_value + (behind_mover ? XRAY_VALUE : value);
            if (v < 0) { gain[0] = v; return true; }
        }
        return false;
    };

    const int wp[2] = {to - 15, to - 17};
    for (int s : wp)
        if (s != from && board[s] == WPAWN && found(0, s, WPAWN, 0, false)) return gain[0];
    const int bp[2] = {to + 17, to + 15};
    for (int s : bp)
        if (s != from && board[s] == BPAWN && found(1, s, BPAWN, 0, false)) return gain[0];
    for (int side = 0; side < 2; side++)
        for (const ListNode* n = w.piece_list[side * 6 + KNIGHT]; n; n = n->next)
            if (n->square != from && (line_flags(to - n->square) & 16) && found(side, n->square, side * 6 + KNIGHT, 0, false))
                return gain[0];
    for (int pass = 0; pass < 2; pass++) {
        const int* steps = pass == 0 ? diagonal_steps : straight_steps;
        for (int i = 0; i < 4; i++) {
            int st = steps[i];
            int s = to + st;
            while (board[s] == EMPTY) s += st;
            if (s == from) continue;  // the mover; what stands behind it is the x-ray below
            int man = board[s];
            if (man == GUARD) continue;
            int t = piece_type[man];
            if (t == QUEEN || t == (pass == 0 ? BISHOP : ROOK))
                if (found(piece_colour(man), s, man, st, false)) return gain[0];
        }
    }
    for (int side = 0; side < 2; side++) {
        const ListNode* k = w.piece_list[side * 6 + KING];
        if (k && k->square != from && (line_flags(to - k->square) & 1)) lists[side].add(k->square, see_value[side * 6 + KING], 0);
    }
    if (mover_side == w.player) {
        int st = line_step(from - to);
        if (st) {
            int s = from + st;
            while (board[s] == EMPTY) s += st;
            int man = board[s];
            if (man != GUARD && slides_along(man, st))
                if (found(piece_colour(man), s, man, st, true)) return gain[0];
        }
    }

    if (lists[opp].count == 0) return gain[0];
    int d = 0;
    int on_square = mover_value;
    int side = opp;
    for (;;) {
        int i = lists[side].take_least();
        if (i < 0 || d >= 38) break;
        const Attacker a = lists[side].men[i];
        d++;
        gain[d] = on_square - gain[d - 1];
        on_square = a.value;
        if (a.step) {
            int s = a.square + a.step;
            while (board[s] == EMPTY) s += a.step;
            int man = board[s];
            if (man != GUARD && slides_along(man, a.step)) lists[piece_colour(man)].add(s, see_value[man], a.step);
        }
        side = 1 - side;
    }
    while (d > 0) {
        if (-gain[d] < gain[d - 1]) gain[d - 1] = -gain[d];
        d--;
    }
    return gain[0];
}
