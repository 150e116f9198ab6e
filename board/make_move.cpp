// Make and unmake: incremental updates of every derived field; what is
// cheaper to copy back than to undo is saved in the PlyState.
#include "board/position.h"
#include <cstdio>
#include <cstdlib>
#include "board/psq_table.h"

namespace {
inline uint64_t key(int c, int s) { return piece_key[c][to64(s)]; }
inline void psq_add(ScorePair& p, int c, int s) { p.add(pcsq[c][s], pcsq[c][s + 8]); }
inline void psq_sub(ScorePair& p, int c, int s) { p.sub(pcsq[c][s], pcsq[c][s + 8]); }

// Debug builds of the tests compare every derived field with a fresh
// recomputation after each change of the board.
inline void check_board(const Position& p, const char* step) {
#ifdef QUORLEN_CHECK_BOARD
    const char* what = "";
    if (!p.consistent(&what)) {
        fprintf(stderr, "board inconsistent after %s: %s\n", step, what);
        abort();
    }
#else
    (void)p;
    (void)step;
#endif
}
}  // namespace

void Position::make_move(Move m) {
    const int P = player, O = opponent;
    const int from = move_from(m), to = move_to(m);
    const int piece = move_piece(m), captured = move_captured(m), promotion = move_promotion(m);
    PlyState& h = history[hply];
    h.move = m;
    h.castle = castle;
    h.epsquare = epsquare;
    h.fifty = fifty;
    h.psq_sum[0] = psq_sum[0];
    h.psq_sum[1] = psq_sum[1];
    h.pieces_bb[0] = pieces_bb[0];
    h.pieces_bb[1] = pieces_bb[1];
    h.pawns_bb[0] = pawns_bb[0];
    h.pawns_bb[1] = pawns_bb[1];
    h.hkey = hkey;
    h.pawn_hkey = pawn_hkey;
    h.checks = gives_check(m, &h.discover_sq);

    if (captured) {
        int cs = move_is_ep(m) ? to - pawn_dir[P] : to;
        ListNode* node = square_node[cs];
        h.cap_prev = node->prev;
        list_unlink(captured, node);
        board[cs] = EMPTY;
        hkey ^= key(captured, cs);
        if (piece_type[captured] == PAWN) {
            pawn_hkey ^= key(captured, cs);
            pawns_bb[O] ^= square_mask[cs];
            pawn_count[O]--;
        } else {
            pieces_bb[O] ^= square_mask[cs];
            piece_material[O] -= material_value[captured];
        }
        psq_sub(psq_sum[O], captured, cs);
        man_count[captured]--;
        all_man_count--;
    }

    if (move_is_castle(m)) {
        castle_men(from, to, castle_rook[castle_index(P, castle_wing(m))], castle_rook_target(P, castle_wing(m)));
    } else if (promotion) {
        board[to] = promotion;
        board[from] = EMPTY;
        list_push_front(promotion, square_node[to]);
        ListNode* node = square_node[from];
        h.promo_prev = node->prev;
        list_unlink(piece, node);
        pawns_bb[P] ^= square_mask[from];
        pieces_bb[P] ^= square_mask[to];
        hkey ^= key(piece, from);
        pawn_hkey ^= key(piece, from);
        hkey ^= key(promotion, to);
        pawn_count[P]--;
        piece_material[P] += material_value[promotion];
        psq_add(psq_sum[P], promotion, to);
        psq_sub(psq_sum[P], piece, from);
        man_count[piece]--;
        man_count[promotion]++;
    } else {
        board[to] = board[from];
        board[from] = EMPTY;
        move_node(to, from);
        hkey ^= key(piece, from) ^ key(piece, to);
        if (piece_type[piece] == PAWN) {
            pawn_hkey ^= key(piece, from) ^ key(piece, to);
            pawns_bb[P] ^= square_mask[from] | square_mask[to];
        } else {
            pieces_bb[P] ^= square_mask[from] | square_mask[to];
        }
        psq_add(psq_sum[P], piece, to);
        psq_sub(psq_sum[P], piece, from);
    }

    if (epsquare) hkey ^= ep_key[epsquare & 7];
    epsquare = 0;
    fifty++;
    if (piece_type[piece] == PAWN) {
        fifty = 0;
        if (to - from == 2 * pawn_dir[P]) {
            epsquare = (from + to) / 2;
            hkey ^= ep_key[epsquare & 7];
        }
    } else if (captured) {
        fifty = 0;
    }

    if (castle) {
        int old = castle;
        castle &= ~(castle_lost[from] | castle_lost[to]);
        if (castle != old) hkey ^= castle_key[old] ^ castle_key[castle];
    }

    player = O;
    opponent = P;
    hply++;
    check_board(*this, "make_move");
}

