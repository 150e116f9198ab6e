// Generators for positions where check matters: quiet checking moves for
// quiescence, and the moves that can answer a check.
#include "board/directions.h"
#include "board/position.h"

using directions::knight;
using directions::bishop;
using directions::rook;
using directions::queen;

void Position::gen_checks(MoveList& out) const {
    const int P = player, O = opponent;
    const int k = king_square(O);
    const int pawn = P * 6 + PAWN;
    const int dir = pawn_dir[P];

    // 1. pawn pushes onto the squares from which a pawn attacks the king
    const int L[2] = {P == 0 ? k - 15 : k + 15, P == 0 ? k - 17 : k + 17};
    for (int l : L) {
        if (board[l] != EMPTY) continue;
        int behind = l - dir;
        if (board[behind] == pawn) {
            out.add(make_move_word(behind, l, pawn, 0));
        } else if (board[behind] == EMPTY && rank_of(behind) == (P == 0 ? 2 : 5) && board[behind - dir] == pawn) {
            out.add(make_move_word(behind - dir, l, pawn, 0));
        }
    }
    // 2. pawns that uncover a check
    for (const ListNode* n = piece_list[pawn]; n; n = n->next) {
        int s = n->square;
        if (!pin_direction(s, O)) continue;
        if (line_step(s - k) == (P == 0 ? -16 : 16)) continue;
        int t = s + dir;
        if (board[t] != EMPTY || rank_of(t) == 0 || rank_of(t) == 7) continue;
        out.add(make_move_word(s, t, pawn, 0));
        if (rank_of(s) == (P == 0 ? 1 : 6) && board[t + dir] == EMPTY) out.add(make_move_word(s, t + dir, pawn, 0));
    }
    // 3. knights
    int code = P * 6 + KNIGHT;
    for (const ListNode* n = piece_list[code]; n; n = n->next) {
        int s = n->square;
        bool candidate = pin_direction(s, O) != 0;
        for (int d : knight) {
            int t = s + d;
            if (board[t] != EMPTY) continue;
            if (candidate || (line_flags(t - k) & 16)) out.add(make_move_word(s, t, code, 0));
        }
    }
    // 4. sliders
    auto rays = [&](int code, const int* steps, int nsteps) {
        int bit = attack_flag[code];
        for (const ListNode* n = piece_list[code]; n; n = n->next) {
            int s = n->square;
            bool candidate = pin_direction(s, O) != 0;
            for (int i = 0; i < nsteps; i++)
                for (int t = s + steps[i]; board[t] == EMPTY; t += steps[i])
                    if (candidate || ((line_flags(t - k) & bit) && !blocked(t, k))) out.add(make_move_word(s, t, code, 0));
        }
    };
    rays(P * 6 + BISHOP, bishop, 4);
    rays(P * 6 + ROOK, rook, 4);
    rays(P * 6 + QUEEN, queen, 8);
    // 5. the king, when it screens a slider
    code = P * 6 + KING;
    int s = king_square(P);
    int d = pin_direction(s, O);
    if (d) {
        for (int st : queen) {
            if (st == d || st == -d) continue;
            if (board[s + st] == EMPTY) out.add(make_move_word(s, s + st, code, 0));
        }
    }
}

