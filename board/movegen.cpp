// Capture and quiet move generators, in their fixed orders (the move
// picker breaks score ties by list position).
#include "board/directions.h"
#include "board/position.h"

using directions::knight;
using directions::bishop;
using directions::rook;
using directions::queen;

void Position::gen_captures(MoveList& out) const {
    const int P = player, O = opponent;
    const Bitboard own = pawns_bb[P] | pieces_bb[P];
    const Bitboard enemy = pawns_bb[O] | pieces_bb[O];
    const Bitboard occ = own | enemy;
    const int pawn = P * 6 + PAWN;
    const int promos[4] = {P * 6 + QUEEN, P * 6 + KNIGHT, P * 6 + ROOK, P * 6 + BISHOP};

    auto pawn_captures = [&](Bitboard targets, int back) {
        while (targets) {
            int t = first_square(targets);
            targets &= ~square_mask[t];
            int from = t + back;
            bool last = P == 0 ? rank_of(t) == 7 : rank_of(t) == 0;
            if (last) {
                for (int pr : promos) out.add(make_move_word(from, t, pawn, board[t], pr));
            } else {
                out.add(make_move_word(from, t, pawn, board[t]));
            }
        }
    };
    if (P == 0) {
        pawn_captures(((pawns_bb[0] & ~FILE_A_BB) << 7) & enemy, -15);
        pawn_captures(((pawns_bb[0] & ~FILE_H_BB) << 9) & enemy, -17);
        Bitboard push = ((pawns_bb[0] & RANK_7_BB) << 8) & ~occ;
        while (push) {
            int t = first_square(push);
            push &= ~square_mask[t];
            out.add(make_move_word(t - 16, t, pawn, 0, WQUEEN));
        }
    } else {
        pawn_captures(((pawns_bb[1] & ~FILE_H_BB) >> 7) & enemy, 15);
        pawn_captures(((pawns_bb[1] & ~FILE_A_BB) >> 9) & enemy, 17);
        Bitboard push = ((pawns_bb[1] & RANK_2_BB) >> 8) & ~occ;
        while (push) {
            int t = first_square(push);
            push &= ~square_mask[t];
            out.add(make_move_word(t + 16, t, pawn, 0, BQUEEN));
        }
    }
    if (epsquare) {
        int ep = epsquare;
        int their_pawn = O * 6 + PAWN;
        int a = P == 0 ? ep - 17 : ep + 17;
        int b = P == 0 ? ep - 15 : ep + 15;
        if (board[a] == pawn) out.add(make_move_word(a, ep, pawn, their_pawn, 0, MOVE_EP));
        if (board[b] == pawn) out.add(make_move_word(b, ep, pawn, their_pawn, 0, MOVE_EP));
    }

    auto targets_of = [&](int code, Bitboard (*attacks)(int, Bitboard)) {
        for (const ListNode* n = piece_list[code]; n; n = n->next) {
            int s = n->square;
            Bitboard t = attacks(to64(s), occ) & enemy;
            while (t) {
                int x = first_square(t);
                t &= ~square_mask[x];
                out.add(make_move_word(s, x, code, board[x]));
            }
        }
    };
    targets_of(P * 6 + KNIGHT, [](int s, Bitboard) { return knight_attacks[s]; });
    targets_of(P * 6 + BISHOP, bishop_attacks);
    targets_of(P * 6 + ROOK, rook_attacks);
    targets_of(P * 6 + QUEEN, queen_attacks);
    targets_of(P * 6 + KING, [](int s, Bitboard) { return king_attacks[s]; });
}

void Position::gen_quiets(MoveList& out) const {
    const int P = player;
    if (castle & (castle_right(P, KING_SIDE) | castle_right(P, QUEEN_SIDE))) {
        if (castling_allowed(KING_SIDE)) out.add(castle_move(P, KING_SIDE, king_square(P)));
        if (castling_allowed(QUEEN_SIDE)) out.add(castle_move(P, QUEEN_SIDE, king_square(P)));
    }
    int code = P * 6 + KNIGHT;
    for (const ListNode* n = piece_list[code]; n; n = n->next) {
        int s = n->square;
        for (int d : knight)
            if (board[s + d] == EMPTY) out.add(make_move_word(s, s + d, code, 0));
    }
    auto rays = [&](int code, const int* steps, int nsteps) {
        for (const ListNode* n = piece_list[code]; n; n = n->next) {
            int s = n->square;
            for (int i = 0; i < nsteps; i++)
                for (int t = s + steps[i]; board[t] == EMPTY; t += steps[i]) out.add(make_move_word(s, t, code, 0));
        }
    };
    rays(P * 6 + BISHOP, bishop, 4);
    rays(P * 6 + ROOK, rook, 4);
    rays(P * 6 + QUEEN, queen, 8);
    code = P * 6 + KING;
    for (const ListNode* n = piece_list[code]; n; n = n->next) {
        int s = n->square;
        for (int d : queen)
            if (board[s + d] == EMPTY) out.add(make_move_word(s, s + d, code, 0));
    }
    code = P * 6 + PAWN;
    const int dir = pawn_dir[P];
    for (const ListNode* n = piece_list[code]; n; n = n->next) {
        int s = n->square;
        int t = s + dir;
        if (board[t] != EMPTY) continue;
        bool last = P == 0 ? rank_of(t) == 7 : rank_of(t) == 0;
        if (last) {
            out.add(make_move_word(s, t, code, 0, P * 6 + KNIGHT));
            out.add(make_move_word(s, t, code, 0, P * 6 + ROOK));
            out.add(make_move_word(s, t, code, 0, P * 6 + BISHOP));
        } else {
            out.add(make_move_word(s, t, code, 0));
            int second = P == 0 ? 1 : 6;
            if (rank_of(s) == second && board[t + dir] == EMPTY) out.add(make_move_word(s, t + dir, code, 0));
        }
    }
}

void Position::gen_all(MoveList& out) const {
    gen_captures(out);
    gen_quiets(out);
}
