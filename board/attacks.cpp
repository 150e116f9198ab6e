// Attack, check and legality questions on the 0x88 board.
#include "board/position.h"
#include <algorithm>

int Position::attacked(int c, int sq) const {
    if (c == 0) {
        if (board[sq - 17] == WPAWN || board[sq - 15] == WPAWN) return 1;
    } else if (c == 1) {
        if (board[sq + 17] == BPAWN || board[sq + 15] == BPAWN) return 1;
    } else {
        return 0;
    }
    for (const ListNode* n = piece_list[c * 6 + KNIGHT]; n; n = n->next)
        if (line_flags(sq - n->square) & 16) return 1;
    const int sliders[3] = {BISHOP, ROOK, QUEEN};
    for (int t : sliders) {
        int code = c * 6 + t;
        int bit = attack_flag[code];
        for (const ListNode* n = piece_list[code]; n; n = n->next) {
            int s = n->square;
            const LineEntry& e = line_entry(sq - s);
            if (!(e.flags & bit) || e.step == 0) continue;
            int x = s + e.step;
            while (x != sq && board[x] == EMPTY) x += e.step;
            if (x == sq) return 1;
        }
    }
    const ListNode* k = piece_list[c * 6 + KING];
    if (k && (line_flags(sq - k->square) & 1)) return 1;
    return 0;
}

int Position::blocked(int from, int to) const {
    int step = line_step(to - from);
    if (step == 0) return 1;
    for (int s = from + step;; s += step) {
        if (s == to) return 0;
        if (board[s] != EMPTY) return 1;
    }
}

int Position::pin_direction(int sq, int c) const {
    int k = king_square(c);
    int d = line_step(sq - k);
    if (d == 0) return 0;
    int s = k + d;
    while (s != sq) {
        if (board[s] != EMPTY) return 0;
        s += d;
    }
    int t = sq + d;
    while (board[t] == EMPTY) t += d;
    int man = board[t];
    if (man == GUARD) return 0;
    if (piece_colour(man) == c) return 0;
    if (!(line_flags(t - k) & attack_flag[man])) return 0;
    return d;
}

// An en-passant capture empties two squares at once. When both lie on a
// line from king k with nothing else between, the first man beyond them on
// that line (its square) is what the capture uncovers; -1 otherwise (a1 is a square).
static int ep_uncovered_square(const int* board, int from, int to, int k) {
    int c = from < to ? to - 16 : to + 16;
    int v = line_step(c - k);
    if (v == 0 || v == 16 || v == -16) return -1;
    int n, f;
    if (v == 1 || v == -1) {
        if (distance(from, k) < distance(c, k)) { n = from; f = c; }
        else { n = c; f = from; }
    } else {
        n = f = c;
    }
    int back = line_step(k - n);
    if (back == 0) return -1;
    for (int s = n + back; s != k; s += back)
        if (board[s] != EMPTY) return -1;
    int t = f + v;
    while (board[t] == EMPTY || t == from || t == c) t += v;
    return t;
}

// First man met walking from k in direction d; the walk stops at guards.
static inline int walk_to_man(const int* board, int from, int d) {
    int s = from + d;
    while (board[s] == EMPTY) s += d;
    return s;
}

// A man leaving from for to off the line through king k: the square of the
// slider of the given colour it uncovers on that line, or -1.
static int uncovered_slider(const int* board, int from, int to, int k, int colour) {
    int d = line_step(from - k), ms = line_step(to - from);
    if (d == 0 || d == ms || d == -ms) return -1;
    if (walk_to_man(board, k, d) != from) return -1;
    int t = walk_to_man(board, from, d);
    int man = board[t];
    if (man == GUARD || piece_colour(man) != colour || !(line_flags(t - k) & attack_flag[man])) return -1;
    return t;
}

int Position::leaves_king_attacked(Move m) const {
    if (move_is_castle(m)) return 0;
    int from = move_from(m), to = move_to(m);
    int piece = move_piece(m);
    if (piece_type[piece] == KING) return attacked(opponent, to);
    int k = king_square(player);
    if (uncovered_slider(board, from, to, k, opponent) >= 0) return 1;
    if (move_is_ep(m)) {
        int t = ep_uncovered_square(board, from, to, k);
        int man = t >= 0 ? board[t] : GUARD;
        if (man != GUARD && piece_colour(man) == opponent && (line_flags(t - k) & attack_flag[man])) return 1;
    }
    return 0;
}