void Position::gen_evasions(MoveList& out) const {
    const int P = player, O = opponent;
    const PlyState& last = history[hply - 1];
    const int a = king_square(P);
    const int king = P * 6 + KING;
    const int pawn = P * 6 + PAWN;
    const int dir = pawn_dir[P];
    int c = 0, f = 0, b = 0;
    bool double_check = false;
    auto is_slider = [](int man) { int t = piece_type[man]; return t == QUEEN || t == ROOK || t == BISHOP; };
    switch (last.checks) {
        case CHECK_DIRECT:
            c = move_to(last.move);
            if (is_slider(board[c])) f = line_step(a - c);
            break;
        case CHECK_UNCOVERED:
            c = last.discover_sq;
            f = line_step(a - c);
            break;
        case CHECK_DIRECT_AND_UNCOVERED:
            double_check = true;
            c = move_to(last.move);
            if (is_slider(board[c])) f = line_step(a - c);
            b = line_step(a - last.discover_sq);
            break;
        default:
            // two uncovered checkers, and a last move that gave no check: king moves only
            double_check = true;
            if (last.checks >= CHECK_TWO_UNCOVERED) {
                f = line_step(a - move_from(last.move));
                b = line_step(a - last.discover_sq);
            }
            break;
    }
    // 1. king moves
    for (int st : queen) {
        int t = a + st;
        int man = board[t];
        if (man == GUARD) continue;
        if ((f && t == a + f) || (b && t == a + b)) continue;
        if (man != EMPTY && piece_colour(man) == P) continue;
        if (attacked(O, t)) continue;
        out.add(make_move_word(a, t, king, man));
    }
    if (double_check) return;
    const int checker = board[c];
    const bool slider_check = is_slider(checker) && !(line_flags(a - c) & 1);
    const bool promote_rank_c = P == 0 ? rank_of(c) == 7 : rank_of(c) == 0;
    auto add_pawn_move = [&](int from, int to, int captured, bool last_rank) {
        if (last_rank) {
            out.add(make_move_word(from, to, pawn, captured, P * 6 + QUEEN));
            out.add(make_move_word(from, to, pawn, captured, P * 6 + KNIGHT));
            out.add(make_move_word(from, to, pawn, captured, P * 6 + ROOK));
            out.add(make_move_word(from, to, pawn, captured, P * 6 + BISHOP));
        } else {
            out.add(make_move_word(from, to, pawn, captured));
        }
    };
    // 3. interpositions by pawns
    const int between_step = line_step(c - a);
    if (slider_check) {
        for (int v = a + between_step; v != c; v += between_step) {
            int behind = v - dir;
            if (board[behind] == pawn && !pin_direction(behind, P)) {
                add_pawn_move(behind, v, 0, P == 0 ? rank_of(v) == 7 : rank_of(v) == 0);
            } else if (board[behind] == EMPTY && rank_of(v) == (P == 0 ? 3 : 4) && board[behind - dir] == pawn &&
                       !pin_direction(behind - dir, P)) {
                out.add(make_move_word(behind - dir, v, pawn, 0));
            }
        }
    }
    // 4. pawn captures of the checker
    const int caps[2] = {P == 0 ? c - 17 : c + 17, P == 0 ? c - 15 : c + 15};
    for (int s : caps)
        if (board[s] == pawn && !pin_direction(s, P)) add_pawn_move(s, c, checker, promote_rank_c);
    // 5. en passant
    if (epsquare) {
        int v = epsquare;
        bool relevant = (c == (P == 0 ? v - 16 : v + 16));
        if (!relevant && slider_check) {
            for (int s = a + between_step; s != c; s += between_step)
                if (s == v) { relevant = true; break; }
        }
        if (relevant) {
            int captured_sq = P == 0 ? v - 16 : v + 16;
            const int from[2] = {P == 0 ? v - 17 : v + 17, P == 0 ? v - 15 : v + 15};
            for (int s : from)
                if (board[s] == pawn && !pin_direction(s, P) && !pin_direction(captured_sq, P))
                    out.add(make_move_word(s, v, pawn, O * 6 + PAWN, 0, MOVE_EP));
        }
    }
    // 6. pieces
    const int kinds[4] = {KNIGHT, BISHOP, ROOK, QUEEN};
    for (int kind : kinds) {
        int code = P * 6 + kind;
        int bit = attack_flag[code];
        bool slider = kind != KNIGHT;
        for (const ListNode* n = piece_list[code]; n; n = n->next) {
            int s = n->square;
            if (pin_direction(s, P)) continue;
            if (slider_check) {
                for (int v = a + between_step; v != c; v += between_step)
                    if ((line_flags(v - s) & bit) && (!slider || !blocked(s, v))) out.add(make_move_word(s, v, code, 0));
            }
            if ((line_flags(c - s) & bit) && (!slider || !blocked(s, c))) out.add(make_move_word(s, c, code, checker));
        }
    }
}
