#include "board/notation.h"
#include <cctype>
#include <cstring>
#include "board/rules.h"

void square_to_text(int sq, char* buf) {
    buf[0] = "abcdefgh"[file_of(sq)];
    buf[1] = "12345678"[rank_of(sq) & 7];
    buf[2] = 0;
}

Move parse_coordinate_move(const char* text) {
    if (!text) return 0;
    char c[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5 && text[i]; i++) c[i] = (char)tolower((unsigned char)text[i]);
    if (c[0] < 'a' || c[0] > 'h' || c[1] < '1' || c[1] > '8' || c[2] < 'a' || c[2] > 'h' || c[3] < '1' || c[3] > '8')
        return 0;
    int from = (c[1] - '1') * 16 + (c[0] - 'a');
    int to = (c[3] - '1') * 16 + (c[2] - 'a');
    int type = 0;
    switch (c[4]) {
        case 'q': type = QUEEN; break;
        case 'r': type = ROOK; break;
        case 'b': type = BISHOP; break;
        case 'n': type = KNIGHT; break;
        default: break;
    }
    return (Move)from | ((Move)to << 8) | ((Move)type << 24);
}

bool match_legal_move(Position& w, Move* m) {
    Move typed = *m;
    int type = move_promotion(typed);
    if (type) typed = (typed & ~(0xFu << 24)) | ((Move)(type + w.player * 6) << 24);
    MoveList e;
    e.count = 0;
    w.gen_all(e);
    for (int i = 0; i < e.count; i++) {
        Move g = e.moves[i];
        if ((g & 0x0F00FFFF) != (typed & 0x0F00FFFF)) continue;
        if (!is_legal_after_make(w, g)) return false;
        *m = g;
        return true;
    }
    return false;
}

void move_to_coordinate(Move m, char* buf) {
    square_to_text(move_from(m), buf);
    square_to_text(move_to(m), buf + 2);
    if (move_promotion(m)) {
        buf[4] = "_KQRBNP"[piece_type[move_promotion(m)] % 7];
        buf[5] = 0;
    }
}

namespace {
// Castling in the standard chess form: the king from the e-file two squares along.
bool standard_castle_move(Move m) {
    return file_of(move_from(m)) == 4 && (move_to(m) == move_from(m) + 2 || move_to(m) == move_from(m) - 2);
}

void write_o_o(Move m, char* buf) { strcpy(buf, castle_wing(m) == KING_SIDE ? "O-O" : "O-O-O"); }

// "O-O", "O-O-O" (or with zeros, or lower-case o), a check sign allowed after it.
bool castling_word(const char* text, int* wing) {
    char t[8];
    size_t n = 0;
    for (; text[n] && n < 7; n++) t[n] = text[n] == '0' || text[n] == 'o' ? 'O' : text[n];
    if (text[n]) return false;
    t[n] = 0;
    if (n > 0 && (t[n - 1] == '+' || t[n - 1] == '#')) t[--n] = 0;
    if (!strcmp(t, "O-O")) *wing = KING_SIDE;
    else if (!strcmp(t, "O-O-O")) *wing = QUEEN_SIDE;
    else return false;
    return true;
}

bool legal_castle(Position& p, int wing, Move* m) {
    if (!(p.castle & castle_right(p.player, wing))) return false;
    const Move c = castle_move(p.player, wing, p.king_square(p.player));
    if (!p.is_pseudo_legal(c) || !is_legal_after_make(p, c)) return false;
    *m = c;
    return true;
}
}  // namespace

void move_text(const Position& p, Move m, CastlingText style, char* buf) {
    if (!move_is_castle(m) || style == CASTLING_KING_MOVE) {
        move_to_coordinate(m, buf);
        return;
    }
    if (style == CASTLING_O_O) {
        write_o_o(m, buf);
        return;
    }
    const int from = move_from(m);
    const int rook = p.castle_rook[castle_index(piece_colour(move_piece(m)), castle_wing(m))];
    const bool plain = style == CASTLING_PLAIN_KING_MOVE && distance(from, move_to(m)) >= 2;
    square_to_text(from, buf);
    square_to_text(plain ? move_to(m) : rook, buf + 2);
}

bool parse_move_text(Position& p, const char* text, CastlingText style, Move* out) {
    int wing;
    if (style == CASTLING_O_O && text && castling_word(text, &wing)) return legal_castle(p, wing, out);
    const Move typed = parse_coordinate_move(text);
    if (!typed) return false;
    const int from = move_from(typed), to = move_to(typed);
    // The king onto its own rook: castling with that rook, or nothing.
    if (style != CASTLING_KING_MOVE && !move_promotion(typed) && from == p.king_square(p.player) &&
        p.board[to] == piece_code(p.player, ROOK)) {
        for (int w = KING_SIDE; w <= QUEEN_SIDE; w++)
            if ((p.castle & castle_right(p.player, w)) && p.castle_rook[castle_index(p.player, w)] == to)
                return legal_castle(p, w, out);
        return false;
    }
    const int promotion = move_promotion(typed) ? move_promotion(typed) + p.player * 6 : 0;
    MoveList legal;
    gen_legal_moves(p, legal);
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < legal.count; i++) {
            const Move g = legal.moves[i];
            if (move_is_castle(g) != (pass == 1)) continue;
            if (move_from(g) != from || move_to(g) != to || move_promotion(g) != promotion) continue;
            *out = g;
            return true;
        }
    return false;
}