int Position::is_pseudo_legal(Move m) const {
    int from = move_from(m), to = move_to(m);
    int piece = move_piece(m), captured = move_captured(m), promo = move_promotion(m);
    // Only a Chess960 castling leaves the king where it stands.
    if (!on_board(from) || !on_board(to) || (from == to && !move_is_castle(m))) return 0;
    if (m & 0xC0000000u) return 0;
    if (piece < 1 || piece > 12 || captured > 12 || promo > 12) return 0;
    if (piece_colour(piece) != player || board[from] != piece) return 0;
    int type = piece_type[piece];
    // A promotion must be a pawn reaching the last rank with a man of its own colour.
    int last_rank = player == 0 ? 7 : 0;
    if (type == PAWN) {
        if ((rank_of(to) == last_rank) != (promo != 0)) return 0;
        if (promo && (piece_colour(promo) != player || piece_type[promo] == KING || piece_type[promo] == PAWN)) return 0;
    } else if (promo) {
        return 0;
    }
    if (move_is_ep(m) && type != PAWN) return 0;
    if (move_is_castle(m) && type != KING) return 0;
    if (captured) {
        if (piece_type[captured] == KING || piece_colour(captured) == player) return 0;
        if (type == PAWN) {
            if (to != from + pawn_dir[player] + 1 && to != from + pawn_dir[player] - 1) return 0;
            if (move_is_ep(m)) {
                if (!epsquare || to != epsquare || promo || board[to] != EMPTY) return 0;
                int their_pawn = opponent * 6 + PAWN;
                return captured == their_pawn && board[to - pawn_dir[player]] == their_pawn;
            }
        }
        if (board[to] != captured) return 0;
        if (type == PAWN) return 1;
        if (move_is_castle(m)) return 0;
        if (!(line_flags(to - from) & attack_flag[piece])) return 0;
        if (type == QUEEN || type == ROOK || type == BISHOP) return !blocked(from, to);
        return 1;
    }
    if (move_is_ep(m)) return 0;
    if (board[to] != EMPTY && !move_is_castle(m)) return 0;
    if (type == PAWN) {
        if (to == from + pawn_dir[player]) return 1;
        int start_rank = player == 0 ? 1 : 6;
        if (to == from + 2 * pawn_dir[player] && rank_of(from) == start_rank && board[from + pawn_dir[player]] == EMPTY) return 1;
        return 0;
    }
    if (move_is_castle(m)) {
        if (from != king_square(player)) return 0;
        if (to == castle_king_target(player, KING_SIDE)) return castling_allowed(KING_SIDE);
        if (to == castle_king_target(player, QUEEN_SIDE)) return castling_allowed(QUEEN_SIDE);
        return 0;
    }
    if (!(line_flags(to - from) & attack_flag[piece])) return 0;
    if (type == QUEEN || type == ROOK || type == BISHOP) return !blocked(from, to);
    return 1;
}

bool Position::castling_allowed(int wing) const {
    const int right = castle_right(player, wing);
    if (!(castle & right)) return false;
    const int k = king_square(player), r = castle_rook[castle_index(player, wing)];
    const int kt = castle_king_target(player, wing), rt = castle_rook_target(player, wing);
    if (board[r] != piece_code(player, ROOK)) return false;
    // Every square the king or the rook crosses or lands on is empty but
    // for the two of them; the king's squares, its own included, are safe.
    const int lo = std::min(std::min(k, kt), std::min(r, rt)), hi = std::max(std::max(k, kt), std::max(r, rt));
    for (int s = lo; s <= hi; s++)
        if (s != k && s != r && board[s] != EMPTY) return false;
    const int step = kt >= k ? 1 : -1;
    for (int s = k;; s += step) {
        if (attacked(opponent, s)) return false;
        if (s == kt) break;
    }
    // A rook on the b-file hides the a-file square from the king's target
    // c-square: a rook or queen there gives check once it has left.
    if (wing == QUEEN_SIDE && file_of(r) == 1) {
        const int beyond = board[r - 1];
        if (beyond == piece_code(opponent, ROOK) || beyond == piece_code(opponent, QUEEN)) return false;
    }
    return true;
}

// The check of a castling move: only the rook, from its target square, can
// give it (every other line through the squares it empties stays shut).
int Position::castle_check(Move m, int* discover_sq) const {
    const int wing = castle_wing(m);
    const int kf = move_from(m), kt = move_to(m);
    const int rf = castle_rook[castle_index(player, wing)], rt = castle_rook_target(player, wing);
    const int k = king_square(opponent);
    if (!(line_flags(k - rt) & attack_flag[piece_code(player, ROOK)])) return CHECK_NONE;
    const int step = line_step(k - rt);
    for (int s = rt + step; s != k; s += step) {
        if (s == kt) return CHECK_NONE;
        if (board[s] != EMPTY && s != kf && s != rf) return CHECK_NONE;
    }
    *discover_sq = rt;
    return CHECK_UNCOVERED;
}

int Position::gives_check(Move m, int* discover_sq) const {
    *discover_sq = 0;
    if (move_is_castle(m)) return castle_check(m, discover_sq);
    int from = move_from(m), to = move_to(m);
    int k = king_square(opponent);
    int p = move_promotion(m) ? move_promotion(m) : board[from];
    int base = CHECK_NONE;
    if (piece_type[p] == PAWN) {
        int front = to + pawn_dir[player];
        if (k == front + 1 || k == front - 1) base = CHECK_DIRECT;
    } else if (line_flags(k - to) & attack_flag[p]) {
        int t = piece_type[p];
        if (t == KING || t == KNIGHT) {
            base = CHECK_DIRECT;
        } else {
            int u = line_step(to - k);
            bool clear = true;
            if (move_promotion(m) && line_step(to - from) == u) {
                for (int s = k + u; s != from; s += u) if (board[s] != EMPTY) { clear = false; break; }
            } else {
                for (int s = k + u; s != to; s += u) if (board[s] != EMPTY) { clear = false; break; }
            }
            if (clear) base = CHECK_DIRECT;
        }
    }
    int uncovered = base + CHECK_UNCOVERED;
    int result = base;
    int t = uncovered_slider(board, from, to, k, player);
    if (t >= 0) {
        *discover_sq = t;
        result = uncovered;
        uncovered = base + CHECK_TWO_UNCOVERED;
    }
    if (move_is_ep(m)) {
        int t = ep_uncovered_square(board, from, to, k);
        int man = t >= 0 ? board[t] : GUARD;
        if (man != GUARD && piece_colour(man) == player && (line_flags(t - k) & attack_flag[man])) {
            *discover_sq = t;
            result = uncovered;
        }
    }
    return result;
}