void Position::unmake_move() {
    hply--;
    player = 1 - player;
    opponent = 1 - opponent;
    const int P = player, O = opponent;
    const PlyState& h = history[hply];
    const Move m = h.move;
    const int from = move_from(m), to = move_to(m);
    const int captured = move_captured(m), promotion = move_promotion(m);
    castle = h.castle;
    epsquare = h.epsquare;
    fifty = h.fifty;
    psq_sum[0] = h.psq_sum[0];
    psq_sum[1] = h.psq_sum[1];
    pieces_bb[0] = h.pieces_bb[0];
    pieces_bb[1] = h.pieces_bb[1];
    pawns_bb[0] = h.pawns_bb[0];
    pawns_bb[1] = h.pawns_bb[1];
    hkey = h.hkey;
    pawn_hkey = h.pawn_hkey;

    if (move_is_castle(m)) {
        uncastle_men(from, to, castle_rook[castle_index(P, castle_wing(m))], castle_rook_target(P, castle_wing(m)));
    } else if (promotion) {
        int pawn = P * 6 + PAWN;
        board[from] = pawn;
        board[to] = EMPTY;
        list_reinsert(pawn, square_node[from], h.promo_prev);
        list_unlink(promotion, square_node[to]);
        pawn_count[P]++;
        piece_material[P] -= material_value[promotion];
        man_count[pawn]++;
        man_count[promotion]--;
    } else {
        board[from] = board[to];
        board[to] = EMPTY;
        move_node(from, to);
    }

    if (captured) {
        int cs = move_is_ep(m) ? to - pawn_dir[P] : to;
        board[cs] = captured;
        list_reinsert(captured, square_node[cs], h.cap_prev);
        if (piece_type[captured] == PAWN) pawn_count[O]++;
        else piece_material[O] += material_value[captured];
        man_count[captured]++;
        all_man_count++;
    }
    check_board(*this, "unmake_move");
}

// King kf -> kt and rook rf -> rt together: in Chess960 either may stay or
// land on the other's square. Each man's node travels with it (the king's
// first; the rook's node stands on kf when the king took its square), so
// both keep their places in their lists; the keys and sums take both moves.
void Position::castle_men(int kf, int kt, int rf, int rt) {
    const int P = player, king = piece_code(P, KING), rook = piece_code(P, ROOK);
    board[kf] = EMPTY;
    board[rf] = EMPTY;
    board[kt] = king;
    board[rt] = rook;
    move_node(kt, kf);
    move_node(rt, kt == rf ? kf : rf);
    pieces_bb[P] = (pieces_bb[P] & ~(square_mask[kf] | square_mask[rf])) | square_mask[kt] | square_mask[rt];
    hkey ^= key(king, kf) ^ key(king, kt) ^ key(rook, rf) ^ key(rook, rt);
    psq_add(psq_sum[P], king, kt);
    psq_sub(psq_sum[P], king, kf);
    psq_add(psq_sum[P], rook, rt);
    psq_sub(psq_sum[P], rook, rf);
}

// The node exchanges of castle_men in the other order; the saved PlyState
// gives back the keys, sums and bitboards.
void Position::uncastle_men(int kf, int kt, int rf, int rt) {
    const int P = player;
    board[kt] = EMPTY;
    board[rt] = EMPTY;
    board[kf] = piece_code(P, KING);
    board[rf] = piece_code(P, ROOK);
    move_node(rt, kt == rf ? kf : rf);
    move_node(kt, kf);
}

void Position::make_null() {
    PlyState& h = history[hply];
    h.move = 0;
    h.epsquare = epsquare;
    h.fifty = fifty;
    h.hkey = hkey;
    h.checks = 0;
    if (epsquare) {
        hkey ^= ep_key[epsquare & 7];
        epsquare = 0;
    }
    fifty++;
    player = 1 - player;
    opponent = 1 - opponent;
    hply++;
    check_board(*this, "make_null");
}

void Position::unmake_null() {
    hply--;
    player = 1 - player;
    opponent = 1 - opponent;
    const PlyState& h = history[hply];
    epsquare = h.epsquare;
    fifty = h.fifty;
    hkey = h.hkey;
    check_board(*this, "unmake_null");
}