void move_to_long_algebraic(Move m, char* buf) {
    if (move_is_castle(m) && !standard_castle_move(m)) {
        write_o_o(m, buf);
        return;
    }
    char* p = buf;
    int type = piece_type[move_piece(m)];
    if (type != PAWN && type >= 1 && type <= 6) *p++ = "_KQRBNP"[type];
    square_to_text(move_from(m), p);
    p += 2;
    *p++ = move_captured(m) ? 'x' : '-';
    square_to_text(move_to(m), p);
    p += 2;
    if (move_promotion(m)) {
        *p++ = '=';
        *p++ = "_KQRBNP"[piece_type[move_promotion(m)] % 7];
    }
    *p = 0;
}

void move_to_san(Position& p, Move m, char* buf) {
    char* o = buf;
    const int type = piece_type[move_piece(m)], from = move_from(m), to = move_to(m);
    if (move_is_castle(m)) {
        write_o_o(m, o);
        o += strlen(o);
    } else {
        if (type != PAWN) {
            *o++ = "_KQRBNP"[type];
            // Another legal move of a like piece to the same square: the file tells them apart, else the rank, else both.
            MoveList e;
            gen_legal_moves(p, e);
            bool other = false, same_file = false, same_rank = false;
            for (int i = 0; i < e.count; i++) {
                const Move g = e.moves[i];
                if (g == m || move_to(g) != to || move_piece(g) != move_piece(m) || move_from(g) == from) continue;
                other = true;
                same_file |= file_of(move_from(g)) == file_of(from);
                same_rank |= rank_of(move_from(g)) == rank_of(from);
            }
            if (other && (!same_file || same_rank)) *o++ = (char)('a' + file_of(from));
            if (other && same_file) *o++ = (char)('1' + rank_of(from));
        } else if (move_captured(m) || move_is_ep(m)) {
            *o++ = (char)('a' + file_of(from));
        }
        if (move_captured(m) || move_is_ep(m)) *o++ = 'x';
        square_to_text(to, o);
        o += 2;
        if (move_promotion(m)) {
            *o++ = '=';
            *o++ = "_KQRBNP"[piece_type[move_promotion(m)] % 7];
        }
    }
    p.make_move(m);
    if (p.side_in_check()) {
        MoveList replies;
        gen_legal_moves(p, replies);
        *o++ = replies.count ? '+' : '#';
    }
    p.unmake_move();
    *o = 0;
}

bool parse_san(Position& w, char* text, Move* out) {
    char* cut = strchr(text, '+');
    if (cut) *cut = 0;
    else if ((cut = strchr(text, '#')) != nullptr) *cut = 0;
    int want_type = 0, want_promo = 0, to = -1, hint_file = -1, hint_rank = -1;
    bool castling = false;
    // Castling: the king's move to its castling square, from wherever it stands.
    if (!strcmp(text, "o-o") || !strcmp(text, "O-O") || !strcmp(text, "0-0")) {
        castling = true;
        to = castle_king_target(w.player, KING_SIDE);
        hint_rank = w.player == 0 ? 0 : 7;
        want_type = KING;
    } else if (!strcmp(text, "o-o-o") || !strcmp(text, "O-O-O") || !strcmp(text, "0-0-0")) {
        castling = true;
        to = castle_king_target(w.player, QUEEN_SIDE);
        hint_rank = w.player == 0 ? 0 : 7;
        want_type = KING;
    } else {
        char* eq = strchr(text, '=');
        if (eq) {
            const char* l = eq[1] ? strchr(piece_letters, eq[1]) : nullptr;
            if (!l) return false;
            want_promo = piece_type[l - piece_letters];
            *eq = 0;
        }
        int len = (int)strlen(text);
        if (len < 2) return false;
        char fc = text[len - 2], rc = text[len - 1];
        if (fc < 'a' || fc > 'h' || rc < '1' || rc > '8') return false;
        to = (rc - '1') * 16 + (fc - 'a');
        len -= 2;
        want_type = PAWN;
        if (len > 0 && text[len - 1] == 'x') len--;
        if (len > 0 && text[len - 1] >= '1' && text[len - 1] <= '8') hint_rank = text[--len] - '1';
        if (len > 0 && text[len - 1] >= 'a' && text[len - 1] <= 'h') hint_file = text[--len] - 'a';
        if (len > 0) {
            const char* l = strchr(piece_letters, text[len - 1]);
            want_type = (l && text[len - 1]) ? piece_type[l - piece_letters] : PAWN;
            if (want_type < KING || want_type > PAWN) want_type = PAWN;
        }
    }
    MoveList e;
    e.count = 0;
    w.gen_all(e);
    for (int i = 0; i < e.count; i++) {
        Move g = e.moves[i];
        if (move_to(g) != to || piece_type[move_piece(g)] != want_type) continue;
        if (want_promo && piece_type[move_promotion(g)] != want_promo) continue;
        if (hint_file >= 0 && file_of(move_from(g)) != hint_file) continue;
        if (hint_rank >= 0 && rank_of(move_from(g)) != hint_rank) continue;
        if (move_is_castle(g) && !castling) continue;
        if (castling && !move_is_castle(g)) continue;
        if (!is_legal_after_make(w, g)) continue;
        *out = g;
        return true;
    }
    return false;
}

void board_diagram(const Position& p, char* out) {
    char* o = out;
    *o++ = '\n';
    for (int r = 7; r >= 0; r--) {
        *o++ = '\t';
        for (int f = 0; f < 8; f++) *o++ = piece_letters[p.board[r * 16 + f]];
        *o++ = '\n';
    }
    *o = 0;
}
